// Whatever the simulator reports, the plug-in stays sound: readings that are
// not numbers, infinite or huge, and a simulator that knows none of the data
// references. (Run under the sanitizer build, these also show undefined
// behaviour.)
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <limits>

#include <gtest/gtest.h>

#include "flight.h"
#include "harness.h"

namespace navtrak::test {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

std::string fixed(const char *format, double value) {
    char text[128];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// --- the stopwatch ---------------------------------------------------------------------

struct ReadingCase {
    const char *what;
    float reading;
    const char *time;    // of the point written at that reading
    const char *seconds; // its whole-second count
};

class ExtremeStopwatch : public ::testing::TestWithParam<ReadingCase> {};

TEST_P(ExtremeStopwatch, WholeSecondsAreZeroForNaNAndTheNearestBoundBeyondTheRange) {
    const ReadingCase &c = GetParam();
    Harness h;
    Flight f(h);
    f.start().startStopwatch().steps(4).takeOff();
    f.at(2.0f);
    f.at(c.reading);
    EXPECT_EQ(h.shown(), Shown::Recording);
    ASSERT_TRUE(stringAt(h.last(), 13, 8).has_value());
    EXPECT_EQ(stringAt(h.last(), 13, 8)->text, std::string("rec ") + c.time);
    f.stopStopwatch();
    f.at(5.0f);
    EXPECT_EQ(h.shown(), Shown::Finished);
    const std::vector<EnRoutePoint> points = enRoutePoints(h.documentLines());
    ASSERT_EQ(points.size(), 2u);
    EXPECT_EQ(points[1].time, c.time);
    EXPECT_EQ(points[1].seconds, c.seconds);
    EXPECT_TRUE(isWellFormedXml(h.document()));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExtremeStopwatch,
    ::testing::Values(ReadingCase{"not a number", kNaN, "0:0:0", "0"},
                      ReadingCase{"plus infinity", kInf, "3:14:7", "2147483647"},
                      ReadingCase{"3e9 s", 3.0e9f, "3:14:7", "2147483647"},
                      ReadingCase{"2 to the 31st s, the first float beyond the range",
                                  2147483648.0f, "3:14:7", "2147483647"},
                      ReadingCase{"the largest float", FLT_MAX, "3:14:7", "2147483647"},
                      ReadingCase{"minus infinity", -kInf, "-3:-14:-8", "-2147483648"},
                      ReadingCase{"minus 3e9 s", -3.0e9f, "-3:-14:-8", "-2147483648"},
                      ReadingCase{"2147483520 s, the last float in range", 2147483520.0f, "3:12:0",
                                  "2147483520"}),
    NameByWhat());

TEST(ExtremeStopwatch, WhileArmed) {
    const struct {
        const char *what;
        float reading;
        Shown shown;
    } cases[] = {{"not a number", kNaN, Shown::Nothing},
                 {"plus infinity", kInf, Shown::Armed},
                 {"minus infinity", -kInf, Shown::Armed}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Harness h;
        Flight f(h);
        f.start().startStopwatch();
        f.at(c.reading);
        EXPECT_EQ(h.shown(), c.shown);
        // A NaN reading is not below 0.2 s: the reference of the start stays
        // and a climb starts recording; minus infinity is below it.
        f.height(300.0);
        f.at(c.reading);
        EXPECT_EQ(h.shown() == Shown::Recording, std::isnan(c.reading) || c.reading > 0);
        f.quit();
        EXPECT_TRUE(isWellFormedXml(h.document()));
    }
}

TEST(ExtremeStopwatch, DuringTheLanding) {
    for (float reading : {kNaN, kInf, -kInf, FLT_MAX, -FLT_MAX, 2147483520.0f}) {
        SCOPED_TRACE(reading);
        Harness h;
        Flight f(h);
        f.start().startStopwatch().steps(4).takeOff();
        f.moveTo(47.5f, -1.25f).height(10.0);
        f.at(reading); // the return: landing start in the next tick
        f.at(reading);
        for (float later : {reading, 1.0f, 50.0f, kNaN, reading}) {
            f.height(0.1);
            f.at(later);
        }
        EXPECT_NE(h.shown(), Shown::Nothing);
        f.quit();
        const std::string doc = h.document();
        EXPECT_TRUE(isWellFormedXml(doc));
        EXPECT_EQ(countOf(doc, "</kml> "), 1u);
    }
}

// --- elevations and positions ------------------------------------------------------------

TEST(ExtremeReadings, ANaNElevationAtTheDepartureNeverTakesOff) {
    Harness h;
    Flight f(h);
    f.start();
    f.elevation = kNaN;
    f.frame();
    f.startStopwatch().steps(4);
    for (float metres : {100.0f, 3000.0f, FLT_MAX, kInf}) {
        f.elevation = metres;
        f.step();
        EXPECT_EQ(h.shown(), Shown::Armed) << metres;
    }
}

TEST(ExtremeReadings, HugeNumbersAreWrittenInFull) {
    Harness h;
    Flight f(h);
    f.start().startStopwatch().steps(4).takeOff();
    f.moveTo(FLT_MAX, -FLT_MAX);
    f.elevation = FLT_MAX;
    f.at(2.0f);
    f.moveTo(-FLT_MAX, FLT_MAX);
    f.elevation = -FLT_MAX;
    f.at(3.0f);
    f.endRecording();
    const std::vector<EnRoutePoint> points = enRoutePoints(h.documentLines());
    ASSERT_EQ(points.size(), 2u);
    const std::string big = fixed("%.6f", static_cast<double>(FLT_MAX));
    EXPECT_EQ(points[0].coordinates, "-" + big + "," + big + ",0");
    EXPECT_EQ(points[0].height, fixed("%.1f", feetOf(FLT_MAX)));
    EXPECT_EQ(points[1].coordinates, big + ",-" + big + ",0");
    EXPECT_EQ(points[1].height, fixed("%.1f", feetOf(-FLT_MAX)));
    EXPECT_EQ(points[0].code, "0000");
    EXPECT_EQ(points[1].code, "0100");
    EXPECT_TRUE(isWellFormedXml(h.document()));
}

TEST(ExtremeReadings, NotANumberEverywhereWhileRecordingAndLanding) {
    Harness h;
    Flight f(h);
    f.start().startStopwatch().steps(4).takeOff();
    f.at(2.0f);
    f.elevation = kNaN;
    f.at(3.0f); // a point with a NaN height; no landing (NaN is not below 15 ft)
    EXPECT_EQ(h.shown(), Shown::Recording);
    f.dt = 0.005f;
    f.type("210"); // photo at the field position, within second 3
    // With a NaN position no comparison finds the aircraft outside the box:
    // low enough, the landing starts.
    f.moveTo(kNaN, kNaN).height(10.0);
    f.at(4.5f);
    EXPECT_EQ(h.shown(), Shown::Landing);
    f.at(4.75f);
    f.elevation = kNaN;
    f.at(5.25f); // a sample in neither range, no red marker
    f.moveTo(47.5f, -1.25f).height(0.5);
    f.at(5.5f);
    f.quit();
    const std::vector<std::string> lines = h.documentLines();
    EXPECT_TRUE(isWellFormedXml(h.document()));
    EXPECT_EQ(enRoutePoints(lines).size(), 3u);
    EXPECT_EQ(photoNames(lines), std::vector<std::string>{"<name>      photo: 210</name>"});
    const std::vector<Segment> segments = landingSegments(lines);
    ASSERT_EQ(segments.size(), 2u);
    EXPECT_EQ(segments[0], (Segment{"blue", {}}));
    EXPECT_EQ(segments[1], (Segment{"green", {"-1.250000,47.500000,2.5"}}));
}

// --- a simulator that knows none of the data references ------------------------------------

TEST(UnknownData, ASessionRunsOnNullHandles) {
    Harness h;
    h.sim().forgetAllData();
    Flight f(h);
    f.start();
    for (const sim::DataAccess &a : h.last().data)
        EXPECT_FALSE(a.known) << describe(a);
    EXPECT_EQ(h.shown(), Shown::Ready) << "every read through a null handle gives 0";
    f.startStopwatch().steps(8).takeOff().record(2.0);
    h.keyDown('2');
    f.steps(20);
    EXPECT_EQ(h.shown(), Shown::Ready);
    f.quit();
    const std::vector<std::string> lines = h.documentLines();
    ASSERT_EQ(lines.size(), kOpeningLines + 2);
    EXPECT_TRUE(isWellFormedXml(h.document()));
    f.start().quit();
    h.stop();
}

TEST(UnknownData, ThePresetReappliedOnNullHandlesKeepsTrying) {
    // The handles of the session start stay valid; the preset re-applied
    // after the simulator forgot every name looks them all up again and gets
    // null handles, the wind handle among them, which then reads 0.
    Harness h;
    Flight f(h);
    f.start().startStopwatch().steps(4).takeOff();
    f.at(2.0f);
    h.sim().forgetAllData();
    h.setFloat(ref::kWind, 5.0f);
    const std::size_t from = h.mark();
    f.at(3.0f);
    f.at(4.0f);
    f.at(5.0f);
    std::size_t unknownFinds = 0, unknownWrites = 0;
    for (const sim::DataAccess &a : h.dataSince(from)) {
        if (a.op == sim::DataAccess::Op::Find)
            unknownFinds += a.known ? 0 : 1;
        if (a.op == sim::DataAccess::Op::SetFloat || a.op == sim::DataAccess::Op::SetInt)
            unknownWrites += a.known ? 0 : 1;
    }
    EXPECT_EQ(unknownFinds, 3u * 20u);
    EXPECT_EQ(unknownWrites, 3u * 20u);
    EXPECT_EQ(h.getFloat(ref::kWind), 5.0f);
    f.endRecording();
    EXPECT_EQ(enRoutePoints(h.documentLines()).size(), 4u);
}

} // namespace
} // namespace navtrak::test
