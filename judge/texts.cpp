/*
 * Keeps the judge's wording in two constant tables, one per language, and turns codes, enumerators
 * and numbers into phrases of the table a caller has picked. A caller gets a table first, from
 * textsFor or from the two direct accessors, then reads its members or hands it to the functions
 * that word an enumerator. Texts with "{}" in them still have to go through fill, which puts
 * values in by position alone. The tables are made of literals and last as long as the program, so
 * the pointers and references handed out need no release, and no function here changes any state.
 */
#include "texts.h"

namespace judge {

namespace {

// The initialisers must stand in the order in which Texts declares its members, as C++ requires. A
// member left out would still compile but hold a null pointer, which fill would then read through,
// so a new member of Texts needs a line in both tables. Grammatical gender is settled here: none
// is "aucun", noneFeminine is "aucune", and the words for an answer are feminine. pPhotoNear and
// pPhotoFar read alike, so only the number filled in tells one row from the other.
const Texts kFrench = {
    .code = "fr",
    .decimalPoint = ',',
    .colon = " : ",
    .semicolon = " ; ",
    .numberBreak = " ; ",
    .quoteOpen = "« ",
    .quoteClose = " »",
    .sheetTitle = "Feuille de correction",
    .pilot = "Pilote",
    .total = "Total",
    .truncated = "Document tronqué",
    .lastSecond = "dernière seconde enregistrée",
    .gates = "Portes",
    .checkpoints = "Points de contrôle",
    .photos = "Photos",
    .irregularities = "Irrégularités",
    .turns = "Virages",
    .landing = "Atterrissage",
    .unreadableEntries = "Entrées illisibles",
    .otherLines = "Autres pénalités et bonifications",
    .anomalies = "Anomalies du document",
    .penaltyTable = "Barème appliqué",
    .signature = "Signature du juge",
    .ranking = "Classement",
    .page = "page",
    .continued = "suite",
    .rank = "Rang",
    .gate = "Porte",
    .planned = "Prévu",
    .actual = "Réel",
    .delta = "Écart",
    .crossing = "Passage",
    .points = "Points",
    .rule = "Règle",
    .truth = "Vérité",
    .answer = "Réponse",
    .time = "Heure",
    .number = "Numéro",
    .inRoute = "Sur le parcours",
    .typed = "Saisie",
    .distanceNm = "Distance (NM)",
    .from = "De",
    .to = "À",
    .distanceM = "Distance (m)",
    .lateralM = "Écart latéral (m)",
    .touchdown = "Toucher",
    .entry = "Entrée",
    .anomaly = "Anomalie",
    .value = "Valeur",
    .other = "Autres",
    .truncatedHead = "Tronqué",
    .documentSha256 = "SHA-256 du document",
    .line = "Ligne",
    .automatic = "Automatique",
    .decidedPoints = "Décidé",
    .reason = "Motif",
    .judge = "Juge",
    .date = "Date",
    .decisions = "Décisions du juge",
    .lowFlight = "Vol bas",
    .externalView = "Vue extérieure",
    .pause = "Pause",
    .normalFlight = "Vol normal",
    .turnMark = "Virage pénalisé",
    .turnLabel = "virage {}",
    .replaced = "remplacé",
    .noCheckpointNear = "aucun point de contrôle proche",
    .gateLinesBisector = "lignes des TP sur la bissectrice du virage",
    .gateLinesInbound = "lignes des TP perpendiculaires à la branche d'arrivée",
    .stampTask = "Épreuve",
    .stampRoute = "Parcours",
    .stampDecisions = "Décisions",
    .stampDocument = "Document",
    .stampVersion = "navtrak-judge",
    .perPilot = "propres à chaque pilote",
    .yes = "oui",
    .no = "non",
    .none = "aucun",
    .noneFeminine = "aucune",
    .crossingIn = "dans la porte",
    .crossingOutside = "hors porte",
    .crossingMissed = "manquée",
    .answerCorrect = "correcte",
    .answerIncorrect = "incorrecte",
    .answerNotSeen = "pas vu",
    .answerNone = "aucune",
    .touchdownFirstContact = "premier contact",
    .touchdownAfterBounce = "après rebond",
    .touchdownNone = "aucun",
    .withinGrace = "dans la tolérance de {} s",
    .cappedAt = "plafonné à {}",
    .roundedTo = "arrondi à {}",
    .notTimed = "porte non chronométrée",
    .outsideGate = "hors de la porte",
    .gateMissed = "porte manquée",
    .answeredTruth = "réponse {}, vérité {}",
    .answeredNotSeen = "réponse « pas vu »",
    .noAnswer = "aucune réponse",
    .photoTyped = "photo {} saisie à {} NM de sa position",
    .photoNotTyped = "photo {} non saisie",
    .photoNotInRoute = "photo {} saisie, absente du parcours",
    .typedNearest = "saisie {} fois : la plus proche compte, à {}",
    .typedFirst = "saisie {} fois : la première compte, à {}",
    .lowFlightRule = "vol bas {}–{}",
    .externalViewFrom = "vue extérieure dès {}",
    .pauseFrom = "pause dès {}",
    .noExternalView = "aucune vue extérieure",
    .noPause = "aucune pause",
    .turnRule = "virage {}–{}, {}°",
    .exemptAfterTp = "exempté, dans les {} s après un TP",
    .capLeaves = "le plafond de {} laisse {}",
    .landingRule = "atterrissage {}",
    .pastLine = "{} m après la ligne",
    .shortOfLine = "{} m avant la ligne",
    .band = "tranche de {} à {} m",
    .outsideBands = "hors des tranches",
    .offAxis = "{} m de l'axe, au-delà de {} m",
    .firstContactWas = "premier contact {}",
    .bounceWas = "rebond de {} m",
    .noLanding = "aucun atterrissage",
    .noMarker = "aucun marqueur de premier contact dans le document",
    .notScored = "non noté (pas de ligne LDG)",
    .unreadableNotScored = "entrée illisible, non notée",
    .decided = "décidé {} (automatique {}) : {} — {}, {}",
    .pGrace = "porte : tolérance",
    .pPerSecond = "porte : points par seconde au-delà",
    .pGateMax = "porte : au plus",
    .pGateMissed = "porte : passage hors porte ou manquée",
    .pGateWidth = "porte : largeur",
    .pGateLine = "porte : ligne des TP",
    .pCheckpointIncorrect = "point de contrôle : réponse fausse",
    .pCheckpointNotSeen = "point de contrôle : pas vu ou sans réponse",
    .pVerdictRadius = "point de contrôle : réponse comptée à moins de",
    .pPhotoNear = "photo saisie à {} NM au plus",
    .pPhotoFar = "photo saisie à {} NM au plus",
    .pPhotoIncorrect = "photo plus loin, ou numéro absent du parcours",
    .pPhotoNotTyped = "photo non saisie",
    .pLowFlight = "vol bas, chacun",
    .pExternalView = "vue extérieure",
    .pPause = "pause",
    .pTurn = "virage de plus de {}° pendant plus de {} s, chacun",
    .pTurnMax = "virages : au plus en tout",
    .pTurnAfterTp = "virage exempté après un TP pendant",
    .pBounce = "rebond : le toucher est la fin du dernier bleu au-delà de",
    .pHalfWidth = "atterrissage : écart à l'axe au plus",
    .pLandingOut = "atterrissage hors des tranches ou trop loin de l'axe",
    .pLandingNone = "aucun atterrissage",
    .pBand = "atterrissage de {} à {} m",
    .pMaxSpeed = "anomalie : vitesse entre deux points au-delà de",
    .aSecondsNotRising = "s= ne croît pas : point écarté de la notation",
    .aClockMismatch = "t= ne dit pas la même seconde que s=",
    .aLatchCleared = "un chiffre qui reste à 1 (vue extérieure, pause) revient à 0",
    .aTooFast = "vitesse entre deux points au-delà du maximum",
    .aLowFlightDigit = "le chiffre de vol bas contredit l'altitude du point",
    .aSecondsGap = "s= saute de plus de 5 s",
    .aSecondLanding = "plus d'un atterrissage",
    .aFarFromStart = "la trace ne passe jamais à moins de {} NM de SP : le document est "
                     "probablement d'un autre rallye",
    .aFarFromField = "le toucher est à {} m de LDG : le document est probablement d'un autre "
                     "terrain",
    .dAfter = "s={} après s={}",
    .dBefore = "s={} avant s={}",
    .dWithoutSeconds = "un point sans s= (point {} de la trace)",
    .dClock = "t={} avec s={}",
    .dExternalViewBack = "chiffre de vue extérieure revenu à 0 dans le code {}",
    .dPauseBack = "chiffre de pause revenu à 0 dans le code {}",
    .dTooFast = "{} kt depuis s={}",
    .dLowFlightDigit = "chiffre de vol bas {} à H={} ft, {} ft au-dessus de l'altitude du "
                       "terrain de départ, estimée {}",
    .dFeet = "à {} ft",
    .dFeetRange = "entre {} et {} ft",
    .dSecondMarker = "un second marqueur rouge de premier contact",
    .dPointAfterLanding = "point en route s={} après les segments d'atterrissage",
    .dPointWithoutSecondsAfterLanding = "un point en route sans s= après les segments "
                                        "d'atterrissage",
    .dLandingAgain = "des segments d'atterrissage à nouveau après s={} : un second atterrissage",
    .dLandingAgainWithoutSeconds = "des segments d'atterrissage à nouveau après un point sans "
                                   "s= : un second atterrissage",
    .dMore = "{} autres",
    .andMore = "… et {} autres lignes (PILOT.json les donne toutes)",
    .andMoreCodes = "… et {} autres",
    .roundedNote =
        "Les distances sont arrondies comme imprimées (0,01 NM, 0,1 m) avant d'être notées.",
};

// Each text has as many "{}" as its French counterpart and takes its values in the same order,
// because fill knows nothing of the language: swapping two of them in a translation would swap the
// values. Some numbers are spelt out instead of filled, such as the 5 s of aSecondsGap and the
// 0.01 NM and 0.1 m of roundedNote, which restate kNmDecimals and kMetreDecimals. A change to
// those has to be carried into both tables by hand.
const Texts kEnglish = {
    .code = "en",
    .decimalPoint = '.',
    .colon = ": ",
    .semicolon = "; ",
    .numberBreak = ", ",
    .quoteOpen = "“",
    .quoteClose = "”",
    .sheetTitle = "Correction sheet",
    .pilot = "Pilot",
    .total = "Total",
    .truncated = "Truncated document",
    .lastSecond = "last second recorded",
    .gates = "Gates",
    .checkpoints = "Checkpoints",
    .photos = "Photos",
    .irregularities = "Irregularities",
    .turns = "Turns",
    .landing = "Landing",
    .unreadableEntries = "Unreadable entries",
    .otherLines = "Other penalties and bonuses",
    .anomalies = "Anomalies of the record",
    .penaltyTable = "Penalties applied",
    .signature = "Judge's signature",
    .ranking = "Ranking",
    .page = "page",
    .continued = "continued",
    .rank = "Rank",
    .gate = "Gate",
    .planned = "Planned",
    .actual = "Actual",
    .delta = "Delta",
    .crossing = "Crossing",
    .points = "Points",
    .rule = "Rule",
    .truth = "Truth",
    .answer = "Answer",
    .time = "Time",
    .number = "Number",
    .inRoute = "In route",
    .typed = "Typed",
    .distanceNm = "Distance (NM)",
    .from = "From",
    .to = "To",
    .distanceM = "Distance (m)",
    .lateralM = "Lateral (m)",
    .touchdown = "Touchdown",
    .entry = "Entry",
    .anomaly = "Anomaly",
    .value = "Value",
    .other = "Other",
    .truncatedHead = "Truncated",
    .documentSha256 = "Document SHA-256",
    .line = "Line",
    .automatic = "Automatic",
    .decidedPoints = "Decided",
    .reason = "Reason",
    .judge = "Judge",
    .date = "Date",
    .decisions = "Judge's decisions",
    .lowFlight = "Low flight",
    .externalView = "External view",
    .pause = "Pause",
    .normalFlight = "Normal flight",
    .turnMark = "Turn penalised",
    .turnLabel = "turn {}",
    .replaced = "replaced",
    .noCheckpointNear = "no checkpoint near",
    .gateLinesBisector = "TP gate lines along the bisector of the turn",
    .gateLinesInbound = "TP gate lines square to the inbound leg",
    .stampTask = "Task",
    .stampRoute = "Route",
    .stampDecisions = "Decisions",
    .stampDocument = "Document",
    .stampVersion = "navtrak-judge",
    .perPilot = "per pilot",
    .yes = "yes",
    .no = "no",
    .none = "none",
    .noneFeminine = "none",
    .crossingIn = "in",
    .crossingOutside = "outside",
    .crossingMissed = "missed",
    .answerCorrect = "correct",
    .answerIncorrect = "incorrect",
    .answerNotSeen = "not seen",
    .answerNone = "none",
    .touchdownFirstContact = "first contact",
    .touchdownAfterBounce = "after bounce",
    .touchdownNone = "none",
    .withinGrace = "within {} s",
    .cappedAt = "capped at {}",
    .roundedTo = "rounded to {}",
    .notTimed = "gate not timed",
    .outsideGate = "outside the gate",
    .gateMissed = "gate missed",
    .answeredTruth = "answered {}, truth {}",
    .answeredNotSeen = "answered “not seen”",
    .noAnswer = "no answer",
    .photoTyped = "photo {} typed {} NM from its position",
    .photoNotTyped = "photo {} not typed",
    .photoNotInRoute = "photo {} typed, not in the route",
    .typedNearest = "typed {} times: the nearest counts, at {}",
    .typedFirst = "typed {} times: the first counts, at {}",
    .lowFlightRule = "low flight {}–{}",
    .externalViewFrom = "external view from {}",
    .pauseFrom = "pause from {}",
    .noExternalView = "no external view",
    .noPause = "no pause",
    .turnRule = "turn {}–{}, {}°",
    .exemptAfterTp = "exempt, within {} s after a TP",
    .capLeaves = "the turns' cap of {} leaves {}",
    .landingRule = "landing {}",
    .pastLine = "{} m past the line",
    .shortOfLine = "{} m short of the line",
    .band = "band {} to {} m",
    .outsideBands = "outside the bands",
    .offAxis = "{} m from the axis, beyond {} m",
    .firstContactWas = "first contact {}",
    .bounceWas = "bounce of {} m",
    .noLanding = "no landing",
    .noMarker = "no first-contact marker in the document",
    .notScored = "not scored (no LDG line)",
    .unreadableNotScored = "unreadable entry, not scored",
    .decided = "decided {} (automatic {}): {} — {}, {}",
    .pGrace = "gate: tolerance",
    .pPerSecond = "gate: points a second beyond it",
    .pGateMax = "gate: at most",
    .pGateMissed = "gate: outside or missed",
    .pGateWidth = "gate: width",
    .pGateLine = "gate: TP lines",
    .pCheckpointIncorrect = "checkpoint: wrong answer",
    .pCheckpointNotSeen = "checkpoint: not seen or no answer",
    .pVerdictRadius = "checkpoint: a verdict counts within",
    .pPhotoNear = "photo typed within {} NM",
    .pPhotoFar = "photo typed within {} NM",
    .pPhotoIncorrect = "photo farther, or a number not in the route",
    .pPhotoNotTyped = "photo not typed",
    .pLowFlight = "low flight, each",
    .pExternalView = "external view",
    .pPause = "pause",
    .pTurn = "turn beyond {}° for more than {} s, each",
    .pTurnMax = "turns: at most in all",
    .pTurnAfterTp = "turn exempt after a TP for",
    .pBounce = "bounce: the touchdown is the end of the last blue beyond",
    .pHalfWidth = "landing: at most from the axis",
    .pLandingOut = "landing outside the bands or too far from the axis",
    .pLandingNone = "no landing",
    .pBand = "landing {} to {} m",
    .pMaxSpeed = "anomaly: speed between two points above",
    .aSecondsNotRising = "s= does not rise: the point is left out of scoring",
    .aClockMismatch = "t= does not say the same second as s=",
    .aLatchCleared = "a digit that stays 1 (external view, pause) is back to 0",
    .aTooFast = "speed between two points above the maximum",
    .aLowFlightDigit = "the low-flight digit disagrees with the point's elevation",
    .aSecondsGap = "s= jumps by more than 5 s",
    .aSecondLanding = "more than one landing",
    .aFarFromStart = "the track never comes within {} NM of SP: the document is probably of "
                     "another rally",
    .aFarFromField = "the touchdown is {} m from LDG: the document is probably of another field",
    .dAfter = "s={} after s={}",
    .dBefore = "s={} before s={}",
    .dWithoutSeconds = "a point without s= (point {} of the track)",
    .dClock = "t={} with s={}",
    .dExternalViewBack = "external-view digit back to 0 in code {}",
    .dPauseBack = "pause digit back to 0 in code {}",
    .dTooFast = "{} kt from s={}",
    .dLowFlightDigit = "low-flight digit {} at H={} ft, {} ft over the departure elevation {}",
    .dFeet = "{} ft",
    .dFeetRange = "{} to {} ft",
    .dSecondMarker = "a second red first-contact marker",
    .dPointAfterLanding = "en-route point s={} after the landing segments",
    .dPointWithoutSecondsAfterLanding = "an en-route point without s= after the landing segments",
    .dLandingAgain = "landing segments again after s={}: a second landing",
    .dLandingAgainWithoutSeconds = "landing segments again after a point without s=: a second "
                                   "landing",
    .dMore = "{} more",
    .andMore = "… and {} more (PILOT.json lists them all)",
    .andMoreCodes = "… and {} more",
    .roundedNote = "Distances are rounded as printed (0.01 NM, 0.1 m) before they are scored.",
};

} // namespace

// Gives a pointer, not a reference, because the code may name no table: the caller has to test for
// null before using it. The result points at the table itself, so two calls with the same code
// give the same address.
const Texts *textsFor(const std::string &code) {
    // The comparison is exact and minds case: "FR", "fr-FR" and an empty code match neither table.
    if (code == "fr")
        return &kFrench;
    if (code == "en")
        return &kEnglish;
    // French is not substituted here, so the caller can tell an unknown code from a request for
    // French and decide for itself whether to refuse it or fall back on a default.
    return nullptr;
}

// The same object that textsFor("fr") points at, but as a reference, so there is no null to test
// for.
const Texts &frenchTexts() { return kFrench; }

// The counterpart for English, and the same object as textsFor("en"). Its decimalPoint is '.', so
// code that words numbers for this table must not reuse strings made with the French comma.
const Texts &englishTexts() { return kEnglish; }

// The word comes from the table passed in, so the language is the caller's choice on each call:
// Crossing::In is "dans la porte" with the French table and "in" with the English one. The pointer
// belongs to the table and must not be freed.
const char *crossingText(const Texts &texts, Crossing crossing) {
    // The switch names each enumerator and has no default, so that a compiler warning about
    // unhandled enumerators can point here when Crossing gains one.
    switch (crossing) {
    case Crossing::In: return texts.crossingIn;
    case Crossing::Outside: return texts.crossingOutside;
    // Leaves the switch for the return below it. That return also serves a value outside the
    // enumerators, so the function has a result on every path, and such a value would read as a
    // missed gate.
    case Crossing::Missed: break;
    }
    return texts.crossingMissed;
}

// Gives the short word for a table cell. The fuller phrases answeredTruth, answeredNotSeen and
// noAnswer are separate texts and are not built from these words.
const char *answerText(const Texts &texts, Answer answer) {
    switch (answer) {
    case Answer::Correct: return texts.answerCorrect;
    case Answer::Incorrect: return texts.answerIncorrect;
    case Answer::NotSeen: return texts.answerNotSeen;
    // No answer has a word of its own, answerNone, and not the table's general none: in French it
    // must be "aucune", agreeing with "réponse", where none is "aucun". In English both are
    // "none", so a mix-up would show only on a French sheet.
    case Answer::None: break;
    }
    return texts.answerNone;
}

// Truth borrows the words of the answers, so that a truth and an answer that agree read the same:
// Truth::Correct and Answer::Correct both give "correcte" in French. A change to answerCorrect or
// answerIncorrect therefore changes both. Each value other than Truth::Correct reads as incorrect,
// so a third enumerator would need a case of its own here.
const char *truthText(const Texts &texts, Truth truth) {
    return truth == Truth::Correct ? texts.answerCorrect : texts.answerIncorrect;
}

// Says which moment was taken as the touchdown, as a cell's value. It follows the pattern of
// crossingText: the last enumerator breaks out to the final return.
const char *touchdownText(const Texts &texts, Touchdown touchdown) {
    switch (touchdown) {
    case Touchdown::FirstContact: return texts.touchdownFirstContact;
    case Touchdown::AfterBounce: return texts.touchdownAfterBounce;
    // The French word is the masculine "aucun" here, for "toucher", unlike the feminine one of
    // answerText. The sentence for a flight without a landing is another member, noLanding.
    case Touchdown::None: break;
    }
    return texts.touchdownNone;
}

// Gives the general text of a kind of anomaly; the values that disagree are worded apart, with the
// members that start with d. Seven of the nine texts are complete as they stand. Those of
// FarFromStart and FarFromField still hold one "{}" each, and printing them without fill would
// show the braces to the reader.
const char *anomalyText(const Texts &texts, AnomalyKind kind) {
    switch (kind) {
    // The point's own figures are not in this text: dAfter can add them, as in "s=40 after s=42".
    case AnomalyKind::SecondsNotRising: return texts.aSecondsNotRising;
    case AnomalyKind::ClockMismatch: return texts.aClockMismatch;
    case AnomalyKind::LatchCleared: return texts.aLatchCleared;
    case AnomalyKind::TooFast: return texts.aTooFast;
    case AnomalyKind::LowFlightDigit: return texts.aLowFlightDigit;
    case AnomalyKind::SecondsGap: return texts.aSecondsGap;
    case AnomalyKind::SecondLanding: return texts.aSecondLanding;
    // Has one "{}", for a distance in nautical miles.
    case AnomalyKind::FarFromStart: return texts.aFarFromStart;
    // Has one "{}" too, but for metres: filled with "5400", the English text begins "the touchdown
    // is 5400 m from LDG". As the last kind, it is also what a value outside the enumerators would
    // give.
    case AnomalyKind::FarFromField: break;
    }
    return texts.aFarFromField;
}

// Copies text in one pass and puts the values in as it meets the placeholders: "band {} to {} m"
// with "5" and "15" gives "band 5 to 15 m". With too few values the remaining "{}" stay in the
// result, and with too many the surplus is dropped, in both cases without an error. Values go in
// unchanged, so they must already carry the table's decimal point and their rounding. text must
// not be null.
std::string fill(const char *text, std::initializer_list<std::string> values) {
    std::string out;
    auto next = values.begin();
    // Going byte by byte does no harm to accents or dashes: in UTF-8 each byte of a character
    // beyond ASCII is 0x80 or more, so none can be taken for a brace.
    for (const char *c = text; *c; ++c) {
        // c[1] is read only once c[0] is known to be a brace, so at worst it is the terminating
        // zero. A lone "{" fails the test and is copied like any other character.
        if (c[0] == '{' && c[1] == '}' && next != values.end()) {
            // The value goes straight to the output and is not scanned again, so a "{}" inside it,
            // say in a judge's reason, stays as written and does not use up the next value.
            out += *next++;
            // Steps over the "{", and the loop's own step then passes the "}". Without it the
            // closing brace would be copied too, giving "band 5} to 15} m".
            ++c;
        } else {
            out += *c;
        }
    }
    return out;
}

} // namespace judge
