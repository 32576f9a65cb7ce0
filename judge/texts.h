// Every text navtrak-judge draws or writes for a reader of its sheets and
// spreadsheets, in one table per language: French, the plug-in's own
// language, by default, and English. Messages on standard error are in
// English whatever the language.
//
// A text that ends a phrase before a value ("outside the gate") is followed
// by the table's colon (": " in English, " : " in French) and the points.
#pragma once

#include <initializer_list>
#include <string>

#include "model.h"

namespace judge {

struct Texts {
    const char *code;      // "fr", "en"
    char decimalPoint;     // ',' or '.'
    const char *colon;     // ": ", " : "
    const char *semicolon; // "; ", " ; ": between two clauses of a rule
    // After a bare number, before the clause that says what became of it
    // (", capped at 100"): " ; " in French, where a comma could be read as
    // the number's own.
    const char *numberBreak;
    const char *quoteOpen, *quoteClose; // around the words of a pilot quoted
    // The sheet's headings.
    const char *sheetTitle; // "Correction sheet"
    const char *pilot;
    const char *total;
    const char *truncated; // followed by the last second recorded
    const char *lastSecond;
    const char *gates;
    const char *checkpoints;
    const char *photos;
    const char *irregularities;
    const char *turns;
    const char *landing;
    const char *unreadableEntries;
    const char *otherLines; // the judge's free penalties and bonuses
    const char *anomalies;
    const char *penaltyTable;
    const char *signature; // "Judge's signature"
    const char *ranking;   // the title of results.pdf
    const char *page;      // "page 2/3"
    const char *continued; // a table carried over from the page before
    // Column heads.
    const char *rank;
    const char *gate;
    const char *planned;
    const char *actual;
    const char *delta;
    const char *crossing;
    const char *points;
    const char *rule; // the explanation of a line
    const char *truth;
    const char *answer;
    const char *time; // a column of stopwatch times
    const char *number;
    const char *inRoute;
    const char *typed;
    const char *distanceNm;
    const char *from;
    const char *to;
    const char *distanceM;
    const char *lateralM;
    const char *touchdown;
    const char *entry;
    const char *anomaly;
    const char *value;
    const char *other;         // the ranking's column of other lines
    const char *truncatedHead; // the ranking's column: was the document truncated
    const char *documentSha256;
    const char *line, *automatic, *decidedPoints, *reason, *judge, *date;
    const char *decisions;
    // Names of irregularities.
    const char *lowFlight;
    const char *externalView;
    const char *pause;
    const char *normalFlight; // the code 0000 in the code key
    // The map's key and marks.
    const char *turnMark;
    const char *turnLabel;        // "turn {}", beside a turn penalised on the map
    const char *replaced;         // a verdict a later one replaced
    const char *noCheckpointNear; // a verdict beyond every checkpoint's radius
    // Which gate geometry the course used.
    const char *gateLinesBisector, *gateLinesInbound;
    // The stamps in the footer and under the ranking.
    const char *stampTask, *stampRoute, *stampDecisions, *stampDocument, *stampVersion;
    const char *perPilot; // decisions that differ from pilot to pilot
    const char *yes;
    const char *no;
    const char *none;         // an empty table, an absent value (masculine in French)
    const char *noneFeminine; // the same of a feminine noun
    // Values.
    const char *crossingIn, *crossingOutside, *crossingMissed;
    const char *answerCorrect, *answerIncorrect, *answerNotSeen, *answerNone;
    const char *touchdownFirstContact, *touchdownAfterBounce, *touchdownNone;

    // ---- The rules, with their numbers ----
    // Each "{}" is filled in order (fill()); a rule ends with the colon and
    // the points.
    // Gates: "+24 s: 3 × (24 − 2) = 66", "... = 174, capped at 100".
    const char *withinGrace; // "within {} s"
    const char *cappedAt;    // "capped at {}"
    const char *roundedTo;   // "rounded to {}"
    const char *notTimed, *outsideGate, *gateMissed;
    // Checkpoints.
    const char *answeredTruth; // "answered {}, truth {}"
    const char *answeredNotSeen, *noAnswer;
    // Photos.
    const char *photoTyped;      // "photo {} typed {} NM from its position"
    const char *photoNotTyped;   // "photo {} not typed"
    const char *photoNotInRoute; // "photo {} typed, not in the route"
    const char *typedNearest;    // "typed {} times: the nearest counts, at {}"
    const char *typedFirst;      // "typed {} times: the first counts, at {}"
    // Irregularities.
    const char *lowFlightRule;                // "low flight {}–{}"
    const char *externalViewFrom, *pauseFrom; // "external view from {}"
    const char *noExternalView, *noPause;
    // Turns.
    const char *turnRule;      // "turn {}–{}, {}°"
    const char *exemptAfterTp; // "exempt, within {} s after a TP"
    const char *capLeaves;     // "the turns' cap of {} leaves {}"
    // Landing.
    const char *landingRule;     // "landing {}"
    const char *pastLine;        // "{} m past the line"
    const char *shortOfLine;     // "{} m short of the line"
    const char *band;            // "band {} to {} m"
    const char *outsideBands;    // "outside the bands"
    const char *offAxis;         // "{} m from the axis, beyond {} m"
    const char *firstContactWas; // "first contact {}"
    const char *bounceWas;       // "bounce of {} m"
    const char *noLanding, *noMarker, *notScored;
    const char *unreadableNotScored; // "unreadable entry, not scored"
    const char *decided;             // "decided {} (automatic {}): {} - {}, {}"
    // The penalty table: each rule in words.
    const char *pGrace, *pPerSecond, *pGateMax, *pGateMissed, *pGateWidth, *pGateLine;
    const char *pCheckpointIncorrect, *pCheckpointNotSeen, *pVerdictRadius;
    const char *pPhotoNear, *pPhotoFar, *pPhotoIncorrect, *pPhotoNotTyped; // "photo within {} NM"
    const char *pLowFlight, *pExternalView, *pPause;
    const char *pTurn, *pTurnMax, *pTurnAfterTp; // "turn beyond {}° for more than {} s, each"
    const char *pBounce, *pHalfWidth, *pLandingOut, *pLandingNone, *pBand;
    const char *pMaxSpeed;
    // What the record cannot explain, one text per kind of anomaly; the two
    // that the document is of another rally or field say their value.
    const char *aSecondsNotRising, *aClockMismatch, *aLatchCleared, *aTooFast, *aLowFlightDigit,
        *aSecondsGap, *aSecondLanding;
    const char *aFarFromStart; // "the track never comes within {} NM of SP: ..."
    const char *aFarFromField; // "the touchdown is {} m from LDG: ..."
    // Then the values that disagree, by the anomaly's form (model.h).
    const char *dAfter;                         // "s={} after s={}"
    const char *dBefore;                        // "s={} before s={}"
    const char *dWithoutSeconds;                // "a point without s= (point {} of the track)"
    const char *dClock;                         // "t={} with s={}"
    const char *dExternalViewBack, *dPauseBack; // "pause digit back to 0 in code {}"
    const char *dTooFast;                       // "{} kt from s={}"
    const char *dLowFlightDigit;    // "low-flight digit {} at H={} ft, {} ft over ... {}"
    const char *dFeet, *dFeetRange; // "{} ft", "{} to {} ft"
    const char *dSecondMarker;
    const char *dPointAfterLanding, *dPointWithoutSecondsAfterLanding; // "... s={} ..."
    const char *dLandingAgain, *dLandingAgainWithoutSeconds;           // "... s={} ..."
    const char *dMore;                                                 // "{} more"
    const char *andMore;      // "… and {} more (PILOT.json lists them all)"
    const char *andMoreCodes; // the map's code key: "… and {} more"
    const char *roundedNote;  // how distances are rounded before they are scored
};

// The texts of language code ("fr" or "en"), or nullptr for another code.
const Texts *textsFor(const std::string &code);
const Texts &frenchTexts();
// The texts of PILOT.json's words and the console's.
const Texts &englishTexts();

const char *crossingText(const Texts &texts, Crossing crossing);
const char *answerText(const Texts &texts, Answer answer);
const char *truthText(const Texts &texts, Truth truth);
const char *touchdownText(const Texts &texts, Touchdown touchdown);
const char *anomalyText(const Texts &texts, AnomalyKind kind);

// text with each "{}" replaced by the next of values, in order.
std::string fill(const char *text, std::initializer_list<std::string> values);

} // namespace judge
