// The landing measurement: the window and its countdown, the sample instants,
// the colours of the segments and the red marker, and a stopwatch that stops,
// stands still or is reset during the measurement.
#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "flight.h"
#include "harness.h"

namespace navtrak::test {
namespace {

using Segments = std::vector<Segment>;

// The tuple line of a sample on the field of Flight's default position.
std::string at(const char *height) { return std::string("-1.250000,47.500000,") + height; }

// Flies to the frame in which the return test moves to landing start, at
// `reading`, then runs the landing-start tick at `start`.
void flyToLandingStart(Flight &f, float reading, float start) {
    f.start().startStopwatch().steps(4).takeOff().record(1.0);
    f.moveTo(f.field().lat, f.field().lon).height(10.0);
    f.at(reading);
    EXPECT_EQ(f.harness().shown(), Shown::Landing);
    f.at(start);
}

// --- window and countdown ------------------------------------------------------------

TEST(LandingWindow, CountdownFromNegativeThroughThirtyToMinusOneThenTheEnd) {
    Harness h;
    Flight f(h);
    f.start().startStopwatch().steps(4).takeOff();
    f.moveTo(47.5f, -1.25f).height(10.0);
    f.at(612.6f);
    // ChronoAter still holds its session-start value 0 in the frame that
    // moves to landing start.
    ASSERT_TRUE(stringAt(h.last(), 13, 8).has_value());
    EXPECT_EQ(stringAt(h.last(), 13, 8)->text, "ATT -612   ");
    f.at(612.7f);
    ASSERT_TRUE(stringAt(h.last(), 13, 8).has_value());
    EXPECT_EQ(stringAt(h.last(), 13, 8)->text, "ATT 30   ");
    const struct {
        float reading;
        const char *shown;
    } frames[] = {{613.0f, "ATT 29   "},
                  {630.5f, "ATT 12   "},
                  {642.0f, "ATT 0   "},
                  {642.99f, "ATT 0   "},
                  {643.0f, "ATT -1   "}};
    for (const auto &fr : frames) {
        f.at(fr.reading);
        ASSERT_TRUE(stringAt(h.last(), 13, 8).has_value()) << fr.reading;
        EXPECT_EQ(stringAt(h.last(), 13, 8)->text, fr.shown) << fr.reading;
    }
    f.at(643.05f);
    EXPECT_EQ(h.shown(), Shown::Finished);
    EXPECT_FALSE(stringAt(h.last(), 13, 8).has_value());
}

struct WindowCase {
    const char *what;
    float start; // reading of the landing-start tick
    double dt;   // stopwatch time between ticks
};

class LandingSamples : public ::testing::TestWithParam<WindowCase> {};

TEST_P(LandingSamples, FromFourTenthsAfterTheStartEveryFiveMillisecondsToTheEndSecond) {
    // Every tick's longitude encodes its index, so the tuples tell which
    // ticks were sample instants. The expected instants follow the rule: the
    // first reading at least 0.4 s after the landing-start reading, then each
    // reading at least 0.005 s after the previous sample's reading, up to and
    // including the first tick whose whole-second count exceeds the start's
    // count plus 30.
    const WindowCase &c = GetParam();
    Harness h;
    Flight f(h);
    flyToLandingStart(f, c.start - 0.05f, c.start);
    f.height(5.0); // blue all along: every sample adds one tuple
    const double start = static_cast<double>(c.start);
    const int end = static_cast<int>(c.start) + 30;
    double next = start + 0.4;
    std::vector<int> expected;
    for (int j = 1; j < 40000; ++j) {
        const float reading = static_cast<float>(start + c.dt * j);
        f.moveTo(47.5f, -1.25f + static_cast<float>(j) / 65536.0f);
        f.at(reading);
        const double r = static_cast<double>(reading);
        if (r >= next) {
            expected.push_back(j);
            next = r + 0.005;
        }
        if (static_cast<int>(r) > end)
            break;
        ASSERT_EQ(h.shown(), Shown::Landing) << "tick " << j << " at " << r;
    }
    f.step();
    EXPECT_EQ(h.shown(), Shown::Finished);
    const Segments segments = landingSegments(h.documentLines());
    ASSERT_EQ(segments.size(), 1u);
    ASSERT_EQ(segments[0].tuples.size(), expected.size());
    auto tick = [](const std::string &tuple) {
        const double lon = std::stod(tuple.substr(0, tuple.find(',')));
        return static_cast<int>(std::lround((lon + 1.25) * 65536.0));
    };
    EXPECT_EQ(tick(segments[0].tuples.front()), expected.front());
    EXPECT_EQ(tick(segments[0].tuples.back()), expected.back());
}

INSTANTIATE_TEST_SUITE_P(Cases, LandingSamples,
                         ::testing::Values(WindowCase{"start 612_7 ticks 0_1 s", 612.7f, 0.1},
                                           WindowCase{"start 100_05 ticks 0_25 s", 100.05f, 0.25},
                                           WindowCase{"start 100_95 ticks 0_25 s", 100.95f, 0.25},
                                           WindowCase{"start 20_0 ticks 1_6 s", 20.0f, 1.6},
                                           WindowCase{"start 5_5 ticks 4 ms", 5.5f, 0.004}),
                         NameByWhat());

TEST(LandingWindow, A0_4SecondWaitMeasuredInDoubleFromTheWidenedReading) {
    // 612.7f widened is 612.70001220703125, so samples may come from
    // 613.10001220703125 on; 613.1f widened is 613.0999755859375, just short.
    Harness h;
    Flight f(h);
    flyToLandingStart(f, 612.6f, 612.7f);
    f.height(5.0);
    f.at(613.1f);
    f.at(613.10004f);
    f.quit();
    EXPECT_EQ(landingSegments(h.documentLines()), (Segments{{"blue", {at("7.0")}}}));
}

TEST(LandingWindow, AGoAroundStaysBlueUntilTheWindowEnds) {
    Harness h;
    Flight f(h);
    flyToLandingStart(f, 50.5f, 50.75f);
    for (double feet : {4.0, 80.0, 300.0, 900.0}) {
        f.height(feet);
        f.timer += 1.0f;
        f.frame();
    }
    f.moveTo(47.8f, -1.0f);
    f.dt = 0.5f;
    f.rollOut();
    const std::vector<std::string> lines = h.documentLines();
    const Segments segments = landingSegments(lines);
    ASSERT_EQ(segments.size(), 1u);
    EXPECT_EQ(segments[0].colour, "blue");
    EXPECT_EQ(segments[0].tuples[0], at("6.0"));
    // No return to recording: the last en-route point is the one before the landing.
    EXPECT_EQ(enRoutePoints(lines).back().seconds, "50");
}

TEST(LandingWindow, ARollLongerThanTheWindowIsCutAtItsEnd) {
    Harness h;
    Flight f(h);
    flyToLandingStart(f, 50.5f, 50.75f);
    f.land({3.0, 0.1, 0.0});
    f.dt = 0.5f;
    f.rollOut();
    const std::string closed = h.document();
    f.record(20.0);
    EXPECT_EQ(h.document(), closed);
    const Segments segments = landingSegments(splitLines(closed));
    ASSERT_EQ(segments.size(), 3u);
    EXPECT_EQ(segments.back().colour, "green");
    EXPECT_EQ(segments.back().tuples.back(), at("2.0"));
}

// --- colours and the red marker -------------------------------------------------------

struct ColourCase {
    const char *what;
    std::vector<double> heights; // one sample each, feet above the field
    Segments segments;
};

class LandingColours : public ::testing::TestWithParam<ColourCase> {};

TEST_P(LandingColours, SegmentsFollowTheHeightOfEachSample) {
    const ColourCase &c = GetParam();
    Harness h;
    Flight f(h);
    flyToLandingStart(f, 50.5f, 50.75f);
    f.timer += 0.45f;
    for (double feet : c.heights) {
        f.height(feet);
        f.timer += 0.05f;
        f.frame();
    }
    f.quit();
    EXPECT_EQ(landingSegments(h.documentLines()), c.segments);
    EXPECT_TRUE(isWellFormedXml(h.document()));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LandingColours,
    ::testing::Values(ColourCase{"worked example",
                                 {6.0, 2.5, 0.1, 0.5, 1.5, 0.1, 0.0},
                                 {{"blue", {at("8.0"), at("4.5")}},
                                  {"red", {at("12.1")}},
                                  {"green", {at("2.5")}},
                                  {"blue", {at("3.5")}},
                                  {"green", {at("2.1"), at("2.0")}}}},
                      ColourCase{"first sample in the green range",
                                 {0.5, 0.3},
                                 {{"blue", {}}, {"green", {at("2.5"), at("2.3")}}}},
                      ColourCase{"first sample below 0_2 ft",
                                 {0.1, 0.0},
                                 {{"blue", {}}, {"red", {at("12.1")}}, {"green", {at("2.0")}}}},
                      ColourCase{"touchdown between 0_2 and 0_82 ft: no red marker",
                                 {3.0, 0.6, 0.3, 0.22, 0.4},
                                 {{"blue", {at("5.0")}},
                                  {"green", {at("2.6"), at("2.3"), at("2.2"), at("2.4")}}}},
                      ColourCase{"a bounce: one red marker only",
                                 {2.0, 0.1, 3.0, 0.1, 0.0},
                                 {{"blue", {at("4.0")}},
                                  {"red", {at("12.1")}},
                                  {"green", {}},
                                  {"blue", {at("5.0")}},
                                  {"green", {at("2.1"), at("2.0")}}}},
                      ColourCase{"negative heights",
                                 {-0.5, -2.5},
                                 {{"blue", {}}, {"red", {at("11.5")}}, {"green", {at("-0.5")}}}},
                      ColourCase{"no sample at all", {}, {{"blue", {}}}}),
    NameByWhat());

struct RedEdgeCase {
    const char *what;
    float elevation; // metres, the field at 0 m
    bool red;
};

class RedMarkerEdge : public ::testing::TestWithParam<RedEdgeCase> {};

TEST_P(RedMarkerEdge, NeedsAHeightBelowTwoTenthsOfAFoot) {
    // h is the elevation in feet minus the reference; a float elevation gives
    // no h of exactly 0.2 (an exhaustive search finds none), so the closest
    // readings below and above 0.2 ft are taken.
    const RedEdgeCase &c = GetParam();
    ASSERT_EQ(feetOf(c.elevation) < 0.2, c.red);
    Harness h;
    Flight f(h);
    flyToLandingStart(f, 50.5f, 50.75f);
    f.elevation = c.elevation;
    f.at(51.25f);
    f.quit();
    const Segments segments = landingSegments(h.documentLines());
    ASSERT_EQ(segments.size(), c.red ? 3u : 2u);
    EXPECT_EQ(segments[1].colour, c.red ? "red" : "green");
    EXPECT_EQ(segments[1].tuples, (std::vector<std::string>{at(c.red ? "12.2" : "2.2")}));
}

INSTANTIATE_TEST_SUITE_P(Cases, RedMarkerEdge,
                         ::testing::Values(RedEdgeCase{"just below 0_2 ft", metresBelow(0.2), true},
                                           RedEdgeCase{"just above 0_2 ft", metresAtOrAbove(0.2),
                                                       false}),
                         NameByWhat());

TEST(LandingColours, ExactlyAtTheBlueGreenLimitASampleAddsAndSwitchesNothing) {
    // A field 9.08e-11 m above sea level (0x1.8f8328p-34) and an elevation of
    // 0.249939039 m (0x1.ffe00ap-3): the elevation in feet equals the
    // reference plus 0.82 in double precision, exactly.
    const float field = 0x1.8f8328p-34f;
    const float atLimit = 0x1.ffe00ap-3f;
    ASSERT_EQ(feetOf(atLimit), feetOf(field) + 0.82);
    Harness h;
    Flight f(h, Flight::Field{47.5f, -1.25f, field});
    flyToLandingStart(f, 50.5f, 50.75f);
    const struct {
        float elevation;
    } samples[] = {{atLimit}, {metresFor(field, 2.0)}, {atLimit}, {metresFor(field, 0.5)},
                   {atLimit}, {metresFor(field, 0.5)}};
    f.timer = 51.2f;
    for (const auto &s : samples) {
        f.elevation = s.elevation;
        f.timer += 0.05f;
        f.frame();
    }
    f.quit();
    EXPECT_EQ(landingSegments(h.documentLines()),
              (Segments{{"blue", {at("4.0")}}, {"green", {at("2.5"), at("2.5")}}}));
}

// --- the stopwatch during the measurement -------------------------------------------------

TEST(LandingStopwatch, StoppedAtASampleInstantThatSampleIsWrittenThenTheDocumentCloses) {
    Harness h;
    Flight f(h);
    flyToLandingStart(f, 50.5f, 50.75f);
    f.land({5.0, 4.0});
    f.stopStopwatch().height(3.0);
    f.timer += 0.05f;
    f.frame();
    EXPECT_EQ(h.shown(), Shown::Landing);
    f.frame();
    EXPECT_EQ(h.shown(), Shown::Finished);
    EXPECT_EQ(landingSegments(h.documentLines()),
              (Segments{{"blue", {at("7.0"), at("6.0"), at("5.0")}}}));
    EXPECT_EQ(h.documentLines().back(), "</kml> ");
}

TEST(LandingStopwatch, StandingStillWithinFiveMillisecondsLeavesTheMeasurementOpen) {
    Harness h;
    Flight f(h);
    flyToLandingStart(f, 50.5f, 50.75f);
    f.land({5.0});
    const float last = f.timer;
    f.timer = last + 0.004f;
    f.height(1.0);
    for (int i = 0; i < 100; ++i)
        f.frame();
    EXPECT_EQ(h.shown(), Shown::Landing);
    f.stopStopwatch();
    f.steps(100);
    EXPECT_EQ(h.shown(), Shown::Landing) << "stopped, but no sample instant finds it so";
    f.quit();
    EXPECT_EQ(landingSegments(h.documentLines()), (Segments{{"blue", {at("7.0")}}}));
    EXPECT_EQ(h.documentLines().back(), "</kml> ");
}

TEST(LandingStopwatch, StandingStillFromTheLandingStartTakesNoSample) {
    for (int running : {1, 0}) {
        SCOPED_TRACE(running != 0 ? "running flag set" : "stopped");
        Harness h;
        Flight f(h);
        flyToLandingStart(f, 50.5f, 50.75f);
        f.running = running;
        f.height(0.0);
        for (int i = 0; i < 200; ++i)
            f.frame();
        EXPECT_EQ(h.shown(), Shown::Landing);
        f.quit();
        EXPECT_EQ(landingSegments(h.documentLines()), (Segments{{"blue", {}}}));
        EXPECT_TRUE(isWellFormedXml(h.document()));
    }
}

TEST(LandingStopwatch, AResetWhileRunningWaitsForTheReadingToComeBack) {
    Harness h;
    Flight f(h);
    flyToLandingStart(f, 99.9f, 100.0f); // ChronoAter 130, first sample from 100.4 s
    f.height(5.0);
    f.at(100.5f);
    f.at(101.0f); // the next sample may come from 101.005 s
    f.at(0.0f);
    ASSERT_TRUE(stringAt(h.last(), 13, 8).has_value());
    EXPECT_EQ(stringAt(h.last(), 13, 8)->text, "ATT 130   ");
    f.at(50.0f);
    f.at(101.0f);
    f.height(4.0);
    f.at(101.1f);
    f.height(5.0);
    f.at(130.9f);
    EXPECT_EQ(h.shown(), Shown::Landing);
    f.at(131.0f);
    EXPECT_EQ(h.shown(), Shown::Landing);
    f.at(131.1f);
    EXPECT_EQ(h.shown(), Shown::Finished);
    EXPECT_EQ(landingSegments(h.documentLines()),
              (Segments{{"blue", {at("7.0"), at("7.0"), at("6.0"), at("7.0"), at("7.0")}}}));
}

// --- several landings in one load of the plug-in --------------------------------------------

// The red marker is written once per session, not once per load: every
// session of a load has its own first contact, whatever ended the one before.
TEST(LandingSessions, EverySessionOfALoadHasItsOwnRedMarker) {
    const Segments touchdown{{"blue", {at("4.0")}}, {"red", {at("12.1")}}, {"green", {at("2.0")}}};
    const struct {
        const char *what;
        std::function<void(Flight &)> end; // ends a session whose landing has touched down
    } ends[] = {
        {"quit during the measurement", [](Flight &f) { f.quit(); }},
        {"the window runs out, then quit", [](Flight &f) { f.rollOut().quit(); }},
        {"a sample finds the stopwatch stopped, then quit",
         [](Flight &f) {
             f.stopStopwatch();
             f.at(f.timer + 0.05f);
             f.frame();
             EXPECT_EQ(f.harness().shown(), Shown::Finished);
             f.quit();
         }},
    };
    for (const auto &e : ends) {
        SCOPED_TRACE(e.what);
        Harness h;
        Flight f(h);
        for (int session = 1; session <= 3; ++session) {
            SCOPED_TRACE("session " + std::to_string(session));
            f.start().startStopwatch().steps(4).takeOff().record(1.0);
            f.comeBack().land({2.0, 0.1, 0.0});
            e.end(f);
            // The segments up to the first point on the ground; the roll-out
            // goes on adding green points.
            Segments head = landingSegments(h.documentLines());
            if (head.size() > touchdown.size())
                head.resize(touchdown.size());
            if (!head.empty() && head.back().tuples.size() > 1)
                head.back().tuples.resize(1);
            EXPECT_EQ(head, touchdown) << "the first contact is the red marker";
            EXPECT_EQ(h.documentLines().back(), "</kml> ");
        }
    }
}

} // namespace
} // namespace navtrak::test
