#include "texts.h"

namespace judge {

namespace {

const Texts kFrench = {
    .code = "fr",
    .sheetTitle = "Feuille de correction",
    .pilot = "Pilote",
    .task = "Épreuve",
    .total = "Total",
    .truncated = "Document tronqué",
    .lastSecond = "dernière seconde enregistrée",
    .gates = "Portes",
    .checkpoints = "Points de contrôle",
    .photos = "Photos",
    .irregularities = "Irrégularités",
    .turns = "Virages",
    .landing = "Atterrissage",
    .landingBands = "Barème d'atterrissage",
    .map = "Carte",
    .signature = "Signature du juge",
    .ranking = "Classement",
    .rank = "Rang",
    .gate = "Porte",
    .planned = "Prévu",
    .actual = "Réel",
    .delta = "Écart",
    .crossing = "Passage",
    .points = "Points",
    .truth = "Vérité",
    .answer = "Réponse",
    .second = "Seconde",
    .number = "Numéro",
    .inRoute = "Sur le parcours",
    .typed = "Saisie",
    .distanceNm = "Distance (NM)",
    .from = "De",
    .to = "À",
    .first = "Première",
    .distanceM = "Distance (m)",
    .lateralM = "Écart latéral (m)",
    .touchdown = "Toucher",
    .lowFlight = "Vol bas",
    .externalView = "Vue extérieure",
    .pause = "Pause",
    .replaced = "remplacé",
    .noCheckpointNear = "aucun point de contrôle proche",
    .notScored = "non noté (pas de ligne LDG)",
    .noMarker = "aucun marqueur de premier contact dans le document",
    .exempt = "exempté (après un TP)",
    .turnsCappedAt = "Virages plafonnés à",
    .beforeCap = "avant plafond",
    .photosRounded = "Distances arrondies à 0.01 NM avant d'être notées.",
    .landingRounded = "Distances arrondies à 0.1 m avant d'être notées.",
    .yes = "oui",
    .no = "non",
    .none = "aucun",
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
};

const Texts kEnglish = {
    .code = "en",
    .sheetTitle = "Correction sheet",
    .pilot = "Pilot",
    .task = "Task",
    .total = "Total",
    .truncated = "Truncated document",
    .lastSecond = "last second recorded",
    .gates = "Gates",
    .checkpoints = "Checkpoints",
    .photos = "Photos",
    .irregularities = "Irregularities",
    .turns = "Turns",
    .landing = "Landing",
    .landingBands = "Landing bands",
    .map = "Map",
    .signature = "Judge's signature",
    .ranking = "Ranking",
    .rank = "Rank",
    .gate = "Gate",
    .planned = "Planned",
    .actual = "Actual",
    .delta = "Delta",
    .crossing = "Crossing",
    .points = "Points",
    .truth = "Truth",
    .answer = "Answer",
    .second = "Second",
    .number = "Number",
    .inRoute = "In route",
    .typed = "Typed",
    .distanceNm = "Distance (NM)",
    .from = "From",
    .to = "To",
    .first = "First",
    .distanceM = "Distance (m)",
    .lateralM = "Lateral (m)",
    .touchdown = "Touchdown",
    .lowFlight = "Low flight",
    .externalView = "External view",
    .pause = "Pause",
    .replaced = "replaced",
    .noCheckpointNear = "no checkpoint near",
    .notScored = "not scored (no LDG line)",
    .noMarker = "no first-contact marker in the document",
    .exempt = "exempt (after a TP)",
    .turnsCappedAt = "Turns capped at",
    .beforeCap = "before the cap",
    .photosRounded = "Distances are rounded to 0.01 NM before they are scored.",
    .landingRounded = "Distances are rounded to 0.1 m before they are scored.",
    .yes = "yes",
    .no = "no",
    .none = "none",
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
};

} // namespace

const Texts *textsFor(const std::string &code) {
    if (code == "fr")
        return &kFrench;
    if (code == "en")
        return &kEnglish;
    return nullptr;
}

const Texts &frenchTexts() { return kFrench; }

const char *crossingText(const Texts &texts, Crossing crossing) {
    switch (crossing) {
    case Crossing::In: return texts.crossingIn;
    case Crossing::Outside: return texts.crossingOutside;
    case Crossing::Missed: break;
    }
    return texts.crossingMissed;
}

const char *answerText(const Texts &texts, Answer answer) {
    switch (answer) {
    case Answer::Correct: return texts.answerCorrect;
    case Answer::Incorrect: return texts.answerIncorrect;
    case Answer::NotSeen: return texts.answerNotSeen;
    case Answer::None: break;
    }
    return texts.answerNone;
}

const char *truthText(const Texts &texts, Truth truth) {
    return truth == Truth::Correct ? texts.answerCorrect : texts.answerIncorrect;
}

const char *touchdownText(const Texts &texts, Touchdown touchdown) {
    switch (touchdown) {
    case Touchdown::FirstContact: return texts.touchdownFirstContact;
    case Touchdown::AfterBounce: return texts.touchdownAfterBounce;
    case Touchdown::None: break;
    }
    return texts.touchdownNone;
}

} // namespace judge
