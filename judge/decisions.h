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
// A later decision on the same line of the same pilot replaces an earlier
// one. A decision names its line as the sheet does (see Decision in
// model.h).
#pragma once

#include <string>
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

// Applies to result the decisions that name its pilot, in order, the last
// on each line counting, and recomputes its subtotals and total. False with
// "PATH:LINE: ..." (the decision's own line, PATH being source) in *error
// when a decision names a line this result does not have; result is then
// unchanged.
bool applyDecisions(PilotResult *result, const std::vector<Decision> &decisions,
                    const std::string &source, std::string *error);

// The subtotals and total of result from its lines' points.
void addUp(PilotResult *result);

} // namespace judge
