// Gate crossings where the search's shortcuts are closest to their limits:
// the side of the line a point lies on is first told by a great circle,
// which parts from the gate's line by a fraction of the distance (most on
// the equator, at 45 degrees to the meridians) and, at the gate itself, by
// rounding. Each case is laid out in the gate's own gnomonic plane, so
// that what it expects is what the plane says, and flown over the gates of
// every quarter of the compass, at the equator, beside a pole, on a pole
// and across the antimeridian.
#include <cmath>
#include <string>
#include <vector>

#include <GeographicLib/Geodesic.hpp>
#include <GeographicLib/Gnomonic.hpp>
#include <gtest/gtest.h>

#include "course.h"
#include "score.h"

namespace {

using namespace judge;

constexpr double kNmM = 1852;

struct Place {
    const char *name;
    double lat, lon;
};

const Place kPlaces[] = {
    {"45 N 5 E", 45, 5},
    {"the equator", 0, 10},
    {"beside the north pole", 89.97, 30},
    {"on the south pole", -90, 0},
    {"the antimeridian", -30, 179.99},
};

// SP at `sp`, TP1 and FP on the geodesic leaving it at `azimuth`, 7500 m
// apart: SP's line is crossed in the direction `azimuth`.
Route lineOfGates(const GeoPoint &sp, double azimuth) {
    Route r;
    r.path = "route.kml";
    double lat = 0, lon = 0, az = 0;
    const auto &earth = GeographicLib::Geodesic::WGS84();
    r.gates.push_back({"SP", sp, 1});
    earth.Direct(sp.lat, sp.lon, azimuth, 7500, lat, lon, az);
    r.gates.push_back({"TP1", {lat, lon}, 2});
    earth.Direct(sp.lat, sp.lon, azimuth, 15000, lat, lon, az);
    r.gates.push_back({"FP", {lat, lon}, 3});
    return r;
}

Task task() {
    Task t;
    t.path = "task.toml";
    t.speed_kt = 97;
    t.sp_time = 100;
    return t;
}

// SP's plane: `along` metres along its line (to the right of the crossing
// direction), `ahead` metres past it.
struct GatePlane {
    GatePlane(const GeoPoint &centre, double azimuthDeg)
        : gate(centre), projection(GeographicLib::Geodesic::WGS84()) {
        const double r = azimuthDeg * M_PI / 180;
        legX = std::sin(r);
        legY = std::cos(r);
    }
    navtrak::TrackPoint point(double along, double ahead, int second) const {
        navtrak::TrackPoint t;
        projection.Reverse(gate.lat, gate.lon, ahead * legX + along * legY,
                           ahead * legY - along * legX, t.lat, t.lon);
        t.seconds = second;
        t.code = "0000";
        t.time = std::to_string(second / 3600 % 60) + ":" + std::to_string(second / 60 % 60) + ":" +
                 std::to_string(second % 60);
        return t;
    }
    GeoPoint gate;
    GeographicLib::Gnomonic projection;
    double legX = 0, legY = 1;
};

struct Expected {
    Crossing crossing;
    std::optional<int> actual;
};

// Points (along, ahead) one a second from second 100.
navtrak::Document flown(const GatePlane &plane, const std::vector<std::pair<double, double>> &at) {
    navtrak::Document doc;
    int s = 100;
    for (const auto &[along, ahead] : at)
        doc.track.push_back(plane.point(along, ahead, s++));
    doc.lastSecond = s - 1;
    return doc;
}

// A straight run of `n` points from (along, ahead), `step` metres a second
// at `angleDeg` to the line (90: straight ahead).
std::vector<std::pair<double, double>> run(double along, double ahead, double angleDeg, int n,
                                           double step = 50) {
    std::vector<std::pair<double, double>> at;
    const double a = angleDeg * M_PI / 180;
    for (int k = 0; k < n; ++k)
        at.push_back({along + k * step * std::cos(a), ahead + k * step * std::sin(a)});
    return at;
}

} // namespace

TEST(GateCrossingEdges, EveryPlaceAndDirection) {
    const double half = 0.5 * kNmM; // the default gate of 1 NM
    for (const Place &place : kPlaces) {
        for (const double azimuth : {0.0, 45.0, 90.0, 135.0, 180.0, 225.0, 270.0, 315.0}) {
            const GeoPoint sp{place.lat, place.lon};
            const Route r = lineOfGates(sp, azimuth);
            const Course course = resolveCourse(task(), r);
            const GatePlane plane(sp, course.gates[0].direction_deg);
            // A point just behind the line, 26 m from the gate and its
            // next at 2.6 cm past it: the great circle tells them apart
            // by less than the distance between them.
            const double grazing = 0.2; // degrees to the line
            const struct {
                const char *name;
                std::vector<std::pair<double, double>> at;
                Expected expected;
            } cases[] = {
                {"straight through", run(0, -500, 90, 30), {Crossing::In, 110}},
                {"against the gate", run(0, 500, -90, 30), {Crossing::Missed, {}}},
                {"inside its right end", run(half - 1, -500, 90, 30), {Crossing::In, 110}},
                {"outside its right end", run(half + 1, -500, 90, 30), {Crossing::Outside, 110}},
                {"inside its left end", run(-half + 1, -500, 90, 30), {Crossing::In, 110}},
                {"outside its left end", run(-half - 1, -500, 90, 30), {Crossing::Outside, 110}},
                // Along the line at 0.2 degrees, crossing it 800 m from the
                // gate after 5.73 s, on either side and either way.
                {"grazing, right", run(800 - 286.5, -1, grazing, 12), {Crossing::In, 106}},
                {"grazing, left", run(-800 + 286.5, -1, 180 - grazing, 12), {Crossing::In, 106}},
                {"grazing at the end, right",
                 run(half - 3 - 286.5, -1, grazing, 12),
                 {Crossing::In, 106}},
                {"grazing past the end, right",
                 run(half + 3 - 286.5, -1, grazing, 12),
                 {Crossing::Outside, 106}},
                {"grazing at the end, left",
                 run(-half + 3 + 286.5, -1, 180 - grazing, 12),
                 {Crossing::In, 106}},
                // Along the line, just behind it: never across.
                {"along it, behind", run(-700, -0.05, 0, 30), {Crossing::Missed, {}}},
                {"along it, past", run(-700, 0.05, 0, 30), {Crossing::Missed, {}}},
            };
            for (const auto &c : cases) {
                const PilotResult result = score(task(), r, course, flown(plane, c.at), "p");
                const std::string what = std::string(place.name) + ", " +
                                         std::to_string(int(azimuth)) + " degrees: " + c.name;
                EXPECT_EQ(result.gates[0].crossing, c.expected.crossing) << what;
                EXPECT_EQ(result.gates[0].actual, c.expected.actual) << what;
            }
        }
    }
}

TEST(GateCrossingEdges, APointOnTheGateItself) {
    // A point at the gate's very position: a segment that ends there has
    // crossed, inside; one that starts there has not (it starts on the
    // line, not behind it).
    for (const Place &place : kPlaces) {
        for (const double azimuth : {0.0, 30.0, 90.0, 150.0, 200.0, 315.0}) {
            const GeoPoint sp{place.lat, place.lon};
            const Route r = lineOfGates(sp, azimuth);
            const Course course = resolveCourse(task(), r);
            const GatePlane plane(sp, course.gates[0].direction_deg);
            const std::string what =
                std::string(place.name) + ", " + std::to_string(int(azimuth)) + " degrees";

            navtrak::Document ending = flown(plane, run(0, -500, 90, 10));
            navtrak::TrackPoint on = ending.track.back();
            on.lat = sp.lat;
            on.lon = sp.lon;
            on.seconds = 110;
            on.time = "0:1:50";
            ending.track.push_back(on);
            for (const auto &p : flown(plane, run(0, 50, 90, 10)).track) {
                navtrak::TrackPoint q = p;
                q.seconds += 11;
                q.time = std::to_string(q.seconds / 3600 % 60) + ":" +
                         std::to_string(q.seconds / 60 % 60) + ":" + std::to_string(q.seconds % 60);
                ending.track.push_back(q);
            }
            ending.lastSecond = ending.track.back().seconds;
            const PilotResult ended = score(task(), r, course, ending, "p");
            EXPECT_EQ(ended.gates[0].crossing, Crossing::In) << what;
            EXPECT_EQ(ended.gates[0].actual, 110) << what;

            navtrak::Document starting = flown(plane, run(0, 0, 90, 20));
            starting.track.front().lat = sp.lat;
            starting.track.front().lon = sp.lon;
            const PilotResult started = score(task(), r, course, starting, "p");
            EXPECT_EQ(started.gates[0].crossing, Crossing::Missed) << what;
        }
    }
}
