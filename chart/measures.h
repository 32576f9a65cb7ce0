// The lengths the maps and every page drawn over them measure with, named
// once: the judge's and the briefing's distances use these too.
#pragma once

#include <numbers>

namespace chart {

// Metres in a degree along the equator of WGS 84: the scale of the flat
// projection of the maps, and of every nearby offset the judge's sheets
// work out in degrees.
inline constexpr double kMetresPerDegree = 6378137.0 * std::numbers::pi / 180.0;

// Metres in an international nautical mile, the unit of air navigation.
inline constexpr double kMetresPerNm = 1852.0;

} // namespace chart
