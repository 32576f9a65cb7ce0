// Every text navtrak-brief draws or writes for pilots, in one table per
// language: French, the plug-in's own language, by default, and English.
//
// A text with {name} in it is filled with fill(): the task's own values go
// where the language puts them.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace brief {

struct BriefTexts {
    const char *code;  // "fr", "en"
    char decimalPoint; // ',' or '.'
    const char *briefing;
    const char *page;      // "page 2 / 5"
    const char *continued; // a table carried over from the page before
    // Page 1: the course.
    const char *weather; // {from} {speed} {altitude}
    const char *keyGate, *keyLeg, *keyAirfield;
    const char *landingLine;
    const char *runwayAxis; // {axis}
    const char *noLandingLine;
    // The navigation log.
    const char *log;
    const char *from, *to, *trueCourse, *magneticCourse, *distance, *groundSpeed, *correction,
        *trueHeading, *magneticHeading, *airspeed, *legTime, *atGate;
    const char *start;         // the row of SP, before the first leg
    const char *logNote;       // {from} {speed}
    const char *variationNote; // {variation}
    const char *east, *west;
    const char *gates;
    const char *gate, *planned, *timed, *width, *crossed;
    const char *yes, *no;
    const char *gatesNote;
    // The photos.
    const char *enRoutePhotos, *checkpointPhotos;
    const char *photo; // "Photo {number}"
    const char *missing;
    const char *enRouteNote, *checkpointNote;
    const char *noPhotos;
    // The rules.
    const char *rules;
    const char *typingTitle, *typingPhoto, *typingVerdict; // {radius}
    const char *penaltiesTitle;
    const char *gateRule;                     // {grace} {perSecond} {most} {missed}
    const char *checkpointRule;               // {incorrect} {notSeen}
    const char *photoRule;                    // {near} {far} {farPoints} {incorrect} {notSeen}
    const char *lowFlightRule;                // {points}
    const char *externalViewRule, *pauseRule; // {points}
    const char *notPenalised;
    const char *turnRule; // {angle} {seconds} {points} {most} {after}
    const char *landingTitle;
    const char *landingRule; // {axis} {half} {out} {none} {bounce}
    const char *landingBands;
    const char *band; // {from} {to}
    const char *bandPoints;
    const char *landingNotScored;
    const char *points; // "{points} points"
    // The pilots' KML.
    const char *kmlDescription;
    const char *kmlGates, *kmlLegs, *kmlGateLine; // kmlGateLine: {gate}
    const char *kmlGateDescription;               // {planned} {width} {timed}
    const char *kmlTimed, *kmlNotTimed;
    const char *kmlRoute;
};

// The texts of language code ("fr" or "en"), or nullptr for another code.
const BriefTexts *briefTextsFor(const std::string &code);

// text with each {name} of values replaced by its value; an unknown name is
// left as it is.
std::string fill(const std::string &text,
                 const std::vector<std::pair<std::string, std::string>> &values);

} // namespace brief
