// The course the judge's flown tests give navtrak-fly: a field at 45 N 5 E,
// the takeoff roll (300 m to 60 kt) and the climb (1 km at 100 kt) due east,
// which end at stopwatch time kCruiseStart, then a cruise due east at
// 100 kt: at stopwatch time t the aircraft is east(t) metres east of the
// field. navtrak-fly flies on a sphere of 6371 km around the field, east and
// north in metres; lonOf and latOf turn those metres into the degrees a
// route or a flight script writes.
#pragma once

#include <cmath>
#include <numbers>
#include <sstream>
#include <string>

namespace judge_test::flown {

inline constexpr double kPi = std::numbers::pi;
inline constexpr double kFieldLat = 45.0, kFieldLon = 5.0;
inline constexpr double kMetresPerDegree = 6371000.0 * kPi / 180;
inline constexpr double kKt = 1852.0 / 3600;
inline constexpr double kCruiseSpeed = 100 * kKt; // m/s
// Stopwatch at the start of the cruise: 2 s on the runway, the roll, the climb.
inline constexpr double kCruiseStart = 2 + 2 * 300 / (60 * kKt) + 1000 / kCruiseSpeed;
inline constexpr double kCruiseEast = 1300;

inline double east(double t) { return kCruiseEast + kCruiseSpeed * (t - kCruiseStart); }

// A number to ten digits, as the routes and scripts of the tests write it.
inline std::string tenDigits(double value) {
    std::ostringstream out;
    out.precision(10);
    out << value;
    return out.str();
}

inline std::string lonOf(double eastM) {
    return tenDigits(kFieldLon + eastM / (kMetresPerDegree * std::cos(kFieldLat * kPi / 180)));
}

inline std::string latOf(double northM) { return tenDigits(kFieldLat + northM / kMetresPerDegree); }

} // namespace judge_test::flown
