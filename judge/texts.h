// Every text navtrak-judge prints or draws, in one table per language:
// French, the plug-in's own language, by default, and English.
#pragma once

#include <string>

#include "model.h"

namespace judge {

struct Texts {
    const char *code; // "fr", "en"
    // The sheet's headings.
    const char *sheetTitle; // "Correction sheet"
    const char *pilot;
    const char *task;
    const char *total;
    const char *truncated; // followed by the last second recorded
    const char *lastSecond;
    const char *gates;
    const char *checkpoints;
    const char *photos;
    const char *irregularities;
    const char *turns;
    const char *landing;
    const char *landingBands;
    const char *map;
    const char *signature; // "Judge's signature"
    const char *ranking;   // the title of results.pdf
    // Column heads.
    const char *rank;
    const char *gate;
    const char *planned;
    const char *actual;
    const char *delta;
    const char *crossing;
    const char *points;
    const char *truth;
    const char *answer;
    const char *second;
    const char *number;
    const char *inRoute;
    const char *typed;
    const char *distanceNm;
    const char *from;
    const char *to;
    const char *first;
    const char *distanceM;
    const char *lateralM;
    const char *touchdown;
    const char *lowFlight;
    const char *externalView;
    const char *pause;
    const char *replaced;         // a verdict a later one replaced
    const char *noCheckpointNear; // a verdict beyond every checkpoint's radius
    const char *notScored;        // the landing without an LDG line
    const char *noMarker;         // landing segments, but no red first-contact marker
    const char *exempt;           // a turn soon after a TP crossing
    // "Turns capped at 1000 points (4400 before the cap)"
    const char *turnsCappedAt, *beforeCap;
    // How the distances are rounded before they are scored.
    const char *photosRounded, *landingRounded;
    const char *yes;
    const char *no;
    const char *none; // an empty table, an absent value
    // Values.
    const char *crossingIn, *crossingOutside, *crossingMissed;
    const char *answerCorrect, *answerIncorrect, *answerNotSeen, *answerNone;
    const char *touchdownFirstContact, *touchdownAfterBounce, *touchdownNone;
};

// The texts of language code ("fr" or "en"), or nullptr for another code.
const Texts *textsFor(const std::string &code);
const Texts &frenchTexts();

const char *crossingText(const Texts &texts, Crossing crossing);
const char *answerText(const Texts &texts, Answer answer);
const char *truthText(const Texts &texts, Truth truth);
const char *touchdownText(const Texts &texts, Touchdown touchdown);

} // namespace judge
