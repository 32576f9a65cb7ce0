// The judge's units and the precisions it rounds to, named once.
#pragma once

namespace judge {

inline constexpr double kMetresPerNm = 1852.0;

// Distances are scored as they are printed: nautical miles to 0.01, metres
// to 0.1.
inline constexpr int kNmDecimals = 2;
inline constexpr int kMetreDecimals = 1;

// Times and sums are kept within a billion, far beyond any flight, so that
// no input can overflow them.
inline constexpr double kFar = 1e9;

} // namespace judge
