// The pilot a document belongs to, as the name of their files in the
// correction folder (PILOT.json, PILOT.pdf) and of their line in the
// ranking.
#pragma once

#include <optional>
#include <string>

namespace judge {

// The pilot of a document: its file name without ".kml", or its folder's
// name when that is "RallyeAerien", cleaned to be a file name (no '/', '\',
// "..", or control characters; valid UTF-8). nullopt when nothing is left.
std::optional<std::string> pilotName(const std::string &documentPath);

// The name the ranking's own files take (results.csv, .pdf, .xlsx): no
// pilot may have it.
inline constexpr const char *kRankingName = "results";

} // namespace judge
