/*
 * Holds the pilots' wording as two constant tables, one French and one English, and puts a task's
 * values into it. A caller picks a table by its language code, then passes one of its texts with
 * name and value pairs to fill(), which returns a new string and leaves the table as it was. The
 * two sides are tied only by the placeholder names: a name must be spelled the same in the text
 * and in the pairs, or it stays visible in the result. Nothing here changes after start-up, so the
 * calls share no mutable state and can come in any order.
 */
#include "pilot_texts.h"

namespace brief {

namespace {

// The initialisers follow the order of the fields in BriefTexts, as C++ requires of designated
// ones. A field left out would compile and be null, and building a std::string from it for fill()
// would be undefined, so a new field needs an entry in both tables. Long texts are adjacent
// literals joined by the compiler: the space before a closing quote is what separates the words.
// The \n in a log heading splits it over two lines. Decimals inside a text are already written the
// French way, as in 0,3 s; decimalPoint does not act on them.
const BriefTexts kFrench = {
    .code = "fr",
    .decimalPoint = ',',
    .briefing = "Dossier du pilote",
    .page = "page {page} / {pages}",
    .continued = "suite",
    .weather = "Météo imposée par l'enregistreur : CAVOK, vent du {from}° vrai, {speed} kt, "
               "à {altitude} ft.",
    .keyGate = "Porte, tracée de sa largeur",
    .keyLeg = "Branche",
    .keyAirfield = "Terrain et ligne LDG",
    .landingLine = "Atterrissage : ligne LDG",
    .runwayAxis = "axe de piste {axis} vrai",
    .noLandingLine = "La route n'a pas de ligne LDG : l'atterrissage n'est pas noté.",
    .log = "Log de navigation",
    .from = "De",
    .to = "À",
    .trueCourse = "Route\nvraie",
    .magneticCourse = "Route\nmag.",
    .distance = "Dist.\n(NM)",
    .groundSpeed = "Vit. sol\n(kt)",
    .correction = "Correction\nde dérive",
    .trueHeading = "Cap\nvrai",
    .magneticHeading = "Cap\nmag.",
    .airspeed = "Vit. propre\n(kt)",
    .legTime = "Temps\nde branche",
    .atGate = "Heure\nà la porte",
    .start = "départ",
    .logNote = "Routes et caps en degrés : la route au milieu de la branche, sur l'ellipsoïde "
               "WGS84. Correction de dérive positive à droite. La vitesse propre et le cap "
               "donnent la vitesse sol prévue avec le vent de l'enregistreur, du {from}° "
               "vrai à {speed} kt. Les heures sont celles du chronomètre, depuis son départ "
               "sur la piste ; ce sont celles de la correction.",
    .variationNote = "Déclinaison {variation} : magnétique = vrai moins la déclinaison "
                     "(est positive).",
    .east = "E",
    .west = "W",
    .gates = "Portes",
    .gate = "Porte",
    .planned = "Heure prévue",
    .timed = "Chronométrée",
    .width = "Largeur (NM)",
    .crossed = "Franchie au (vrai)",
    .yes = "oui",
    .no = "non",
    .gatesNote = "Une porte se franchit dans le sens indiqué, entre les extrémités de sa ligne.",
    .enRoutePhotos = "Photos en route",
    .checkpointPhotos = "Photos des points de contrôle",
    .photo = "Photo {number}",
    .missing = "photo manquante",
    .enRouteNote = "Tapez le numéro de chaque photo là où vous la voyez : deux chiffres puis 0.",
    .checkpointNote = "À chaque point de contrôle, dites si la photo est ce que vous y voyez : "
                      "120 correcte, 130 incorrecte, 140 pas vue.",
    .noPhotos = "Aucune photo dans cette épreuve.",
    .rules = "Les règles en bref",
    .typingTitle = "Saisir au clavier",
    .typingPhoto = "Photo : tapez ses deux chiffres, puis 0 (la photo 21 : 2, 1, 0). Les photos "
                   "sont numérotées de 15 à 99, sans 0. Laissez environ 0,3 s entre deux "
                   "touches.",
    .typingVerdict = "Point de contrôle : près de la porte (à moins de {radius} NM), tapez 120 "
                     "si la photo est ce que vous voyez, 130 si elle ne l'est pas, 140 si vous "
                     "ne l'avez pas vue. Le dernier verdict compte.",
    .penaltiesTitle = "Pénalités de cette épreuve",
    .gateRule = "Portes : franchissez chaque porte dans le sens de la branche, dans sa largeur. "
                "Porte chronométrée franchie plus de {grace} s en avance ou en retard : "
                "{perSecond} points par seconde au-delà, {most} au plus. Porte manquée ou "
                "franchie hors de sa largeur : {missed} points.",
    .checkpointRule = "Points de contrôle : verdict faux, {incorrect} points ; aucun verdict "
                      "ou 140, {notSeen} points.",
    .photoRule = "Photos : saisie à moins de {near} NM de la photo, 0 ; à moins de {far} NM, "
                 "{farPoints} points ; plus loin, ou un numéro que la route n'a pas, "
                 "{incorrect} points ; pas saisie, {notSeen} points.",
    .lowFlightRule = "Vol sous 500 ft au-dessus du terrain de départ entre SP et FP : {points} "
                     "points à chaque fois.",
    .externalViewRule = "Vue extérieure : {points}.",
    .pauseRule = "Pause : {points}.",
    .notPenalised = "enregistrée, sans pénalité",
    .turnRule = "Virages : plus de {angle}° hors de la branche pendant plus de {seconds} s, "
                "{points} points chaque fois, {most} au plus, sauf dans les {after} s qui "
                "suivent un point tournant.",
    .landingTitle = "L'atterrissage",
    .landingRule = "Posez-vous sur la ligne LDG tracée en travers de la piste ({axis} vrai). "
                   "La distance à la ligne, le long de l'axe et positive au-delà, est notée "
                   "par tranche, ci-dessous. À plus de {half} m de l'axe, ou hors des "
                   "tranches : {out} points. Pas d'atterrissage : {none} points. Après un "
                   "rebond de plus de {bounce} m, c'est le toucher qui le suit qui compte.",
    .landingBands = "Distance d (m)",
    .band = "{from} ≤ d < {to}",
    .bandPoints = "Points",
    .landingNotScored = "La route n'a pas de ligne LDG : l'atterrissage n'est pas noté.",
    .points = "{points} points",
    .kmlDescription = "Les portes et la ligne d'atterrissage de l'épreuve, pour les pilotes.",
    .kmlGates = "Portes",
    .kmlLegs = "Branches",
    .kmlGateLine = "Porte {gate}",
    .kmlGateDescription = "Heure prévue {planned}, largeur {width} NM, {timed}",
    .kmlTimed = "chronométrée",
    .kmlNotTimed = "non chronométrée",
    .kmlRoute = "Parcours",
};

// Each text keeps the placeholder names of its French counterpart, though their order may differ,
// since fill() finds them by name. Figures such as 120, 130, 140, 15 to 99 and 500 ft are plain
// words here, not placeholders, so a change of rule means editing both tables. Where no unit
// follows the placeholder, as in externalViewRule, the value must bring its own words; in
// lowFlightRule it is the bare number. A band includes its lower end and not its upper one: with
// bands 0 to 5 and 5 to 10, d = 5 belongs to the second.
const BriefTexts kEnglish = {
    .code = "en",
    .decimalPoint = '.',
    .briefing = "Pilot's briefing",
    .page = "page {page} / {pages}",
    .continued = "continued",
    .weather = "Weather imposed by the recorder: CAVOK, wind from {from}° true at {speed} kt, "
               "at {altitude} ft.",
    .keyGate = "Gate, drawn as wide as it is",
    .keyLeg = "Leg",
    .keyAirfield = "Airfield and LDG line",
    .landingLine = "Landing: LDG line",
    .runwayAxis = "runway axis {axis} true",
    .noLandingLine = "The route has no LDG line: the landing is not scored.",
    .log = "Navigation log",
    .from = "From",
    .to = "To",
    .trueCourse = "True\ncourse",
    .magneticCourse = "Mag.\ncourse",
    .distance = "Dist.\n(NM)",
    .groundSpeed = "Ground\nspeed (kt)",
    .correction = "Wind corr.\nangle",
    .trueHeading = "True\nheading",
    .magneticHeading = "Mag.\nheading",
    .airspeed = "True air-\nspeed (kt)",
    .legTime = "Leg\ntime",
    .atGate = "Time\nat gate",
    .start = "start",
    .logNote = "Courses and headings in degrees: the course at the middle of the leg, on the "
               "WGS84 ellipsoid. Wind correction angle positive to the right. The true "
               "airspeed and heading give the planned ground speed in the recorder's wind, "
               "from {from}° true at {speed} kt. Times are stopwatch times, from its start on "
               "the runway; they are the correction's.",
    .variationNote = "Variation {variation}: magnetic = true less the variation (east "
                     "positive).",
    .east = "E",
    .west = "W",
    .gates = "Gates",
    .gate = "Gate",
    .planned = "Planned time",
    .timed = "Timed",
    .width = "Width (NM)",
    .crossed = "Crossed on (true)",
    .yes = "yes",
    .no = "no",
    .gatesNote = "A gate is crossed in the direction given, between the ends of its line.",
    .enRoutePhotos = "En-route photos",
    .checkpointPhotos = "Checkpoint photos",
    .photo = "Photo {number}",
    .missing = "photo missing",
    .enRouteNote = "Type each photo's number where you see it: two digits, then 0.",
    .checkpointNote = "At each checkpoint, say whether the photo is what you see there: "
                      "120 correct, 130 incorrect, 140 not seen.",
    .noPhotos = "This task has no photo.",
    .rules = "The rules in short",
    .typingTitle = "Typing on the keyboard",
    .typingPhoto = "Photo: type its two digits, then 0 (photo 21: 2, 1, 0). Photos are "
                   "numbered 15 to 99, with no 0 in them. Leave about 0.3 s between keys.",
    .typingVerdict = "Checkpoint: near the gate (within {radius} NM), type 120 if the photo is "
                     "what you see, 130 if it is not, 140 if you did not see it. The last "
                     "verdict counts.",
    .penaltiesTitle = "Penalties of this task",
    .gateRule = "Gates: cross each gate in the direction of the leg, within its width. A timed "
                "gate crossed more than {grace} s early or late: {perSecond} points a second "
                "beyond, at most {most}. A gate missed or crossed outside its width: {missed} "
                "points.",
    .checkpointRule = "Checkpoints: a wrong verdict, {incorrect} points; no verdict or 140, "
                      "{notSeen} points.",
    .photoRule = "Photos: typed within {near} NM of the photo, 0; within {far} NM, {farPoints} "
                 "points; farther, or a number the route does not have, {incorrect} points; "
                 "not typed, {notSeen} points.",
    .lowFlightRule = "Flying below 500 ft above the departure airfield between SP and FP: "
                     "{points} points each time.",
    .externalViewRule = "External view: {points}.",
    .pauseRule = "Pause: {points}.",
    .notPenalised = "recorded, no penalty",
    .turnRule = "Turns: more than {angle}° off the leg for more than {seconds} s, {points} "
                "points each time, at most {most}, except within {after} s after a turning "
                "point.",
    .landingTitle = "The landing",
    .landingRule = "Land on the LDG line drawn across the runway ({axis} true). The distance "
                   "from the line, along the axis and positive past it, scores by band, "
                   "below. More than {half} m from the axis, or outside the bands: {out} "
                   "points. No landing: {none} points. After a bounce of more than {bounce} m, "
                   "the touchdown that follows it counts.",
    .landingBands = "Distance d (m)",
    .band = "{from} ≤ d < {to}",
    .bandPoints = "Points",
    .landingNotScored = "The route has no LDG line: the landing is not scored.",
    .points = "{points} points",
    .kmlDescription = "The gates and the landing line of the task, for pilots.",
    .kmlGates = "Gates",
    .kmlLegs = "Legs",
    .kmlGateLine = "Gate {gate}",
    .kmlGateDescription = "Planned time {planned}, width {width} NM, {timed}",
    .kmlTimed = "timed",
    .kmlNotTimed = "not timed",
    .kmlRoute = "Course",
};

} // namespace

// The match is exact and case-sensitive, so "FR", "fr_FR" and an empty code all give nullptr. The
// pointer is to a table that lasts as long as the program: the caller must not free it. The code
// is compared with literals, not with the tables' own code fields, so another language needs a
// branch here as well as a table.
const BriefTexts *briefTextsFor(const std::string &code) {
    if (code == "fr")
        return &kFrench;
    if (code == "en")
        return &kEnglish;
    // No default language is chosen here; the caller must test for null before reading a field.
    return nullptr;
}

// Makes one pass from left to right, copying plain text and swapping placeholders as they come.
// Values go straight to the output and are not scanned again, so braces inside a value are kept as
// they are, and a value that has placeholders of its own must be filled before it is passed in. A
// name may occur several times in the text and is replaced each time; a pair whose name does not
// occur is ignored.
std::string fill(const std::string &text,
                 const std::vector<std::pair<std::string, std::string>> &values) {
    std::string out;
    // The first byte of text not yet copied to out. Positions count bytes, which suits accented
    // UTF-8 text because a brace byte cannot occur inside a multi-byte character.
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t open = text.find('{', at);
        // With no opening brace, close takes npos from open, so the one test below covers both a
        // missing { and a { that is never closed. The search starts at open, so a stray } earlier
        // in the text is copied as plain text.
        const std::size_t close = open == std::string::npos ? open : text.find('}', open);
        if (close == std::string::npos) {
            // Copies the rest, including an unclosed brace, and ends the loop: nothing after it
            // can be a complete placeholder.
            out.append(text, at, std::string::npos);
            break;
        }
        // For "Photo {number}", at is 0, open is 6 and close is 13: "Photo " is copied here, the
        // name is the 6 bytes from 7, and at then becomes 14, the length of the text, which ends
        // the loop.
        out.append(text, at, open - at);
        const std::string name = text.substr(open + 1, close - open - 1);
        bool known = false;
        // The whole name is compared, so {page} and {pages} cannot be taken for each other. The
        // list is searched in order, and the break makes the first pair win if a name is given
        // twice.
        for (const auto &[key, value] : values)
            if (key == name) {
                out += value;
                known = true;
                break;
            }
        // A flag is needed because an empty value is a valid replacement, which removes the
        // placeholder and must not be mistaken for an unknown name. The unknown one is copied with
        // both its braces, hence the + 1.
        if (!known)
            out.append(text, open, close - open + 1);
        // Steps past the closing brace whether or not the name was known, so each turn of the loop
        // moves forward and an unknown placeholder is not met again.
        at = close + 1;
    }
    return out;
}

} // namespace brief
