// The gates as they are laid and searched, through score(): turning
// routes flown over and off their turning points, crossings oblique or
// near a gate's end, the extended line crossed before the gate, missed
// gates and where the next search starts, each gate's own settings, and
// the stretch of low flight and turns that the crossings bound.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "course.h"
#include "frame.h"
#include "score.h"

namespace {

using namespace judge;
using namespace judge::frame;

// 50 m a second: 97.19 kt.
constexpr double kSpeedKt = 50 * 3600 / kNm;

Task task(GateGeometry geometry = GateGeometry::Bisector) {
    Task t;
    t.path = "task.toml";
    t.speed_kt = kSpeedKt;
    t.sp_time = 100;
    t.gateLine = geometry;
    return t;
}

Route route(const std::vector<std::pair<double, double>> &gates) {
    Route r;
    r.path = "route.kml";
    for (std::size_t i = 0; i < gates.size(); ++i) {
        const std::string name = i == 0                  ? "SP"
                                 : i + 1 == gates.size() ? "FP"
                                                         : "TP" + std::to_string(i);
        r.gates.push_back({name, at(gates[i].first, gates[i].second), static_cast<int>(i + 1)});
    }
    return r;
}

// SP at 0, TP1 7500 m east, FP 7500 m from TP1 after a turn of `turn`
// degrees to the left (north is 90).
std::pair<double, double> afterTurn(double turn) {
    const double heading = (90 - turn) * M_PI / 180;
    return {7500 + 7500 * std::sin(heading), 7500 * std::cos(heading)};
}

TEST(TurningRoutes, GatesAtTheTurnFlownOverAndOff) {
    const struct {
        const char *name;
        double turn;           // degrees
        GateGeometry geometry; // of TP1
        double startEast;      // the flight starts there at second 90
        double cut;            // metres: turns towards FP that far before TP1, 0 flies over it
        Crossing crossing;     // of TP1
        int actual;            // -1 when missed
        std::size_t turns;
    } cases[] = {
        // Over the TP: in, at the moment of passing it (second 250.2 when
        // the flight starts 510 m before SP).
        {"90, over", 90, GateGeometry::Bisector, -510, 0, Crossing::In, 250, 0},
        {"150, over", 150, GateGeometry::Bisector, -510, 0, Crossing::In, 250, 0},
        {"150, over, at a second", 150, GateGeometry::Bisector, -500, 0, Crossing::In, 250, 0},
        // Square to the inbound leg, the samples either side of the TP cut
        // its corner and never reach the line: missed, and the rest of the
        // flight is a turn off the leg SP-TP1.
        {"150, over, inbound", 150, GateGeometry::Inbound, -510, 0, Crossing::Missed, -1, 1},
        // Cutting the corner 1100 m before TP1: the bisector is crossed
        // 778 m from TP1, inside its half-width of 926 m.
        // (at 243.6 s: 6900 m, then 778 m, at 50 m a second)
        {"90, cut", 90, GateGeometry::Bisector, -500, 1100, Crossing::In, 244, 0},
        // 1400 m before: 990 m off the bisector, at 241.8 s.
        {"90, cut more", 90, GateGeometry::Bisector, -500, 1400, Crossing::Outside, 242, 0},
    };
    for (const auto &c : cases) {
        const auto fp = afterTurn(c.turn);
        std::vector<std::pair<double, double>> path = {{c.startEast, 0}};
        if (c.cut > 0) {
            // Straight from the cut to the point of the outbound leg as far
            // past TP1.
            const double heading = (90 - c.turn) * M_PI / 180;
            path.push_back({7500 - c.cut, 0});
            path.push_back({7500 + c.cut * std::sin(heading), c.cut * std::cos(heading)});
        } else {
            path.push_back({7500, 0});
        }
        // On past FP along the outbound leg.
        const double heading = (90 - c.turn) * M_PI / 180;
        path.push_back({fp.first + 1000 * std::sin(heading), fp.second + 1000 * std::cos(heading)});
        const PilotResult r =
            score(task(c.geometry), route({{0, 0}, {7500, 0}, fp}), flyPath(path, 90), "p");
        ASSERT_EQ(r.gates.size(), 3u);
        EXPECT_EQ(r.gates[0].crossing, Crossing::In) << c.name;
        EXPECT_EQ(r.gates[1].crossing, c.crossing) << c.name;
        EXPECT_EQ(r.gates[1].actual.value_or(-1), c.actual) << c.name;
        EXPECT_EQ(r.gates[2].crossing, Crossing::In) << c.name;
        EXPECT_EQ(r.turns.size(), c.turns) << c.name;
        if (c.turns) {
            EXPECT_EQ(r.turns[0].points, 100) << c.name;
        }
    }
}

TEST(TurningRoutes, GateLinesAsScoredAndDrawn) {
    // The 150 degree turn: SP square to its outbound leg (east), TP1 along
    // the bisector (crossed at 15 degrees), FP square to its inbound leg
    // (300 degrees).
    const Route r = route({{0, 0}, {7500, 0}, afterTurn(150)});
    const Course bisector = resolveCourse(task(), r);
    const Course inbound = resolveCourse(task(GateGeometry::Inbound), r);
    const struct {
        const Course &course;
        double directions[3];
    } cases[] = {{bisector, {90, 15, -60}}, {inbound, {90, 90, -60}}};
    for (const auto &c : cases)
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_NEAR(std::remainder(c.course.gates[i].direction_deg - c.directions[i], 360), 0,
                        0.1)
                << i;
            // The turn at each gate, whichever way its line lies.
            EXPECT_NEAR(c.course.gates[i].turn_deg, i == 1 ? 150 : 0, 0.1) << i;
        }
    // The sheet draws the lines the scorer crossed.
    const PilotResult scored =
        score(task(), r, flyPath({{-500, 0}, {7500, 0}, {1005, 3750}}, 90), "p");
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(scored.gates[i].direction_deg, bisector.gates[i].direction_deg);
        EXPECT_EQ(scored.gates[i].lineEnds[0].lat, bisector.gates[i].lineEnds[0].lat);
        EXPECT_EQ(scored.gates[i].lineEnds[1].lon, bisector.gates[i].lineEnds[1].lon);
    }
    // Each end half the width from the gate, across the direction.
    const auto &earth = GeographicLib::Geodesic::WGS84();
    double metres = 0, azimuth = 0, back = 0;
    const CourseGate &tp = bisector.gates[1];
    earth.Inverse(tp.position.lat, tp.position.lon, tp.lineEnds[1].lat, tp.lineEnds[1].lon, metres,
                  azimuth, back);
    EXPECT_NEAR(metres, kNm / 2, 0.01);
    EXPECT_NEAR(std::remainder(azimuth - (tp.direction_deg + 90), 360), 0, 1e-6);
}

TEST(TurningRoutes, TurnsAreMeasuredOffTheLegNotTheGateLine) {
    // 150 degrees at TP1, its line square to the inbound leg: crossed in
    // 200 m before the turn (4 s, no turn), then the outbound leg flown
    // along, which lies 150 degrees off the line's direction but on its
    // own leg.
    const auto fp = afterTurn(150);
    const double heading = (90 - 150) * M_PI / 180;
    const PilotResult r =
        score(task(GateGeometry::Inbound), route({{0, 0}, {7500, 0}, fp}),
              flyPath({{-500, 0},
                       {7700, 0},
                       {fp.first + 1000 * std::sin(heading), fp.second + 1000 * std::cos(heading)}},
                      90),
              "p");
    EXPECT_EQ(r.gates[1].crossing, Crossing::In);
    EXPECT_EQ(r.gates[2].crossing, Crossing::In);
    EXPECT_TRUE(r.turns.empty()) << r.turns.front().from << "-" << r.turns.front().to;
}

TEST(TurningRoutes, ATurnAcrossSouth) {
    // Flown south, turning 20 degrees to the right at TP1: the legs head
    // 170 and 190 (-170), and the line at TP1 is crossed heading 180.
    const double r = 7500, a = 10 * M_PI / 180;
    const Route south =
        route({{0, 0}, {r * std::sin(a), -r * std::cos(a)}, {0, -2 * r * std::cos(a)}});
    const Course course = resolveCourse(task(), south);
    EXPECT_NEAR(std::remainder(course.gates[1].direction_deg - 180, 360), 0, 0.1);
    const PilotResult scored = score(task(), south,
                                     flyPath({{0, 500},
                                              {r * std::sin(a), -r * std::cos(a)},
                                              {0, -2 * r * std::cos(a)},
                                              {-174, -2 * r * std::cos(a) - 985}},
                                             90),
                                     "p");
    for (const GateResult &gate : scored.gates)
        EXPECT_EQ(gate.crossing, Crossing::In) << gate.name;
}

TEST(GateSearch, ObliqueCrossingNearAGateEnd) {
    // Flown at 45 degrees across SP's line (north-south, 926 m each way):
    // what counts is where the track meets the line, not how far its
    // points are from SP.
    const struct {
        double north; // where the track meets the line
        Crossing crossing;
    } cases[] = {
        {0.49 * kNm, Crossing::In},    {0.51 * kNm, Crossing::Outside},
        {-0.49 * kNm, Crossing::In},   {-0.51 * kNm, Crossing::Outside},
        {0.5 * kNm - 1, Crossing::In}, {0.5 * kNm + 1, Crossing::Outside},
    };
    for (const auto &c : cases) {
        const PilotResult r = score(
            task(), route({{0, 0}, {7500, 0}, {15000, 0}}),
            flyPath({{-1000, c.north - 1000}, {1000, c.north + 1000}, {16000, c.north + 1000}}, 90),
            "p");
        EXPECT_EQ(r.gates[0].crossing, c.crossing) << c.north;
        ASSERT_TRUE(r.gates[0].crossedAt);
        // 1000 m at 45 degrees and 50 m/s: 28.28 s after second 90.
        EXPECT_EQ(r.gates[0].actual, 118) << c.north;
    }
}

TEST(GateSearch, ExtendedLineBeforeTheGateReachAndMissedGates) {
    // SP, TP1, TP2, FP due east, 3704 m (2 NM) apart: reach 1 NM.
    const Route r = route({{0, 0}, {2 * kNm, 0}, {4 * kNm, 0}, {6 * kNm, 0}});
    const double tp1 = 2 * kNm;
    const struct {
        const char *name;
        std::vector<std::pair<double, double>> path;
        Crossing crossings[4];
    } cases[] = {
        // TP1's line crossed 1500 m north (outside), then back behind it
        // and through the gate: the crossing inside counts.
        {"back through the gate",
         {{-500, 0},
          {tp1 - 500, 1500},
          {tp1 + 300, 1500},
          {tp1 - 400, 1500},
          {tp1 - 400, 0},
          {7 * kNm, 0}},
         {Crossing::In, Crossing::In, Crossing::In, Crossing::In}},
        // The same, but the pilot strays 2000 m past the line before coming
        // back: beyond the reach, the crossing outside stands, and TP2's
        // search starts from it.
        {"back from too far",
         {{-500, 0},
          {tp1 - 500, 1500},
          {tp1 + 2000, 1500},
          {tp1 - 400, 1500},
          {tp1 - 400, 0},
          {7 * kNm, 0}},
         {Crossing::In, Crossing::Outside, Crossing::In, Crossing::In}},
        // TP1's line crossed 2 NM north, beyond its reach: TP1 is missed,
        // and a pass through it after FP does not count. TP2's search
        // starts after SP's crossing.
        {"past the gate far off",
         {{-500, 0},
          {500, 0},
          {1500, 2 * kNm},
          {tp1 + 1000, 2 * kNm},
          {tp1 + 1000, 0},
          {7 * kNm, 0},
          {7 * kNm, 3000},
          {tp1 - 1000, 3000},
          {tp1 - 1000, 0},
          {tp1 + 1000, 0}},
         {Crossing::In, Crossing::Missed, Crossing::In, Crossing::In}},
        // TP1's line crossed at 1895 m north, just beyond its reach, by a
        // segment that starts within it: missed all the same.
        {"past the gate just beyond its reach",
         {{-500, 0},
          {500, 0},
          {tp1 - 50, 1845},
          {tp1 + 50, 1945},
          {tp1 + 1000, 1945},
          {tp1 + 1000, 0},
          {7 * kNm, 0}},
         {Crossing::In, Crossing::Missed, Crossing::In, Crossing::In}},
        // Flown against the route: every gate missed.
        {"westbound",
         {{7 * kNm, 0}, {-1000, 0}},
         {Crossing::Missed, Crossing::Missed, Crossing::Missed, Crossing::Missed}},
    };
    for (const auto &c : cases) {
        const PilotResult result = score(task(), r, flyPath(c.path, 90), "p");
        for (std::size_t i = 0; i < 4; ++i)
            EXPECT_EQ(result.gates[i].crossing, c.crossings[i]) << c.name << " gate " << i;
    }
    // TP1's line crossed 1890 m north, just beyond its reach, between a
    // point within the reach (1840 m) and one beyond: missed.
    navtrak::Document edge = flyPath({{-500, 0}, {500, 0}, {tp1 - 10, 1840}}, 90);
    const int s = edge.track.back().seconds;
    edge.track.push_back(point(tp1 - 10, 1840, s + 1));
    edge.track.push_back(point(tp1 + 10, 1940, s + 2));
    for (const navtrak::TrackPoint &p :
         flyPath({{tp1 + 10, 1940}, {tp1 + 1000, 1940}, {tp1 + 1000, 0}, {7 * kNm, 0}}, s + 3)
             .track)
        edge.track.push_back(p);
    const PilotResult atEdge = score(task(), r, edge, "p");
    EXPECT_EQ(atEdge.gates[1].crossing, Crossing::Missed);
    EXPECT_EQ(atEdge.gates[2].crossing, Crossing::In);
    // Of two crossings outside within the reach, the first counts: the
    // line crossed 1500 m north at 179.92 s, then 1200 m north, then the
    // pilot strays beyond the reach.
    const PilotResult twice = score(task(), r,
                                    flyPath({{-500, 0},
                                             {tp1 - 500, 1500},
                                             {tp1 + 300, 1500},
                                             {tp1 - 400, 1200},
                                             {tp1 + 2500, 1200},
                                             {tp1 + 2500, 0},
                                             {7 * kNm, 0}},
                                            90),
                                    "p");
    EXPECT_EQ(twice.gates[1].crossing, Crossing::Outside);
    EXPECT_EQ(twice.gates[1].actual, 180);
    // Where the crossing inside counts, TP1's time is the second pass.
    const PilotResult back = score(task(), r, flyPath(cases[0].path, 90), "p");
    const PilotResult far = score(task(), r, flyPath(cases[1].path, 90), "p");
    ASSERT_TRUE(back.gates[1].actual && far.gates[1].actual);
    EXPECT_GT(*back.gates[1].actual, *far.gates[1].actual + 20);
    // The reach is half the shorter leg, at least half the width.
    const Course course = resolveCourse(task(), r);
    EXPECT_NEAR(course.gates[1].reach_nm, 1.0, 1e-9);
    Task wide = task();
    wide.width_nm = 3;
    EXPECT_NEAR(resolveCourse(wide, r).gates[1].reach_nm, 1.5, 1e-9);
}

TEST(GateSettings, UntimedOwnWidthAndPlannedTimes) {
    // Straight east, 7500 m legs, crossed at 100, 250, 400.
    const Route r = route({{0, 0}, {7500, 0}, {15000, 0}});
    const navtrak::Document onTime = flyPath({{-500, 0}, {16000, 0}}, 90);
    const navtrak::Document beside = flyPath({{-500, 0.3 * kNm}, {16000, 0.3 * kNm}}, 90);
    const navtrak::Document late = flyPath({{-500, 0}, {16000, 0}}, 110); // 20 s late
    const struct {
        const char *name;
        std::vector<GateSettings> own;
        const navtrak::Document &flight;
        Crossing crossing; // of TP1
        int planned, points;
    } cases[] = {
        {"on time", {}, onTime, Crossing::In, 250, 0},
        {"late", {}, late, Crossing::In, 250, 54},
        {"late, untimed",
         {{"tp1", 1, std::nullopt, std::nullopt, false}},
         late,
         Crossing::In,
         250,
         0},
        {"late, timed",
         {{"TP1", 1, std::nullopt, std::nullopt, true}},
         late,
         Crossing::In,
         250,
         54},
        {"own time", {{"TP1", 1, 265.0, std::nullopt, std::nullopt}}, late, Crossing::In, 265, 9},
        {"beside, wide", {}, beside, Crossing::In, 250, 0},
        {"beside, own width",
         {{"TP1", 1, std::nullopt, 0.5, std::nullopt}},
         beside,
         Crossing::Outside,
         250,
         100},
        {"beside, untimed, own width",
         {{"TP1", 1, std::nullopt, 0.5, false}},
         beside,
         Crossing::Outside,
         250,
         100},
    };
    for (const auto &c : cases) {
        Task t = task();
        t.gates = c.own;
        const PilotResult result = score(t, r, c.flight, "p");
        EXPECT_EQ(result.gates[1].crossing, c.crossing) << c.name;
        EXPECT_EQ(result.gates[1].planned, c.planned) << c.name;
        EXPECT_EQ(result.gates[1].points, c.points) << c.name;
        // SP keeps the task's width and timing.
        EXPECT_EQ(result.gates[0].crossing, Crossing::In) << c.name;
        EXPECT_EQ(result.gates[0].width_nm, 1.0) << c.name;
    }
    // A gate's own time counts for the gates after it; fractional legs are
    // added unrounded: 7500 m at 110 kt is 132.55 s.
    Task t = task();
    t.speed_kt = 110;
    PilotResult result = score(t, r, onTime, "p");
    EXPECT_EQ(result.gates[1].planned, 233);
    EXPECT_EQ(result.gates[2].planned, 365) << "100 + 265.1, not 233 + 133";
    t.gates = {{"TP1", 1, 240.0, std::nullopt, std::nullopt}};
    result = score(t, r, onTime, "p");
    EXPECT_EQ(result.gates[2].planned, 373);
    // The delta is the actual time less the planned one, both as printed:
    // TP1 crossed at 250.4 s (printed 250), planned at 232.55 s (233).
    t.gates.clear();
    result = score(t, r, flyPath({{-520, 0}, {16000, 0}}, 90), "p");
    EXPECT_EQ(result.gates[1].actual, 250);
    EXPECT_EQ(result.gates[1].planned, 233);
    EXPECT_EQ(result.gates[1].delta, 17);
    EXPECT_EQ(result.gates[1].points, 45);
}

TEST(GateSearch, CrossingsOverGapsAndAtHalfSeconds) {
    const Route r = route({{0, 0}, {7500, 0}, {15000, 0}});
    const struct {
        double before, after; // east of the points either side of SP, at 100 and `second`
        int second;
        int actual;
    } cases[] = {
        // 4 s between the points either side of SP.
        {-400, 600, 104, 102}, // 101.6
        {-350, 650, 104, 101}, // 101.4
        // Exactly half a second: away from zero.
        {-25, 25, 101, 101},
        {-24.9, 25.1, 101, 100},
    };
    for (const auto &c : cases) {
        navtrak::Document doc;
        doc.track = {point(c.before, 0, 100), point(c.after, 0, c.second)};
        for (int s = 1; s <= 320; ++s)
            doc.track.push_back(point(c.after + 50.0 * s, 0, c.second + s));
        const PilotResult result = score(task(), r, doc, "p");
        EXPECT_EQ(result.gates[0].actual, c.actual) << c.before << " " << c.after;
    }
}

// A flight straight east through SP at 100, TP1 at 250 and FP at 400,
// with a westbound run of `back` seconds from second `start` (the
// aircraft turns round and flies back), so that its TP1 crossing stays at
// 250 as long as the run starts after it.
navtrak::Document withTurn(const std::vector<std::pair<int, int>> &runs) {
    navtrak::Document doc;
    double e = -500;
    for (int s = 90; s <= 600; ++s) {
        bool west = false;
        for (const auto &[start, back] : runs)
            west = west || (s >= start && s < start + back);
        doc.track.push_back(point(e, 0, s));
        e += west ? -50 : 50;
    }
    return doc;
}

TEST(TurnRules, ExemptionAtTheRunsStartItsLastSecondIncluded) {
    const Route r = route({{0, 0}, {7500, 0}, {15000, 0}});
    const struct {
        int start, back;
        bool exempt;
    } cases[] = {
        {294, 8, true},  // 44 s after TP1
        {295, 8, true},  // 45 s: the exemption's last second
        {296, 8, false}, // 46 s
        {290, 30, true}, // starts inside, ends 75 s after TP1
        {296, 30, false},
    };
    for (const auto &c : cases) {
        const PilotResult result = score(task(), r, withTurn({{c.start, c.back}}), "p");
        ASSERT_EQ(result.gates[1].actual, 250);
        ASSERT_EQ(result.turns.size(), 1u) << c.start;
        EXPECT_EQ(result.turns[0].from, c.start);
        EXPECT_EQ(result.turns[0].exempt, c.exempt) << c.start << "+" << c.back;
        EXPECT_EQ(result.turns[0].points, c.exempt ? 0 : 100) << c.start;
        EXPECT_NEAR(result.turns[0].angle_deg, 180, 0.5);
        ASSERT_TRUE(result.turns[0].at);
    }
}

TEST(TurnRules, TheLegChangesAtTheCrossing) {
    // A turn of 120 degrees at TP1, crossed at 250.2 s; the pilot holds
    // the inbound heading until 257.2 s, then flies the outbound leg.
    // Without an exemption, the seconds after the crossing are flown 120
    // degrees off the new leg: 251 to 257, a turn of 6 s.
    const auto fp = afterTurn(120);
    const double heading = (90 - 120) * M_PI / 180;
    const std::pair<double, double> corner{7850, 0};
    Task t = task();
    t.penalties.turn_after_tp_s = 0;
    const PilotResult r =
        score(t, route({{0, 0}, {7500, 0}, fp}),
              flyPath({{-510, 0},
                       corner,
                       {fp.first + 1000 * std::sin(heading), fp.second + 1000 * std::cos(heading)}},
                      90),
              "p");
    ASSERT_EQ(r.gates[1].actual, 250);
    ASSERT_EQ(r.turns.size(), 1u);
    EXPECT_EQ(r.turns[0].from, 251);
    EXPECT_EQ(r.turns[0].to, 257);
    EXPECT_EQ(r.turns[0].points, 100);
}

TEST(TurnRules, TheCapIsOnTheTotal) {
    const Route r = route({{0, 0}, {7500, 0}, {15000, 0}});
    const navtrak::Document twice = withTurn({{120, 8}, {180, 8}});
    const struct {
        int turn, max;
        int first, second, total, uncapped;
    } cases[] = {
        {100, 1000, 100, 100, 200, 200},
        {100, 150, 100, 50, 150, 200},
        {100, 100, 100, 0, 100, 200},
        {100, 60, 60, 0, 60, 200},
    };
    for (const auto &c : cases) {
        Task t = task();
        t.penalties.turn = c.turn;
        t.penalties.turn_max = c.max;
        const PilotResult result = score(t, r, twice, "p");
        ASSERT_EQ(result.turns.size(), 2u);
        EXPECT_EQ(result.turns[0].points, c.first) << c.max;
        EXPECT_EQ(result.turns[1].points, c.second) << c.max;
        EXPECT_EQ(result.subtotals.turns, c.total) << c.max;
        EXPECT_EQ(result.turnsUncapped, c.uncapped) << c.max;
    }
}

TEST(StretchRules, SpMissedLowFlightFromTheFirstGateCrossed) {
    const Route r = route({{0, 0}, {7500, 0}, {15000, 0}});
    // SP's line passed 2000 m north of it (within its reach of 3750 m:
    // outside) or 4000 m north (beyond it: missed). The stretch of low
    // flight and turns opens at the first crossing, SP's outside one, or
    // else TP1's (at 322.46 s: 3500 m, 4123 m and 3500 m at 50 m a second).
    const struct {
        const char *name;
        double spNorth;
        Crossing sp;
        int opens; // the first second of low flight counted
    } cases[] = {
        {"SP outside", 2000, Crossing::Outside, 110},
        {"SP missed", 4000, Crossing::Missed, 323},
    };
    for (const auto &c : cases) {
        // Low flight the whole way, and a westbound stretch before TP1
        // that is a turn only once the stretch is open.
        navtrak::Document doc =
            flyPath({{-500, c.spNorth}, {3000, c.spNorth}, {4000, 0}, {7500, 0}, {16000, 0}}, 100);
        for (navtrak::TrackPoint &p : doc.track)
            p.code = "0100";
        const PilotResult result = score(task(), r, doc, "p");
        EXPECT_EQ(result.gates[0].crossing, c.sp) << c.name;
        EXPECT_EQ(result.gates[1].crossing, Crossing::In) << c.name;
        ASSERT_EQ(result.low_flight.size(), 1u) << c.name;
        EXPECT_EQ(result.low_flight[0].from, c.opens) << c.name;
    }
    // A turn before the first crossing is no turn; after it, it is.
    const navtrak::Document away = flyPath({{-500, 4000},
                                            {3000, 4000},
                                            {1000, 4000},
                                            {2000, 4000},
                                            {4000, 0},
                                            {7500, 0},
                                            {9000, 0},
                                            {8500, 0},
                                            {16000, 0}},
                                           100);
    const PilotResult result = score(task(), r, away, "p");
    EXPECT_EQ(result.gates[0].crossing, Crossing::Missed);
    ASSERT_EQ(result.turns.size(), 1u) << "the westbound run before TP1 is outside the stretch";
    EXPECT_GT(result.turns[0].from, *result.gates[1].actual);
}

TEST(TurnRules, MoreThanTurnDegOffTheLegStrictly) {
    // A stretch flown at 330 degrees, 120 off the leg: a turn of that
    // angle is one only when turn_deg is below it, and so is a bounce
    // only when longer than bounce_m.
    const Route r = route({{0, 0}, {7500, 0}, {15000, 0}});
    const navtrak::Document doc = flyPath({{-500, 0}, {2000, 0}, {1500, 866}, {16000, 866}}, 90);
    Task t = task();
    t.penalties.turn_s = 0;
    PilotResult result = score(t, r, doc, "p");
    ASSERT_FALSE(result.turns.empty());
    const double angle = result.turns[0].angle_deg;
    EXPECT_NEAR(angle, 120, 0.5);
    t.penalties.turn_deg = angle;
    result = score(t, r, doc, "p");
    for (const judge::Run &turn : result.turns) {
        EXPECT_LT(turn.angle_deg, angle);
    }
    t.penalties.turn_deg = std::nextafter(angle, 0.0);
    result = score(t, r, doc, "p");
    ASSERT_FALSE(result.turns.empty());
    EXPECT_EQ(result.turns[0].angle_deg, angle);
    // A turn that goes from 120 to 170 degrees off the leg is of its
    // largest angle: 300 m on 330, then 300 m on 260.
    const double a = 330 * M_PI / 180, b = 260 * M_PI / 180;
    const std::pair<double, double> p1{2000 + 300 * std::sin(a), 300 * std::cos(a)};
    const std::pair<double, double> p2{p1.first + 300 * std::sin(b), p1.second + 300 * std::cos(b)};
    result = score(task(), r, flyPath({{-500, 0}, {2000, 0}, p1, p2, {16000, p2.second}}, 90), "p");
    ASSERT_EQ(result.turns.size(), 1u);
    EXPECT_NEAR(result.turns[0].angle_deg, 170, 0.5);
    EXPECT_EQ(result.turns[0].to - result.turns[0].from, 12);
}

TEST(TurnRules, AnAircraftThatHasNotMovedHasNoHeading) {
    // A stop of 30 s halfway to TP1 on a leg flown south, the aircraft
    // creeping north-east (135 degrees off the leg) by `step` metres a
    // second: below half a metre it has not moved, and has no heading.
    const Route r = route({{0, 0}, {0, -7500}, {0, -15000}});
    const struct {
        double step;
        bool turn;
    } cases[] = {{0, false}, {0.4, false}, {0.6, true}, {3, true}};
    for (const auto &c : cases) {
        navtrak::Document doc = flyPath({{0, 500}, {0, -16000}}, 90);
        const int stop = 80; // 3500 m south of SP
        for (int k = 1; k <= 30; ++k) {
            const double crept = c.step * k / std::sqrt(2.0);
            const GeoPoint p = at(crept, 500 - 50.0 * stop + crept);
            doc.track[stop + k].lat = p.lat;
            doc.track[stop + k].lon = p.lon;
        }
        const PilotResult result = score(task(), r, doc, "p");
        EXPECT_EQ(!result.turns.empty(), c.turn) << c.step;
    }
}

TEST(LandingRules, ABounceIsLongerThanBounceM) {
    using C = navtrak::SegmentColour;
    Route r = route({{0, 0}, {7500, 0}, {15000, 0}});
    r.landing = LandingLine{at(16000, 30), at(16000, -30)};
    navtrak::Document doc = flyPath({{-500, 0}, {15900, 0}}, 90);
    const auto sample = [](double east) {
        return navtrak::LandingSample{at(east, 0).lat, at(east, 0).lon, 2, 0};
    };
    doc.landing = {{C::Blue, {}, {sample(15950), sample(16000)}},
                   {C::Red, {}, {sample(16004)}},
                   {C::Green, {}, {sample(16004), sample(16006)}},
                   {C::Blue, {}, {sample(16006), sample(16016)}},
                   {C::Green, {}, {sample(16016), sample(16100)}}};
    Task t = task();
    const double bounce = score(t, r, doc, "p").landing.bounce_m;
    EXPECT_NEAR(bounce, 10, 1e-6);
    t.penalties.bounce_m = bounce;
    EXPECT_EQ(score(t, r, doc, "p").landing.touchdown, Touchdown::FirstContact);
    t.penalties.bounce_m = std::nextafter(bounce, 0.0);
    EXPECT_EQ(score(t, r, doc, "p").landing.touchdown, Touchdown::AfterBounce);
}

} // namespace
