/*
 * Computes the rows of the navigation log and turns its numbers into text. For each leg,
 * navigationLog takes the course at the middle of the geodesic and solves the wind triangle on
 * that course. The text functions keep no state and also serve the KML.
 */
#include "navlog.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <numbers>

#include <GeographicLib/Geodesic.hpp>

#include "explain.h"
#include "units.h"

namespace brief {

namespace {

constexpr double kRadians = std::numbers::pi / 180;

// fmod keeps the sign of its argument, hence the added turn: -10 gives 350, and 370 gives 10.
double normalized(double deg) {
    const double d = std::fmod(deg, 360.0);
    return d < 0 ? d + 360 : d;
}

// The azimuth of the leg's geodesic halfway along it. A leg of tens of
// miles turns by a fraction of a degree between its ends; its middle is the
// course a pilot holds over the whole leg.
double middleCourse(const judge::GeoPoint &from, const judge::CourseLeg &leg) {
    // Direct wants metres, so the miles are converted and halved; it overwrites azimuth with the
    // direction at the point reached.
    double lat = 0, lon = 0, azimuth = leg.course_deg;
    GeographicLib::Geodesic::WGS84().Direct(from.lat, from.lon, leg.course_deg,
                                            leg.distance_nm * judge::kMetresPerNm / 2, lat, lon,
                                            azimuth);
    return normalized(azimuth);
}

} // namespace

// Course 090 at 80 kt with 20 kt from 180: along is 80 and right is 20, so the correction is 14
// degrees, the heading 104 and the airspeed 82.5 kt.
WindSolution solveWind(double course_deg, double groundSpeed_kt, const Wind &wind) {
    const double off = (wind.from_deg - course_deg) * kRadians;
    const double along = groundSpeed_kt + wind.speed_kt * std::cos(off);
    const double right = wind.speed_kt * std::sin(off);
    WindSolution s;
    s.correction_deg = std::atan2(right, along) / kRadians;
    s.heading_deg = normalized(course_deg + s.correction_deg);
    s.airspeed_kt = std::hypot(along, right);
    return s;
}

std::vector<LogRow> navigationLog(const judge::Course &course, const Wind &wind) {
    std::vector<LogRow> rows;
    for (const judge::CourseLeg &leg : course.legs) {
        // A leg runs to the next gate in the list, so leg.from must never be the last index.
        const judge::CourseGate &from = course.gates[leg.from], &to = course.gates[leg.from + 1];
        LogRow row;
        row.from = from.name;
        row.to = to.name;
        row.course_deg = middleCourse(from.position, leg);
        row.distance_nm = leg.distance_nm;
        row.groundSpeed_kt = leg.groundSpeed_kt;
        if (leg.groundSpeed_kt > 0)
            row.wind = solveWind(row.course_deg, leg.groundSpeed_kt, wind);
        row.time_s = leg.time_s;
        row.planned = judge::roundedSecond(to.planned);
        rows.push_back(row);
    }
    return rows;
}

// True 002 with 5 east gives -3, so 357.
double magnetic(double true_deg, double variation_deg) {
    return normalized(true_deg - variation_deg);
}

std::string degrees(double deg) {
    if (!std::isfinite(deg))
        return "-";
    // Rounding can give either end of the circle: 0.2 becomes 0 and 359.7 becomes 360, and both
    // are written 360.
    long whole = std::lround(normalized(deg));
    if (whole == 0 || whole == 360)
        whole = 360;
    char text[16];
    std::snprintf(text, sizeof text, "%03ld", whole);
    return text;
}

std::string nauticalMiles(double nm, char decimalPoint) {
    return judge::decimalText(
        judge::roundHalfAway(std::clamp(nm, -judge::kFar, judge::kFar), judge::kNmDecimals),
        judge::kNmDecimals, decimalPoint);
}

std::string stopwatch(int seconds, bool shortForm) {
    char text[32];
    // Widened before the absolute value, so the lowest int has one too. 125 gives 2:05 in the
    // short form and 0:02:05 in the long.
    const long long s = std::llabs(static_cast<long long>(seconds));
    const char *sign = seconds < 0 ? "-" : "";
    if (shortForm && s < 3600)
        std::snprintf(text, sizeof text, "%s%lld:%02lld", sign, s / 60, s % 60);
    else
        std::snprintf(text, sizeof text, "%s%lld:%02lld:%02lld", sign, s / 3600, s / 60 % 60,
                      s % 60);
    return text;
}

} // namespace brief
