// The scoring rules one at a time, on small documents built in the test:
// rounding, grace and caps, outside against missed, the verdict radius and
// its last-one-counts rule, photos near and far, low flight and turns inside
// the SP-FP stretch, the bounce length and the landing bands' edges.
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include <GeographicLib/Geodesic.hpp>
#include <gtest/gtest.h>

#include "output.h"
#include "score.h"
#include "frame.h"
#include "names.h"
#include "units.h"

namespace {

using namespace judge;
using namespace judge::frame;

// Three gates due east, 2 NM apart: SP at 0, TP1 at 2 NM, FP at 4 NM.
Route straightRoute() {
    Route route;
    route.path = "route.kml";
    route.gates = {{"SP", at(0, 0), 1}, {"TP1", at(2 * kNm, 0), 2}, {"FP", at(4 * kNm, 0), 3}};
    return route;
}

Task plainTask() {
    Task task;
    task.path = "task.toml";
    task.speed_kt = 120; // 2 NM a minute
    task.sp_time = 100;
    return task;
}

// Flies due east at `north` metres off the line, 50 m a second, from
// second `from` at east `startEast`.
navtrak::Document eastbound(int from, int to, double startEast, double north = 0) {
    navtrak::Document doc;
    for (int s = from; s <= to; ++s)
        doc.track.push_back(point(startEast + 50.0 * (s - from), north, s));
    doc.lastSecond = to;
    return doc;
}

TEST(GateRules, TimingPointsFromDeltaGraceAndCap) {
    const Penalties p; // grace 2, 3 a second, at most 100, missed 100
    const struct {
        Crossing crossing;
        bool timed;
        int delta;
        int points;
    } cases[] = {
        {Crossing::In, true, 0, 0},         {Crossing::In, true, 2, 0},
        {Crossing::In, true, -2, 0},        {Crossing::In, true, 3, 3},
        {Crossing::In, true, -3, 3},        {Crossing::In, true, 35, 99},
        {Crossing::In, true, 36, 100},      {Crossing::In, true, -500, 100},
        {Crossing::In, false, 40, 0},       {Crossing::Outside, true, 0, 100},
        {Crossing::Outside, false, 0, 100}, {Crossing::Missed, false, 0, 100},
    };
    for (const auto &c : cases)
        EXPECT_EQ(gatePoints(c.crossing, c.timed, c.delta, p), c.points)
            << "delta " << c.delta << " timed " << c.timed;
    // The largest points a task allows, times a delta of a billion seconds:
    // capped before the product becomes an int.
    Penalties most = p;
    most.gate_per_s = 1000000;
    most.gate_max = 1000000;
    for (const int delta : {1000000000, -1000000000, 2200})
        EXPECT_EQ(gatePoints(Crossing::In, true, delta, most), 1000000) << delta;
}

TEST(GateRules, CrossingTimeInterpolatedAndRoundedHalfAway) {
    // SP at east 0: a track whose points straddle it gives the crossing at
    // the fraction of the segment where the line lies.
    const struct {
        double firstEast; // east of the point of second 100
        int actual;
    } cases[] = {
        {-24.9, 100},                         // 0.498 s
        {-25.1, 101},                         // 0.502 s
        {-10, 100},   {-40, 101}, {-50, 101}, // the second point exactly on the line
    };
    for (const auto &c : cases) {
        const PilotResult r =
            score(plainTask(), straightRoute(), eastbound(100, 420, c.firstEast), "p");
        ASSERT_TRUE(r.gates[0].actual) << c.firstEast;
        EXPECT_EQ(*r.gates[0].actual, c.actual) << "first point at east " << c.firstEast;
        EXPECT_EQ(r.gates[0].crossing, Crossing::In);
    }
}

TEST(GateRules, RoundingHalvesAwayFromZero) {
    const struct {
        double value;
        int decimals;
        double rounded;
    } cases[] = {{100.5, 0, 101},  {-2.5, 0, -3},    {0.25, 1, 0.3},
                 {-0.25, 1, -0.3}, {0.125, 2, 0.13}, {8.44, 1, 8.4}};
    for (const auto &c : cases)
        EXPECT_EQ(roundHalfAway(c.value, c.decimals), c.rounded) << c.value;
}

TEST(GateRules, PlannedTimesFollowDistanceAndOverride) {
    Task task = plainTask();
    PilotResult r = score(task, straightRoute(), eastbound(90, 420, -500), "p");
    EXPECT_EQ(r.gates[0].planned, 100);
    EXPECT_EQ(r.gates[1].planned, 160); // 2 NM at 120 kt
    EXPECT_EQ(r.gates[2].planned, 220);
    // The track crosses SP at 100, TP1 at 174.08, FP at 248.16.
    EXPECT_EQ(r.gates[0].delta, 0);
    EXPECT_EQ(r.gates[1].actual, 174);
    EXPECT_EQ(r.gates[1].points, 36); // 14 s late: 3 x 12
    task.gates.push_back({"TP1", 1, 170.0, std::nullopt, std::nullopt});
    r = score(task, straightRoute(), eastbound(90, 420, -500), "p");
    EXPECT_EQ(r.gates[1].planned, 170);
    EXPECT_EQ(r.gates[2].planned, 230); // FP follows from TP1's own time
    EXPECT_EQ(r.gates[1].points, 6);
}

TEST(GateRules, OutsideAgainstMissed) {
    const struct {
        double north;      // the track's distance off the line of gates
        double widthNm;    // every gate's width
        Crossing crossing; // of TP1
    } cases[] = {
        {0, 1.0, Crossing::In},
        {0.49 * kNm, 1.0, Crossing::In},
        {0.51 * kNm, 1.0, Crossing::Outside},
        {0.2 * kNm, 0.3, Crossing::Outside},
    };
    for (const auto &c : cases) {
        Task task = plainTask();
        task.width_nm = c.widthNm;
        const PilotResult r = score(task, straightRoute(), eastbound(90, 420, -500, c.north), "p");
        EXPECT_EQ(r.gates[1].crossing, c.crossing) << c.north;
        EXPECT_EQ(r.gates[1].points == 100, c.crossing != Crossing::In) << c.north;
        EXPECT_TRUE(r.gates[1].actual) << "an outside crossing has its time";
    }
    // Flown westbound, the gates are crossed against their legs: missed.
    navtrak::Document west;
    for (int s = 0; s <= 300; ++s)
        west.track.push_back(point(5 * kNm - 50.0 * s, 0, s));
    const PilotResult r = score(plainTask(), straightRoute(), west, "p");
    for (const GateResult &gate : r.gates) {
        EXPECT_EQ(gate.crossing, Crossing::Missed) << gate.name;
        EXPECT_FALSE(gate.actual);
        EXPECT_EQ(gate.points, 100);
    }
}

TEST(GateRules, SearchStartsAfterThePreviousCrossing) {
    // The aircraft starts past SP and crosses TP1's line, comes back west
    // of SP and flies the course: TP1 counts the crossing after SP's, not
    // its first one.
    navtrak::Document doc;
    int s = 0;
    for (double e = 1000; e <= 2.5 * kNm; e += 50)
        doc.track.push_back(point(e, 0, s++));
    for (double e = 2.5 * kNm; e >= -500; e -= 50)
        doc.track.push_back(point(e, 300, s++));
    for (double e = -500; e <= 4.5 * kNm; e += 50)
        doc.track.push_back(point(e, 0, s++));
    const PilotResult r = score(plainTask(), straightRoute(), doc, "p");
    EXPECT_EQ(r.gates[0].actual, 186);
    EXPECT_EQ(r.gates[1].actual, 260);
    EXPECT_EQ(r.gates[2].actual, 334);
}

TEST(CheckpointRules, RadiusNearestGateAndLastVerdict) {
    Task task = plainTask();
    task.checkpoints = {
        {"SP", Truth::Correct, 1}, {"TP1", Truth::Incorrect, 2}, {"FP", Truth::Correct, 3}};
    navtrak::Document doc = eastbound(90, 420, -500);
    doc.marks = {
        mark("CP INCORRECTE", 0, 0.9 * kNm, 100),     // SP, replaced below
        mark("CP CORRECTE", 0.3 * kNm, 0, 106),       // SP: the last one counts
        mark("CP CORRECTE", 2 * kNm, 1.1 * kNm, 170), // beyond the radius of TP1
        mark("CP PAS VU", 4 * kNm, 0.5 * kNm, 240),   // FP
    };
    const PilotResult r = score(task, straightRoute(), doc, "p");
    ASSERT_EQ(r.checkpoints.size(), 3u);
    EXPECT_EQ(r.checkpoints[0].answer, Answer::Correct);
    EXPECT_EQ(r.checkpoints[0].second, 106);
    EXPECT_EQ(r.checkpoints[0].points, 0);
    EXPECT_EQ(r.checkpoints[1].answer, Answer::None);
    EXPECT_FALSE(r.checkpoints[1].second);
    EXPECT_EQ(r.checkpoints[1].points, 50);
    EXPECT_EQ(r.checkpoints[2].answer, Answer::NotSeen);
    EXPECT_EQ(r.checkpoints[2].points, 50);
    ASSERT_EQ(r.verdicts.size(), 4u);
    EXPECT_FALSE(r.verdicts[0].counted); // replaced
    EXPECT_TRUE(r.verdicts[2].gate.empty());
    task.checkpoints[1].truth = Truth::Correct;
    doc.marks[2] = mark("CP INCORRECTE", 2 * kNm, 0.2 * kNm, 170);
    EXPECT_EQ(score(task, straightRoute(), doc, "p").checkpoints[1].points, 100);
    // The checkpoints come in flying order, whatever order the task gives.
    Task unordered = task;
    unordered.checkpoints = {
        {"FP", Truth::Correct, 1}, {"SP", Truth::Correct, 2}, {"tp1", Truth::Correct, 3}};
    const PilotResult ordered = score(unordered, straightRoute(), doc, "p");
    ASSERT_EQ(ordered.checkpoints.size(), 3u);
    EXPECT_EQ(ordered.checkpoints[0].gate, "SP");
    EXPECT_EQ(ordered.checkpoints[1].gate, "TP1");
    EXPECT_EQ(ordered.checkpoints[2].gate, "FP");
    // Within the radius of two checkpoints, a verdict is the nearer one's:
    // 0.8 NM from TP1, 1.2 NM from FP, with a radius of 1.5 NM.
    task.penalties.verdict_radius_nm = 1.5;
    doc.marks = {mark("CP CORRECTE", 2.8 * kNm, 0, 200)};
    const PilotResult nearer = score(task, straightRoute(), doc, "p");
    EXPECT_EQ(nearer.checkpoints[1].answer, Answer::Correct);
    EXPECT_EQ(nearer.checkpoints[2].answer, Answer::None);
    EXPECT_EQ(nearer.verdicts[0].gate, "TP1");
}

TEST(PhotoRules, NearFarIncorrectNotSeenAndStrays) {
    const Penalties p;
    const struct {
        std::optional<double> nm;
        int points;
    } cases[] = {{0.0, 0}, {0.5, 0}, {0.51, 15}, {1.0, 15}, {1.01, 50}, {std::nullopt, 30}};
    for (const auto &c : cases)
        EXPECT_EQ(photoPoints(c.nm, p), c.points) << c.nm.value_or(-1);

    Route route = straightRoute();
    route.photos = {{21, at(1000, 0), 5}, {35, at(3000, 0), 6}};
    navtrak::Document doc = eastbound(90, 420, -500);
    doc.marks = {
        mark("photo: 210", 1000, 0.7 * kNm, 120), // far
        mark("photo: 210", 1000, 0.2 * kNm, 121), // the nearest counts
        mark("photo: 770", 1500, 0, 130),         // in no route
        mark("photo: 770", 1600, 0, 131),         // the same stray, once
    };
    const PilotResult r = score(plainTask(), route, doc, "p");
    ASSERT_EQ(r.photos.size(), 3u);
    EXPECT_EQ(r.photos[0].distance_nm, 0.2);
    EXPECT_EQ(r.photos[0].second, 121);
    EXPECT_EQ(r.photos[0].points, 0);
    EXPECT_FALSE(r.photos[1].typed);
    EXPECT_EQ(r.photos[1].points, 30);
    EXPECT_EQ(r.photos[2].number, 77);
    EXPECT_FALSE(r.photos[2].in_route);
    EXPECT_EQ(r.photos[2].second, 130);
    EXPECT_EQ(r.photos[2].points, 50);
}

TEST(IrregularityRules, LowFlightRunsInsideTheStretchAndFirstUses) {
    navtrak::Document doc = eastbound(90, 420, -500);
    // Low before SP (the climb), twice between SP and FP, and after FP.
    for (navtrak::TrackPoint &t : doc.track) {
        const int s = t.seconds;
        const bool low = s < 100 || (s >= 120 && s <= 125) || s == 200 || s > 260;
        t.code = std::string("0") + (low ? "1" : "0") + (s >= 150 ? "1" : "0") + "0";
    }
    const PilotResult r = score(plainTask(), straightRoute(), doc, "p");
    ASSERT_EQ(r.low_flight.size(), 2u);
    EXPECT_EQ(r.low_flight[0].from, 120);
    EXPECT_EQ(r.low_flight[0].to, 125);
    EXPECT_EQ(r.low_flight[1].from, 200);
    EXPECT_EQ(r.low_flight[1].to, 200);
    EXPECT_EQ(r.external_view.first, 150);
    EXPECT_EQ(r.external_view.points, 0);
    EXPECT_FALSE(r.pause.first);
    EXPECT_EQ(r.subtotals.irregularities, 400);
    // The external view and the pause count over the whole recording,
    // from their first use, before SP too.
    for (navtrak::TrackPoint &t : doc.track)
        t.code = std::string("00") + (t.seconds >= 95 ? "1" : "0") + (t.seconds >= 96 ? "1" : "0");
    const PilotResult early = score(plainTask(), straightRoute(), doc, "p");
    EXPECT_EQ(early.external_view.first, 95);
    EXPECT_EQ(early.pause.first, 96);
}

TEST(IrregularityRules, TheStretchHoldsTheSecondsOfItsCrossings) {
    // Low at one second only: the second SP is crossed at (100.0 from
    // 500 m before it), or the one FP is crossed at (250.0 from 592 m
    // before SP); the second before or after them is outside.
    const struct {
        double startEast;
        int low;
        bool counted;
    } cases[] = {{-500, 100, true}, {-500, 99, false}, {-592, 250, true}, {-592, 251, false}};
    for (const auto &c : cases) {
        navtrak::Document doc = eastbound(90, 420, c.startEast);
        for (navtrak::TrackPoint &t : doc.track)
            t.code = t.seconds == c.low ? "0100" : "0000";
        const PilotResult r = score(plainTask(), straightRoute(), doc, "p");
        ASSERT_TRUE(r.gates[0].actual && r.gates[2].actual);
        EXPECT_EQ(r.low_flight.size(), c.counted ? 1u : 0u) << c.startEast << " " << c.low;
    }
}

TEST(TurnRules, LengthExemptionAndCap) {
    // Eastbound, then a westbound run of `back` seconds starting at second
    // `start`, then eastbound again.
    const auto flight = [](int start, int back) {
        navtrak::Document doc;
        double e = -500;
        for (int s = 90; s <= 600; ++s) {
            const bool west = s > start && s <= start + back;
            e += west ? -50 : 50;
            doc.track.push_back(point(e, 0, s));
        }
        return doc;
    };
    Task task = plainTask();
    const struct {
        int start, back;
        std::size_t turns;
        bool exempt;
    } cases[] = {
        {130, 5, 0, false}, // 5 s: not more than turn_s
        {130, 6, 1, false}, // 6 s
        {200, 8, 1, true},  // 27 s after the TP1 crossing at 173
        {240, 8, 1, false}, // 67 s after it
    };
    for (const auto &c : cases) {
        const PilotResult r = score(task, straightRoute(), flight(c.start, c.back), "p");
        ASSERT_EQ(r.turns.size(), c.turns) << c.start << "+" << c.back;
        if (c.turns) {
            EXPECT_EQ(r.turns[0].from, c.start);
            EXPECT_EQ(r.turns[0].exempt, c.exempt);
            EXPECT_EQ(r.turns[0].points, c.exempt ? 0 : 100);
        }
    }
    task.penalties.turn = 700;
    const navtrak::Document once = flight(130, 6);
    EXPECT_EQ(score(task, straightRoute(), once, "p").subtotals.turns, 700);
    task.penalties.turn_max = 500;
    const PilotResult capped = score(task, straightRoute(), once, "p");
    EXPECT_EQ(capped.subtotals.turns, 500);
    EXPECT_EQ(capped.turnsUncapped, 700);
}

navtrak::LandingSegment segment(navtrak::SegmentColour colour, std::vector<double> easts) {
    navtrak::LandingSegment s;
    s.colour = colour;
    for (double e : easts) {
        const GeoPoint p = at(e, 0);
        s.samples.push_back({p.lat, p.lon, 0, 0});
    }
    return s;
}

TEST(LandingRules, BounceLengthTouchdownAndBands) {
    using C = navtrak::SegmentColour;
    Route route = straightRoute();
    // A line across an east-west runway at east 1000; landing eastbound.
    route.landing = LandingLine{at(1000, 30), at(1000, -30)};
    const struct {
        double bounceM; // blue after the red marker
        Touchdown touchdown;
        double distance;
    } cases[] = {
        {9.9, Touchdown::FirstContact, 8.0},
        {10.1, Touchdown::AfterBounce, 8.0 + 2 + 10.1},
    };
    for (const auto &c : cases) {
        navtrak::Document doc = eastbound(90, 420, -500);
        doc.landing = {segment(C::Blue, {900, 950, 1000}), segment(C::Red, {1008}),
                       segment(C::Green, {1008, 1010}),
                       segment(C::Blue, {1010, 1010 + c.bounceM / 2, 1010 + c.bounceM}),
                       segment(C::Green, {1020, 1100})};
        const PilotResult r = score(plainTask(), route, doc, "p");
        EXPECT_EQ(r.landing.touchdown, c.touchdown) << c.bounceM;
        ASSERT_TRUE(r.landing.distance_m);
        EXPECT_NEAR(*r.landing.distance_m, c.distance, 0.051) << c.bounceM;
        EXPECT_NEAR(*r.landing.lateral_m, 0, 0.051);
    }

    const Penalties p;
    const struct {
        double distance, lateral;
        int points;
    } bands[] = {
        {-11.0, 0, 120}, {-11.1, 0, 200}, {-1.0, 0, 0},  {0.9, 0, 0},
        {1.0, 0, 10},    {5.9, 0, 10},    {6.0, 0, 20},  {40.9, 0, 120},
        {41.0, 0, 200},  {0, 6.0, 0},     {0, 6.1, 200}, {0, -6.1, 200},
    };
    for (const auto &b : bands) {
        std::optional<int> band;
        EXPECT_EQ(landingPoints(b.distance, b.lateral, p, &band), b.points)
            << b.distance << " " << b.lateral;
    }

    // A hard arrival touches down at the first landing sample, the red
    // marker: the landing's direction is then that of its roll, or of the
    // approach from the last en-route point, or else towards the line.
    const struct {
        const char *name;
        int trackTo; // the last en-route second, east 50 m a second from -500 at 90
        std::vector<navtrak::LandingSegment> landing;
        double distance;
    } hard[] = {
        {"rolled on", 100, {segment(C::Red, {1008}), segment(C::Green, {1008, 1100})}, 8.0},
        {"no roll, approached from the west", 100, {segment(C::Red, {1008})}, 8.0},
        {"no roll, no approach", -1, {segment(C::Red, {1008})}, -8.0},
    };
    for (const auto &c : hard) {
        navtrak::Document doc =
            c.trackTo < 0 ? navtrak::Document{} : eastbound(90, c.trackTo, -500);
        doc.landing = c.landing;
        const PilotResult r = score(plainTask(), route, doc, "p");
        ASSERT_TRUE(r.landing.distance_m) << c.name;
        EXPECT_NEAR(*r.landing.distance_m, c.distance, 0.051) << c.name;
    }

    navtrak::Document none = eastbound(90, 420, -500);
    PilotResult r = score(plainTask(), route, none, "p");
    EXPECT_EQ(r.landing.touchdown, Touchdown::None);
    EXPECT_EQ(r.landing.points, 200);
    none.landing = {segment(C::Blue, {900, 1000}), segment(C::Red, {1003})};
    route.landing.reset();
    r = score(plainTask(), route, none, "p");
    EXPECT_EQ(r.landing.touchdown, Touchdown::FirstContact);
    EXPECT_FALSE(r.landing.distance_m);
    EXPECT_EQ(r.landing.points, 0) << "without LDG the landing is reported, not scored";

    // Without LDG nothing is scored, with or without a landing in the
    // document; with LDG, green segments and no red marker score as no
    // landing, and say so.
    const struct {
        bool ldg;
        std::vector<navtrak::LandingSegment> landing;
        bool scored, noMarker;
        int points;
    } absent[] = {
        {false, {}, false, false, 0},
        {false, {segment(C::Green, {1008, 1100})}, false, true, 0},
        {true, {}, true, false, 200},
        {true, {segment(C::Blue, {900, 1000}), segment(C::Green, {1008, 1100})}, true, true, 200},
    };
    for (const auto &c : absent) {
        Route ldg = straightRoute();
        if (c.ldg)
            ldg.landing = LandingLine{at(1000, 30), at(1000, -30)};
        navtrak::Document doc = eastbound(90, 420, -500);
        doc.landing = c.landing;
        r = score(plainTask(), ldg, doc, "p");
        EXPECT_EQ(r.landing.touchdown, Touchdown::None);
        EXPECT_EQ(r.landing.scored, c.scored) << c.ldg << " " << c.landing.size();
        EXPECT_EQ(r.landing.noMarker, c.noMarker) << c.ldg << " " << c.landing.size();
        EXPECT_EQ(r.landing.points, c.points) << c.ldg << " " << c.landing.size();
        EXPECT_EQ(r.subtotals.landing, c.points);
    }
}

TEST(TruncatedDocument, ScoredAsFarAsItGoes) {
    // Cut short between TP1 and FP, before the landing.
    navtrak::Document doc = eastbound(90, 200, -500);
    doc.truncated = true;
    doc.track.back().code = "0100";
    Route route = straightRoute();
    route.landing = LandingLine{at(5000, 30), at(5000, -30)};
    const PilotResult r = score(plainTask(), route, doc, "p");
    EXPECT_TRUE(r.truncated);
    EXPECT_EQ(r.last_second, 200);
    EXPECT_EQ(r.gates[1].crossing, Crossing::In);
    EXPECT_EQ(r.gates[2].crossing, Crossing::Missed);
    ASSERT_EQ(r.low_flight.size(), 1u) << "the stretch closes at the last point";
    EXPECT_EQ(r.landing.points, 200) << "a landing the document lost scores as none";
    EXPECT_EQ(pilotJson(r).rfind("{\"pilot\": \"p\", \"total\": " + std::to_string(r.total) +
                                     ", \"truncated\": true, \"last_second\": 200,\n",
                                 0),
              0u);
}

} // namespace

namespace {

// Every threshold through score(), at its edge and either side of it.
TEST(Thresholds, EachRuleAtAndBesideItsEdge) {
    // The grace: TP1 crossed at 174 (planned 160) with its own time.
    const struct {
        double own; // TP1's planned time
        int points;
    } graces[] = {{172, 0}, {171.5, 0}, {171, 3}, {176, 0}, {177, 3}};
    for (const auto &c : graces) {
        Task task = plainTask();
        task.gates = {{"TP1", 1, c.own, std::nullopt, std::nullopt}};
        const PilotResult r = score(task, straightRoute(), eastbound(90, 420, -500), "p");
        ASSERT_EQ(r.gates[1].actual, 174);
        EXPECT_EQ(r.gates[1].points, c.points) << "planned " << c.own;
    }

    // The verdict radius, 1 NM from the checkpoint, and the photo
    // distances as rounded to 0.01 NM.
    const struct {
        double nm; // from TP1
        bool counted;
    } radius[] = {{0.999, true}, {0.99999, true}, {1.00001, false}, {1.001, false}};
    for (const auto &c : radius) {
        Task task = plainTask();
        task.checkpoints = {{"TP1", Truth::Correct, 1}};
        navtrak::Document doc = eastbound(90, 420, -500);
        doc.marks = {mark("CP CORRECTE", 2 * kNm, c.nm * kNm, 170)};
        const PilotResult r = score(task, straightRoute(), doc, "p");
        EXPECT_EQ(r.checkpoints[0].points, c.counted ? 0 : 50) << c.nm;
    }
    const struct {
        double nm; // typed this far from the photo
        double printed;
        int points;
    } photos[] = {
        {0.504, 0.50, 0}, {0.506, 0.51, 15}, {0.9949, 0.99, 15},
        {1.004, 1.0, 15}, {1.006, 1.01, 50}, {0, 0, 0},
    };
    for (const auto &c : photos) {
        Route route = straightRoute();
        route.photos = {{21, at(1000, 0), 5}};
        navtrak::Document doc = eastbound(90, 420, -500);
        doc.marks = {mark("photo: 210", 1000, c.nm * kNm, 120)};
        const PilotResult r = score(plainTask(), route, doc, "p");
        EXPECT_EQ(r.photos[0].distance_nm, c.printed) << c.nm;
        EXPECT_EQ(r.photos[0].points, c.points) << c.nm;
    }

    // The landing: the bounce, the half width and the bands, on the
    // distances as printed (0.1 m).
    using C = navtrak::SegmentColour;
    Route route = straightRoute();
    route.landing = LandingLine{at(1000, 30), at(1000, -30)};
    const struct {
        double contact, bounceM, north;
        Touchdown touchdown;
        double distance, lateral;
        int points;
    } landings[] = {
        {1008, 10.0, 0, Touchdown::FirstContact, 8.0, 0, 20},
        {1008, 10.2, 0, Touchdown::AfterBounce, 20.2, 0, 40},
        {1000.94, 0, 0, Touchdown::FirstContact, 0.9, 0, 0},
        {1000.96, 0, 0, Touchdown::FirstContact, 1.0, 0, 10},
        {998.96, 0, 0, Touchdown::FirstContact, -1.0, 0, 0},
        {998.94, 0, 0, Touchdown::FirstContact, -1.1, 0, 60},
        {1005.96, 0, 0, Touchdown::FirstContact, 6.0, 0, 20},
        {1040.94, 0, 0, Touchdown::FirstContact, 40.9, 0, 120},
        {1040.96, 0, 0, Touchdown::FirstContact, 41.0, 0, 200},
        {988.96, 0, 0, Touchdown::FirstContact, -11.0, 0, 120},
        {988.94, 0, 0, Touchdown::FirstContact, -11.1, 0, 200},
        {1003, 0, 6.04, Touchdown::FirstContact, 3.0, 6.0, 10},
        {1003, 0, 6.06, Touchdown::FirstContact, 3.0, 6.1, 200},
        {1003, 0, -6.06, Touchdown::FirstContact, 3.0, 6.1, 200},
    };
    for (const auto &c : landings) {
        navtrak::Document doc = eastbound(90, 420, -500);
        const auto sample = [&](double east) {
            const GeoPoint p = at(east, c.north);
            return navtrak::LandingSample{p.lat, p.lon, 2, 0};
        };
        navtrak::LandingSegment blue{C::Blue, {}, {sample(900), sample(950)}};
        navtrak::LandingSegment red{C::Red, {}, {sample(c.contact)}};
        navtrak::LandingSegment green{C::Green, {}, {sample(c.contact), sample(c.contact + 2)}};
        navtrak::LandingSegment bounce{
            C::Blue, {}, {sample(c.contact + 2), sample(c.contact + 2 + c.bounceM)}};
        doc.landing = {blue, red, green};
        if (c.bounceM > 0)
            doc.landing.push_back(bounce);
        const PilotResult r = score(plainTask(), route, doc, "p");
        const std::string name = std::to_string(c.contact) + " " + std::to_string(c.north);
        EXPECT_EQ(r.landing.touchdown, c.touchdown) << name;
        ASSERT_TRUE(r.landing.distance_m) << name;
        EXPECT_EQ(*r.landing.distance_m, c.distance) << name;
        EXPECT_EQ(*r.landing.lateral_m, c.lateral) << name;
        EXPECT_EQ(r.landing.points, c.points) << name;
        // The points are those of the distances printed.
        std::optional<int> band;
        EXPECT_EQ(landingPoints(*r.landing.distance_m, *r.landing.lateral_m, plainTask().penalties,
                                &band),
                  r.landing.points)
            << name;
        EXPECT_EQ(band, r.landing.band) << name;
        if (c.touchdown == Touchdown::AfterBounce) {
            EXPECT_EQ(r.landing.firstContact_m, 8.0);
        } else {
            EXPECT_FALSE(r.landing.firstContact_m);
        }
        ASSERT_TRUE(r.landing.geometry);
    }

    // A red segment without samples is no first-contact marker.
    navtrak::Document doc = eastbound(90, 420, -500);
    doc.landing = {
        navtrak::LandingSegment{C::Blue, {}, {{at(900, 0).lat, at(900, 0).lon, 12, 10}}},
        navtrak::LandingSegment{C::Red, {}, {}},
        navtrak::LandingSegment{C::Green, {}, {{at(1005, 0).lat, at(1005, 0).lon, 2, 0}}}};
    const PilotResult none = score(plainTask(), route, doc, "p");
    EXPECT_EQ(none.landing.touchdown, Touchdown::None);
    EXPECT_TRUE(none.landing.noMarker);
    EXPECT_EQ(none.landing.points, 200);
}

// Every penalty key set to a value of its own, each reaching its line.
TEST(PenaltyKeys, EachKeyReachesItsOwnLine) {
    Task task = plainTask();
    Penalties &p = task.penalties;
    p.gate_grace_s = 4;
    p.gate_per_s = 7;
    p.gate_max = 101;
    p.gate_missed = 103;
    p.checkpoint_incorrect = 107;
    p.checkpoint_not_seen = 109;
    p.photo_far = 113;
    p.photo_not_seen = 127;
    p.photo_incorrect = 131;
    p.low_flight = 137;
    p.external_view = 139;
    p.pause = 149;
    p.turn = 151;
    p.turn_max = 157;
    p.landing_out = 163;
    p.landing_none = 167;
    p.verdict_radius_nm = 0.3;
    p.photo_near_nm = 0.2;
    p.photo_far_nm = 0.4;
    p.turn_deg = 100;
    p.turn_s = 3;
    p.turn_after_tp_s = 10;
    p.bounce_m = 4;
    p.landing_half_width_m = 3;
    p.landing_bands = {{-5, 5, 11}, {5, 50, 13}};
    task.gates = {{"SP", 1, 90.0, std::nullopt, std::nullopt},   // 10 s late: 7 x 6 = 42
                  {"FP", 2, 100.0, std::nullopt, std::nullopt}}; // 148 s late: capped, 101
    task.checkpoints = {
        {"SP", Truth::Correct, 1}, {"TP1", Truth::Correct, 2}, {"FP", Truth::Correct, 3}};
    Route route = straightRoute();
    route.photos = {{21, at(1000, 0), 5}, {35, at(3000, 0), 6}, {36, at(3500, 0), 7}};
    route.landing = LandingLine{at(8000, 30), at(8000, -30)};

    // Eastbound from 90, TP1 passed 0.6 NM north (outside, at 182); two
    // westbound runs of 4 s off the leg (more than turn_s, at 180 degrees
    // from it), at 120 and 40 s after TP1 (beyond turn_after_tp_s, within
    // the default 45); low flight at 200 and 201;
    // external view from 210, pause from 215; FP at 264.
    navtrak::Document doc;
    double e = -500;
    for (int s = 90; s <= 420; ++s) {
        const bool west = (s >= 120 && s < 124) || (s >= 222 && s < 226);
        const double north = s >= 160 && s <= 190 ? 0.6 * kNm : 0;
        std::string code = "0000";
        code[1] = s == 200 || s == 201 ? '1' : '0';
        code[2] = s >= 210 ? '1' : '0';
        code[3] = s >= 215 ? '1' : '0';
        doc.track.push_back(point(e, north, s, code.c_str()));
        e += west ? -50 : 50;
    }
    doc.marks = {mark("CP INCORRECTE", 0, 0.1 * kNm, 100),      // SP: incorrect
                 mark("CP CORRECTE", 2 * kNm, 0.35 * kNm, 170), // beyond TP1's radius: not seen
                 mark("CP CORRECTE", 4 * kNm, 0.1 * kNm, 240),  // FP: correct
                 mark("photo: 210", 1000, 0.3 * kNm, 120),      // far
                 mark("photo: 350", 3000, 0.1 * kNm, 150),      // near
                 mark("photo: 770", 3000, 0, 150)};             // in no route
    const auto sample = [](double east, double north = 0) {
        const GeoPoint g = at(east, north);
        return navtrak::LandingSample{g.lat, g.lon, 2, 0};
    };
    using C = navtrak::SegmentColour;
    doc.landing = {{C::Blue, {}, {sample(7900), sample(7950)}},
                   {C::Red, {}, {sample(8008, 3.5)}},
                   {C::Green, {}, {sample(8008, 3.5), sample(8100, 3.5)}}};
    const PilotResult r = score(task, route, doc, "p");
    ASSERT_EQ(r.gates.size(), 3u);
    EXPECT_EQ(r.gates[0].points, 42) << "gate_per_s and gate_grace_s";
    EXPECT_EQ(r.gates[1].crossing, Crossing::Outside);
    EXPECT_EQ(r.gates[1].points, 103) << "gate_missed";
    EXPECT_EQ(r.gates[2].points, 101) << "gate_max";
    EXPECT_EQ(r.checkpoints[0].points, 107) << "checkpoint_incorrect";
    EXPECT_EQ(r.checkpoints[1].points, 109) << "checkpoint_not_seen, verdict_radius_nm";
    EXPECT_EQ(r.checkpoints[2].points, 0);
    ASSERT_EQ(r.photos.size(), 4u);
    EXPECT_EQ(r.photos[0].points, 113) << "photo_far, photo_near_nm, photo_far_nm";
    EXPECT_EQ(r.photos[1].points, 0);
    EXPECT_EQ(r.photos[2].points, 127) << "photo_not_seen";
    EXPECT_EQ(r.photos[3].points, 131) << "photo_incorrect";
    ASSERT_EQ(r.low_flight.size(), 1u);
    EXPECT_EQ(r.low_flight[0].points, 137) << "low_flight";
    EXPECT_EQ(r.external_view.points, 139) << "external_view";
    EXPECT_EQ(r.pause.points, 149) << "pause";
    ASSERT_EQ(r.turns.size(), 2u) << "turn_deg, turn_s";
    EXPECT_EQ(r.turns[0].points, 151) << "turn";
    EXPECT_EQ(r.turns[1].points, 6) << "turn_max";
    EXPECT_EQ(r.landing.points, 163) << "landing_out, landing_half_width_m";
    EXPECT_EQ(r.subtotals.turns, 157);
    EXPECT_EQ(r.total, 42 + 103 + 101 + 107 + 109 + 113 + 127 + 131 + 137 + 139 + 149 + 157 + 163);

    // The bands, the bounce and landing_none.
    doc.landing = {{C::Blue, {}, {sample(7900), sample(7950)}},
                   {C::Red, {}, {sample(8003)}},
                   {C::Green, {}, {sample(8003), sample(8004)}},
                   {C::Blue, {}, {sample(8004), sample(8008.5)}},
                   {C::Green, {}, {sample(8009), sample(8100)}}};
    PilotResult landed = score(task, route, doc, "p");
    EXPECT_EQ(landed.landing.touchdown, Touchdown::AfterBounce) << "bounce_m";
    EXPECT_EQ(landed.landing.points, 13) << "landing_bands";
    doc.landing.resize(3);
    landed = score(task, route, doc, "p");
    EXPECT_EQ(landed.landing.points, 11);
    doc.landing.clear();
    EXPECT_EQ(score(task, route, doc, "p").landing.points, 167) << "landing_none";
    EXPECT_FALSE(r.turns[1].exempt) << "turn_after_tp_s";
}

} // namespace
