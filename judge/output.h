// What navtrak-judge writes beside the sheets: PILOT.json, results.csv, and
// the pilots' names that become file names.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "model.h"

namespace judge {

// PILOT.json: the keys in their fixed order, null where a value does not
// exist, times as whole seconds, nautical miles to 0.01 and metres to 0.1.
std::string pilotJson(const PilotResult &result);

// The ranking, lowest total first; equal totals share a rank and are listed
// by pilot.
std::vector<RankRow> rank(const std::vector<PilotResult> &results);
std::vector<RankRow> rank(std::vector<RankRow> rows);

// results.csv: a header line, then one line per row.
std::string resultsCsv(const std::vector<RankRow> &rows);

// The pilot of a document: its file name without ".kml", or its folder's
// name when that is "RallyeAerien", cleaned to be a file name (no '/', '\',
// "..", or control characters; valid UTF-8). nullopt when nothing is left.
std::optional<std::string> pilotName(const std::string &documentPath);

} // namespace judge
