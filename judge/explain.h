// Every line of a pilot's correction with its rule and its numbers, in the
// sheets' language: "+24 s: 3 × (24 − 2) = 66", "outside the gate: 100",
// "landing 8.0 m past the line, band 6 to 11 m: 20". The correction sheet
// prints them beside the points, and the portal's pages can show the same.
//
// Each line also has the name a judge's decision gives it ("gate TP2",
// "photo 35", "turn 2": see Decision in model.h), so that the sheet, the
// JSON and a decisions file name the same line the same way.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "model.h"
#include "texts.h"

namespace judge {

// What a line is, for the sheet to group them and colour them.
enum class LineKind {
    Gate,
    Checkpoint,
    Photo,
    LowFlight,
    ExternalView,
    Pause,
    Turn,
    Landing,
    Unreadable,
    Other,
};

// One scored line of a pilot's correction.
struct Line {
    LineKind kind = LineKind::Other;
    std::string name{}; // as a decision names it: "gate TP2", "low_flight 1", "other"
    int points = 0;     // the points it counts for, decided ones when decided
    std::string rule{}; // the rule with its numbers, as the rules gave the points
    const Decided *decided = nullptr;
};

// Every line of result in the sheet's order: the gates, the checkpoints,
// the photos (route photos, then numbers not in the route), the low
// flights, the external view and the pause, the turns, the landing, the
// unreadable entries, and the judge's other lines. The pointers point into
// result.
std::vector<Line> lines(const PilotResult &result, const Task &task, const Texts &texts);

// The decided lines alone, with their names, in the same order.
std::vector<Line> decidedLines(const PilotResult &result);

// The rule of each kind of line, one entry per line of the penalty table
// the sheet prints: what the task's penalties were, in words, with their
// values.
struct PenaltyRow {
    std::string rule, value;
};
std::vector<PenaltyRow> penaltyTable(const Task &task, const Texts &texts);

// What an anomaly's values say, in the language of texts, from its form
// and values ("s=306 after s=310"); an anomaly whose values its form does
// not find (one read from an earlier PILOT.json) says its detail.
std::string anomalyDetail(const Texts &texts, const Anomaly &anomaly);
// The whole line of an anomaly on a sheet: what its kind means, and its
// values ("s= does not rise: ... (s=306 after s=310)").
std::string anomalyLine(const Texts &texts, const Anomaly &anomaly);

// A number as the sheets print it: a decimal comma in French, and the
// minus sign (U+2212) of the rules' arithmetic, never "-0".
std::string decimalText(double value, int decimals, const Texts &texts);
// The same with its decimal point, for the texts of other tools.
std::string decimalText(double value, int decimals, char decimalPoint);
// value to at most `decimals` places, without trailing zeros: "2", "2,5",
// "−0,25".
std::string shortText(double value, char decimalPoint, int decimals = 2);
// The same with "+" before a number above zero as printed: an offset
// from a plan or a line, "+5", "−1", "0", "+8,0".
std::string signedText(double value, int decimals, const Texts &texts);
// Points as the sheets print them: a bonus with the minus sign, "−20".
std::string pointsText(int points, const Texts &texts);
// A stopwatch time as H:MM:SS.
std::string clockText(int seconds);

} // namespace judge
