/*
 * Resolves a task and a route into a Course in passes that build on each other. The legs come
 * first, each from the inverse geodesic between two neighbouring gates; the gates follow and take
 * their planned times and directions from those legs. Then each gate gets its reach and each leg
 * its planned time, and the landing line comes last if the route has one.
 */
#include "course.h"

#include <algorithm>
#include <cmath>

#include <GeographicLib/Geodesic.hpp>

#include "names.h"
#include "units.h"

namespace judge {

namespace {

using GeographicLib::Geodesic;

const Geodesic &earth() { return Geodesic::WGS84(); }

// Only the settings' name is folded, so gate must already be in folded form to match. The first
// match wins, and nullptr means the task's defaults hold.
const GateSettings *ownSettings(const Task &task, const std::string &gate) {
    for (const GateSettings &settings : task.gates)
        if (folded(settings.name) == gate)
            return &settings;
    return nullptr;
}

GeoPoint destination(const GeoPoint &from, double azimuth, double metres) {
    GeoPoint to;
    earth().Direct(from.lat, from.lon, azimuth, metres, to.lat, to.lon);
    return to;
}

// The azimuth halfway from a to b the short way round, in (-180, 180].
double meanHeading(double a, double b) {
    // From 350 to 10 the difference of -340 becomes 20; half of it added to 350 gives 360, which
    // comes out as 0, where a plain mean would say 180.
    return std::remainder(a + std::remainder(b - a, 360.0) / 2, 360.0);
}

} // namespace

Course resolveCourse(const Task &task, const Route &route) {
    Course course;
    course.geometry = task.gateLine;
    const std::vector<RouteGate> &gates = route.gates;
    for (std::size_t i = 0; i + 1 < gates.size(); ++i) {
        CourseLeg leg;
        leg.from = i;
        double metres = 0;
        // The azimuth changes along a geodesic, so the heading on arrival is kept apart from the
        // course at departure.
        earth().Inverse(gates[i].position.lat, gates[i].position.lon, gates[i + 1].position.lat,
                        gates[i + 1].position.lon, metres, leg.course_deg, leg.inbound_deg);
        leg.distance_nm = metres / kMetresPerNm;
        course.legs.push_back(leg);
    }

    const double metresPerSecond = task.speed_kt * kMetresPerNm / 3600;
    double planned = task.sp_time;
    for (std::size_t i = 0; i < gates.size(); ++i) {
        const GateSettings *own = ownSettings(task, gates[i].name);
        // The metres cancel out: 6 NM at 90 kt adds 240 s.
        if (i > 0)
            planned += course.legs[i - 1].distance_nm * kMetresPerNm / metresPerSecond;
        if (own && own->time)
            planned = *own->time;
        CourseGate gate;
        gate.name = gates[i].name;
        gate.position = gates[i].position;
        gate.planned = planned;
        gate.timed = !(own && own->timed) || *own->timed;
        gate.width_nm = own && own->width_nm ? *own->width_nm : task.width_nm;
        if (i == 0)
            gate.direction_deg = course.legs.empty() ? 0 : course.legs[0].course_deg;
        else if (i + 1 == gates.size() || task.gateLine == GateGeometry::Inbound)
            gate.direction_deg = course.legs[i - 1].inbound_deg;
        else
            gate.direction_deg =
                meanHeading(course.legs[i - 1].inbound_deg, course.legs[i].course_deg);
        // The remainder takes the short way round: in on 350 and out on 20 is a turn of 30, not
        // 330.
        if (i > 0 && i + 1 < gates.size())
            gate.turn_deg = std::fabs(
                std::remainder(course.legs[i].course_deg - course.legs[i - 1].inbound_deg, 360.0));
        const double half = gate.width_nm * kMetresPerNm / 2;
        gate.lineEnds[0] = destination(gate.position, gate.direction_deg - 90, half);
        gate.lineEnds[1] = destination(gate.position, gate.direction_deg + 90, half);
        course.gates.push_back(gate);
    }
    for (std::size_t i = 0; i < course.gates.size(); ++i) {
        double shorter = kFar;
        if (i > 0)
            shorter = std::min(shorter, course.legs[i - 1].distance_nm);
        if (i < course.legs.size())
            shorter = std::min(shorter, course.legs[i].distance_nm);
        // Half the shorter neighbouring leg, but at least half the gate's width: legs of 6 and 4
        // NM give 2 NM.
        course.gates[i].reach_nm = std::max(course.gates[i].width_nm, shorter) / 2;
    }
    for (CourseLeg &leg : course.legs) {
        leg.time_s = course.gates[leg.from + 1].planned - course.gates[leg.from].planned;
        // Gates with times of their own can leave a leg no time or a negative one; its speed is
        // then 0.
        leg.groundSpeed_kt = leg.time_s > 0 ? leg.distance_nm * 3600 / leg.time_s : 0;
    }

    if (route.landing) {
        LandingGeometry landing;
        landing.line = *route.landing;
        double length = 0, ab = 0, ba = 0;
        earth().Inverse(landing.line.a.lat, landing.line.a.lon, landing.line.b.lat,
                        landing.line.b.lon, length, ab, ba);
        double atMiddle = 0;
        earth().Direct(landing.line.a.lat, landing.line.a.lon, ab, length / 2, landing.middle.lat,
                       landing.middle.lon, atMiddle);
        // The axis points to the right of the direction from a to b, so swapping the ends reverses
        // it.
        landing.axis_deg = std::remainder(atMiddle + 90, 360.0);
        // The axis drawn as far each way as the line is wide, at least 100 m.
        const double reach = std::max(length, 100.0);
        landing.axisEnds[0] = destination(landing.middle, landing.axis_deg, reach);
        landing.axisEnds[1] = destination(landing.middle, landing.axis_deg + 180, reach);
        course.landing = landing;
    }
    return course;
}

} // namespace judge
