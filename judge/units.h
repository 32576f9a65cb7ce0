// The judge's units, limits and the precisions it rounds to, named once.
#pragma once

#include <algorithm>
#include <cmath>

#include "measures.h"

namespace judge {

using chart::kMetresPerNm;

// Distances are scored as they are printed: nautical miles to 0.01, metres
// to 0.1. The sheet, PILOT.json and the scorer all round with roundHalfAway
// at these precisions, so that the figure a judge reads is the one the
// points come from.
inline constexpr int kNmDecimals = 2;
inline constexpr int kMetreDecimals = 1;

// Halves away from zero, at `decimals` places.
inline double roundHalfAway(double value, int decimals = 0) {
    const double scale = std::pow(10.0, decimals);
    return std::round(value * scale) / scale;
}

// Times and sums are kept within a billion, far beyond any flight, so that
// no input can overflow them.
inline constexpr double kFar = 1e9;
inline constexpr int kFarPoints = 1'000'000'000;

// A stopwatch time as the whole second it is scored and printed at: halves
// away from zero, within a billion, 0 for NaN. The planned times of the
// correction and of the pilots' briefing are both this of the course's.
inline int roundedSecond(double time) {
    return std::isnan(time) ? 0 : static_cast<int>(std::lround(std::clamp(time, -kFar, kFar)));
}

// The most points one penalty of a task, or one decision, can give.
inline constexpr int kMaxPoints = 1'000'000;

// The photo numbers a route can hold: two digits, the checkpoint verdicts
// (12, 13, 14) below them. A number with a 0 cannot be typed (the 0 ends
// the entry), so 20, 30 ... 90 lie in the range but are refused too.
inline constexpr int kFirstPhoto = 15;
inline constexpr int kLastPhoto = 99;

} // namespace judge
