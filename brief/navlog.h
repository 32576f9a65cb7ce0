// The navigation log of the briefing: for each leg of the course, its true
// course, distance and planned ground speed, and the heading and true
// airspeed that make that ground speed good in the recorder's wind.
//
// Every distance, course and planned time comes from the judge's own course
// (judge/course.h), so that the log says what the correction will score.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "model.h"
#include "weather.h"

namespace brief {

// What flies a given course at a given ground speed through a wind.
struct WindSolution {
    double correction_deg = 0; // wind correction angle, positive to the right of the course
    double heading_deg = 0;    // true heading, in [0, 360)
    double airspeed_kt = 0;    // true airspeed
};

// The wind triangle solved for the air vector: the ground vector
// (groundSpeed_kt along course_deg) less the wind's. With the wind from
// angle a = from - course off the nose, the air vector's components along
// and to the right of the course are
//   along = groundSpeed + speed * cos a,  right = speed * sin a,
// so that airspeed = hypot(along, right) and the correction angle is
// atan2(right, along).
WindSolution solveWind(double course_deg, double groundSpeed_kt, const Wind &wind);

struct LogRow {
    std::string from{}, to{};
    double course_deg = 0; // true course at the leg's middle, in [0, 360)
    double distance_nm = 0;
    double groundSpeed_kt = 0; // planned
    // None when the leg has no planned ground speed (its gate is planned no
    // later than the one before).
    std::optional<WindSolution> wind{};
    double time_s = 0; // planned time of the leg
    int planned = 0;   // planned stopwatch second at `to`, as the judge rounds it
};

// One row per leg of course, in flying order.
std::vector<LogRow> navigationLog(const judge::Course &course, const Wind &wind);

// A true direction as magnetic, with the variation east positive, in [0, 360).
double magnetic(double true_deg, double variation_deg);

// A direction as pilots write it, in whole degrees from 001 to 360: "087",
// "360" for north.
std::string degrees(double deg);

// A distance in nautical miles as the judge prints it, to 0.01, with the
// decimal point of the language.
std::string nauticalMiles(double nm, char decimalPoint = '.');

// A stopwatch time as H:MM:SS, or a leg's time as M:SS when short is set
// and it is under an hour.
std::string stopwatch(int seconds, bool shortForm = false);

} // namespace brief
