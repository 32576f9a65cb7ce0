// A judge's decisions: the --decisions file of navtrak-judge, and the same
// decisions as the portal stores them, applied to a scored pilot.
//
// The file is TOML, one [[decision]] table per decision:
//
//   [[decision]]
//   pilot = "dupont"
//   line = "photo 35"
//   points = 0
//   reason = "photo 35 seen on the video; the entry was typed late"
//   judge = "M. Martin"
//   date = 2026-07-14T16:20:00Z   # or "2026-07-14"
//
// Every key is required; date is a TOML date or date-time, or text that
// begins with one (year first). A later decision on the same line of the
// same pilot replaces an earlier one. A decision names its line as the
// sheet does (see Decision in model.h); "other" is the same line as
// "other 1", and "other 2", "other 3" ... add more free lines. Only an
// "other" line takes negative points (a bonus).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model.h"

namespace judge {

// Largest decisions file read.
inline constexpr std::size_t kMaxDecisionsBytes = 4u << 20;

// Reads the decisions at path, in the order written. False with
// "PATH:LINE: what is wrong" in *error for a file that is not TOML, an
// unknown key, a missing or mistyped one, or a line that names no line a
// pilot can have.
bool readDecisions(const std::string &path, std::vector<Decision> *decisions, std::string *error);
bool parseDecisions(const std::string &path, const std::string &bytes,
                    std::vector<Decision> *decisions, std::string *error);

// A line as written by a judge ("Gate tp2", "other") in the form results
// name it ("gate TP2", "other 1"), or nullopt when it names no line a pilot
// can have. Decision::line always holds this form.
std::optional<std::string> canonicalLine(std::string_view written);

// False with "SOURCE:LINE: pilot NAME is not judged in this run" for the
// first decision that names none of pilots.
bool checkDecisionPilots(const std::vector<Decision> &decisions,
                         const std::vector<std::string> &pilots, const std::string &source,
                         std::string *error);

// Applies to result the decisions that name its pilot, in order, the last
// on each line counting, and recomputes its subtotals and total. Each
// decided line's points become the judge's, and its decided field keeps
// the rules' points beside them (applying decisions to a result already
// decided keeps the rules' points, not the earlier decision's). An "other"
// line is added to result->others. The turns' cap is not applied again: a
// decided turn has the points the judge gives it. False with
// "PATH:LINE: ..." (the decision's own line, PATH being source) in *error
// when a decision names a line this result does not have; result is then
// unchanged.
bool applyDecisions(PilotResult *result, const std::vector<Decision> &decisions,
                    const std::string &source, std::string *error);

// The subtotals and total of result from its lines' points.
void addUp(PilotResult *result);

// A line of a scored result that a decision can name.
struct DecidableLine {
    std::string line{}; // as a decision names it: "gate TP2", "photo 35", "other 1"
    int points = 0;     // as it stands, decided or not
    std::optional<Decided> decided{};
};

// Every line of result a decision can name, in the order of the sheet:
// gates, checkpoints, photos, low flights, external view, pause, turns,
// landing, unreadable entries, then the free lines already decided. A new
// free line is the next "other N".
std::vector<DecidableLine> decidableLines(const PilotResult &result);

// The decisions as a --decisions file that parseDecisions reads back to the
// same decisions: each text escaped as TOML wants it, the date written as
// given (a date-time such as 2026-07-14T16:20:00Z, or a date).
std::string decisionsToml(const std::vector<Decision> &decisions);

} // namespace judge
