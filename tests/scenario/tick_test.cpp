// The frame tick: departure reference, take-off, one point per new stopwatch
// second, the end of a recording without landing, the pause and external-view
// latches, the autopilot, the return box and the reads of every tick.
#include <cmath>

#include <gtest/gtest.h>

#include "flight.h"
#include "harness.h"

namespace navtrak::test {
namespace {

using Op = sim::DataAccess::Op;

std::vector<std::string> codes(const Harness &h) {
    std::vector<std::string> result;
    for (const EnRoutePoint &p : enRoutePoints(h.documentLines()))
        result.push_back(p.code);
    return result;
}

std::vector<std::string> secondsWritten(const Harness &h) {
    std::vector<std::string> result;
    for (const EnRoutePoint &p : enRoutePoints(h.documentLines()))
        result.push_back(p.seconds);
    return result;
}

using Strings = std::vector<std::string>;

// --- departure reference and take-off --------------------------------------------------

struct CaptureCase {
    const char *what;
    float reading;
    bool captured;
};

class DepartureCapture : public ::testing::TestWithParam<CaptureCase> {};

TEST_P(DepartureCapture, FollowsTheAircraftOnlyBelowTwoTenthsOfASecond) {
    // The reference was taken on the ground at 0 ft. This frame reads the
    // stopwatch at `reading` with the aircraft at 164 ft: captured again, the
    // aircraft is 0 ft above its reference; not captured, it is 164 ft above
    // the old one and recording starts in this very tick.
    const CaptureCase &c = GetParam();
    Harness h;
    Flight f(h);
    f.start().startStopwatch();
    f.elevation = 50.0f;
    f.at(c.reading);
    EXPECT_EQ(h.shown() == Shown::Recording, !c.captured) << h.shown();
    f.at(1.0f);
    EXPECT_EQ(h.shown(), c.captured ? Shown::Armed : Shown::Recording);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DepartureCapture,
    ::testing::Values(CaptureCase{"zero", 0.0f, true},
                      CaptureCase{"the float just below 0_2", std::nextafter(0.2f, 0.0f), true},
                      // 0.2f widened to double is 0.20000000298..., above the double 0.2.
                      CaptureCase{"0_2 in single precision", 0.2f, false},
                      CaptureCase{"half a second", 0.5f, false},
                      CaptureCase{"a negative reading", -1.0f, true}),
    NameByWhat());

TEST(DepartureReference, NeverStartedStopwatchNeverRecordsAtAnyAltitude) {
    Harness h;
    Flight f(h);
    f.start();
    for (float metres : {0.0f, 100.0f, 1000.0f, 3000.0f, 9000.0f}) {
        f.elevation = metres;
        f.frame();
        EXPECT_EQ(h.shown(), Shown::Ready) << metres << " m";
    }
    f.quit();
    EXPECT_EQ(enRoutePoints(h.documentLines()).size(), 0u);
}

TEST(DepartureReference, AResetToZeroInFlightCapturesItAgain) {
    // Armed at 82 ft above the runway (not yet 100 ft), the stopwatch is
    // reset: 82 ft becomes the reference, and 164 ft is no longer enough.
    Harness h;
    Flight f(h);
    f.start().startStopwatch();
    f.elevation = 25.0f; // 82.02 ft
    f.at(5.0f);
    EXPECT_EQ(h.shown(), Shown::Armed);
    f.at(0.0f);
    f.elevation = 50.0f; // 164.04 ft: 82.02 ft above the new reference
    f.at(1.0f);
    EXPECT_EQ(h.shown(), Shown::Armed);
    f.elevation = 56.0f; // 183.72 ft: 101.7 ft above it
    f.at(1.5f);
    EXPECT_EQ(h.shown(), Shown::Recording);
}

// Elevations reach the tick in single precision and become feet in double
// precision (metres times 3.2808), so the feet of a threshold itself (the
// reference plus 100, 15 or 500 ft) is not the value of any float reading: an
// exhaustive search over float pairs finds none. The cases below use the two
// readings closest to the threshold, one on each side, so they pin the
// threshold and the direction of the comparison to a few millionths of a foot.
struct FieldCase {
    const char *what;
    float fieldMetres;
};

const FieldCase kFields[] = {
    {"sea level", 0.0f}, {"field at 150 m", 150.0f}, {"field below sea level", -20.0f}};

class Thresholds : public ::testing::TestWithParam<FieldCase> {};

TEST_P(Thresholds, TakeOffNeedsMoreThan100FeetAboveTheReference) {
    const float field = GetParam().fieldMetres;
    const double limit = feetOf(field) + 100.0;
    Harness h;
    Flight f(h, Flight::Field{47.5f, -1.25f, field});
    f.start().startStopwatch().steps(4);
    f.elevation = metresAtOrBelow(limit);
    ASSERT_LE(feetOf(f.elevation), limit);
    f.steps(3);
    EXPECT_EQ(h.shown(), Shown::Armed);
    f.elevation = metresAbove(limit);
    ASSERT_GT(feetOf(f.elevation), limit);
    f.step();
    EXPECT_EQ(h.shown(), Shown::Recording);
}

TEST_P(Thresholds, LandingStartNeedsLessThan15FeetAboveTheReference) {
    const float field = GetParam().fieldMetres;
    const double limit = feetOf(field) + 15.0;
    Harness h;
    Flight f(h, Flight::Field{47.5f, -1.25f, field});
    f.start().startStopwatch().steps(4).takeOff().record(1.0);
    f.moveTo(47.5f, -1.25f);
    f.elevation = metresAtOrAbove(limit);
    ASSERT_GE(feetOf(f.elevation), limit);
    f.steps(3);
    EXPECT_EQ(h.shown(), Shown::Recording);
    f.elevation = metresBelow(limit);
    ASSERT_LT(feetOf(f.elevation), limit);
    f.step();
    EXPECT_EQ(h.shown(), Shown::Landing);
}

TEST_P(Thresholds, LowFlightFlagNeedsLessThan500FeetAboveTheReference) {
    const float field = GetParam().fieldMetres;
    const double limit = feetOf(field) + 500.0;
    Harness h;
    Flight f(h, Flight::Field{47.5f, -1.25f, field});
    f.start().startStopwatch().steps(4).takeOff();
    f.elevation = metresAtOrAbove(limit);
    f.at(2.0f);
    f.elevation = metresBelow(limit);
    f.at(3.0f);
    f.elevation = metresAtOrAbove(limit + 1000.0);
    f.at(4.0f);
    f.endRecording();
    EXPECT_EQ(codes(h), (Strings{"0000", "0100", "0000"}));
}

INSTANTIATE_TEST_SUITE_P(Fields, Thresholds, ::testing::ValuesIn(kFields), NameByWhat());

// --- the new-second step ------------------------------------------------------------

TEST(NewSecond, OnePointPerNewCountForTheCountItReads) {
    Harness h;
    Flight f(h);
    f.start().startStopwatch();
    f.height(300.0);
    f.at(0.5f); // take-off with the count at 0
    EXPECT_EQ(h.shown(), Shown::Recording);
    struct Frame {
        float reading;
        const char *time; // of the point written in this frame, or nullptr
    };
    const Frame frames[] = {
        {0.75f, nullptr},     // count 0: nothing new since the session start
        {1.0f, "0:0:1"},      //
        {1.9f, nullptr},      //
        {7.2f, "0:0:7"},      // seconds 2 to 6 skipped: one point, for 7
        {7.9f, nullptr},      //
        {6.5f, "0:0:6"},      // the count went down: still a new count
        {125.0f, "0:2:5"},    //
        {3725.5f, "1:2:5"},   //
        {216061.0f, "0:1:1"}, // 60 h 1 min 1 s: the hours wrap at 60
        {0.0f, "0:0:0"},      // reset while running
        {0.1f, nullptr},      //
        {1.0f, "0:0:1"},      //
    };
    std::vector<std::string> expectedTimes;
    Strings expectedSeconds;
    for (const Frame &fr : frames) {
        f.at(fr.reading);
        if (fr.time != nullptr) {
            expectedTimes.emplace_back(fr.time);
            expectedSeconds.push_back(std::to_string(static_cast<int>(fr.reading)));
        }
    }
    f.endRecording();
    const std::vector<EnRoutePoint> points = enRoutePoints(h.documentLines());
    ASSERT_EQ(points.size(), expectedTimes.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
        EXPECT_EQ(points[i].time, expectedTimes[i]) << "point " << i;
        EXPECT_EQ(points[i].seconds, expectedSeconds[i]) << "point " << i;
    }
}

TEST(NewSecond, FirstRecordingTickWritesAtOnceWhenTheCountIsNotZero) {
    Harness h;
    Flight f(h);
    f.start().startStopwatch();
    f.height(300.0);
    f.at(4.25f); // take-off: the phase step of this tick starts recording
    f.at(4.5f);  // the first recording tick: count 4, last handled 0
    f.at(4.75f);
    f.endRecording();
    EXPECT_EQ(secondsWritten(h), (Strings{"4"}));
}

TEST(NewSecond, ThePointCarriesThePositionAndElevationOfItsOwnTick) {
    Harness h;
    Flight f(h);
    f.start().startStopwatch().steps(4).takeOff();
    f.moveTo(47.515625f, -1.265625f);
    f.elevation = 120.0f; // 393.696 ft
    f.at(1.75f);
    f.moveTo(47.53125f, -1.28125f);
    f.elevation = 400.0f; // 1312.32 ft
    f.at(2.0f);
    f.moveTo(47.546875f, -1.296875f);
    f.elevation = 10.0f;
    f.at(2.5f);
    f.endRecording();
    const std::vector<EnRoutePoint> points = enRoutePoints(h.documentLines());
    ASSERT_EQ(points.size(), 2u);
    EXPECT_EQ(points[0].coordinates, "-1.265625,47.515625,0");
    EXPECT_EQ(points[0].height, "393.7");
    EXPECT_EQ(points[0].code, "0100");
    EXPECT_EQ(points[1].coordinates, "-1.281250,47.531250,0");
    EXPECT_EQ(points[1].height, "1312.3");
    EXPECT_EQ(points[1].code, "0000");
}

// --- the end of a recording without landing -------------------------------------------

TEST(EndOfRecording, ACountChangeWhileStoppedClosesTheDocumentForGood) {
    Harness h;
    Flight f(h);
    f.start().startStopwatch().steps(4).takeOff().record(2.0); // points 1, 2, 3
    f.stopStopwatch();
    f.at(0.0f); // reset while stopped: the count changes
    EXPECT_EQ(h.shown(), Shown::Finished);
    const std::string closed = h.document();
    const std::vector<std::string> lines = splitLines(closed);
    ASSERT_EQ(lines.size(), kOpeningLines + 3 * 12 + 2);
    EXPECT_EQ(lines[lines.size() - 2], "</Document> ");
    EXPECT_EQ(lines.back(), "</kml> ");
    EXPECT_EQ(secondsWritten(h), (Strings{"1", "2", "3"}));
    EXPECT_TRUE(isWellFormedXml(closed));

    // Nothing later writes anything: a return to the field, keys, a wrong
    // wind, an engaged autopilot, a running stopwatch.
    const std::size_t from = h.mark();
    f.comeBack(5.0);
    f.startStopwatch();
    h.setFloat(ref::kWind, 3.0f);
    h.setInt(ref::kAutopilot, 2);
    f.type("210");
    f.record(3.0);
    EXPECT_EQ(h.shown(), Shown::Finished);
    EXPECT_EQ(h.document(), closed);
    for (const sim::DataAccess &a : h.dataSince(from))
        EXPECT_TRUE(a.op == Op::GetInt || a.op == Op::GetFloat) << describe(a);
    EXPECT_EQ(h.getInt(ref::kAutopilot), 2);
}

TEST(EndOfRecording, AStoppedStopwatchLeftAloneNeitherWritesNorEnds) {
    Harness h;
    Flight f(h);
    f.start().startStopwatch().steps(4).takeOff().record(2.0);
    f.stopStopwatch();
    f.moveTo(47.6f, -1.1f);
    f.steps(60);
    EXPECT_EQ(h.shown(), Shown::Recording);
    // The return test still runs: the landing starts with the stopwatch stopped.
    f.comeBack(5.0);
    EXPECT_EQ(h.shown(), Shown::Landing);
    f.steps(60);
    EXPECT_EQ(h.shown(), Shown::Landing) << "no sample instant comes while the stopwatch stands";
    f.quit();
    const std::vector<std::string> lines = h.documentLines();
    EXPECT_EQ(secondsWritten(h), (Strings{"1", "2", "3"}));
    EXPECT_EQ(countLines(lines, "<styleUrl>#yellowLineGreenPoly20</styleUrl>"), 1u);
    EXPECT_TRUE(isWellFormedXml(h.document()));
}

TEST(EndOfRecording, AStopwatchStoppedBeforeTakeOffEndsAtTheFirstRecordingTick) {
    Harness h;
    Flight f(h);
    f.start().startStopwatch();
    f.at(3.0f);
    f.stopStopwatch();
    f.frame();
    EXPECT_EQ(h.shown(), Shown::Armed);
    f.takeOff();
    EXPECT_EQ(h.shown(), Shown::Recording);
    f.frame();
    EXPECT_EQ(h.shown(), Shown::Finished);
    const std::vector<std::string> lines = h.documentLines();
    ASSERT_EQ(lines.size(), kOpeningLines + 2);
    EXPECT_EQ(lines.back(), "</kml> ");
}

TEST(EndOfRecording, LowInsideTheReturnBoxInTheEndingFrameStaysFinished) {
    // The frame that ends the recording runs no return test: the aircraft
    // back low on the field in that very frame starts no landing.
    const struct {
        const char *what;
        float reading; // stopped; the count changes either way
    } cases[] = {{"moved on a second", 4.0f}, {"reset to zero", 0.0f}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Harness h;
        Flight f(h);
        f.start().startStopwatch().steps(4).takeOff().record(2.0); // points 1, 2, 3
        f.stopStopwatch().moveTo(f.field().lat, f.field().lon).height(5.0);
        f.at(c.reading);
        EXPECT_EQ(h.shown(), Shown::Finished);
        const std::string closed = h.document();
        const std::vector<std::string> lines = splitLines(closed);
        ASSERT_EQ(lines.size(), kOpeningLines + 3 * 12 + 2);
        EXPECT_EQ(lines.back(), "</kml> ");
        for (int i = 0; i < 3; ++i) {
            f.frame();
            EXPECT_EQ(h.shown(), Shown::Finished) << "frame " << i + 1 << " after the end";
        }
        f.startStopwatch().steps(8);
        EXPECT_EQ(h.shown(), Shown::Finished);
        EXPECT_EQ(h.document(), closed);
    }
}

// --- latches ----------------------------------------------------------------------------

struct PauseCase {
    const char *what;
    int value;
    bool beforeTakeOff;
    Strings codes; // of the points for seconds 1, 2 and 3
};

class PauseLatch : public ::testing::TestWithParam<PauseCase> {};

TEST_P(PauseLatch, OnlyExactlyOneLatchesForTheRestOfTheSession) {
    const PauseCase &c = GetParam();
    Harness h;
    Flight f(h);
    f.start().startStopwatch().steps(2);
    if (c.beforeTakeOff) {
        h.setInt(ref::kPaused, c.value);
        f.step();
        h.setInt(ref::kPaused, 0);
    }
    f.steps(2).takeOff();
    f.at(1.5f);
    if (!c.beforeTakeOff)
        h.setInt(ref::kPaused, c.value);
    f.at(2.0f); // the latch runs before the phase step: this point already shows it
    h.setInt(ref::kPaused, 0);
    f.at(3.0f);
    f.endRecording();
    EXPECT_EQ(codes(h), c.codes);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PauseLatch,
    ::testing::Values(PauseCase{"1 while recording", 1, false, {"0100", "0101", "0101"}},
                      PauseCase{"1 before take-off", 1, true, {"0101", "0101", "0101"}},
                      PauseCase{"2 while recording", 2, false, {"0100", "0100", "0100"}},
                      PauseCase{"minus 1 while recording", -1, false, {"0100", "0100", "0100"}},
                      PauseCase{"2 before take-off", 2, true, {"0100", "0100", "0100"}}),
    NameByWhat());

TEST(PauseLatch, OnceClosedThePauseFlagIsNoLongerRead) {
    Harness h;
    Flight f(h);
    f.start().startStopwatch();
    f.step();
    EXPECT_EQ(accesses(h.last().data, Op::GetInt, ref::kPaused).size(), 1u);
    h.setInt(ref::kPaused, 1);
    f.step();
    EXPECT_EQ(accesses(h.last().data, Op::GetInt, ref::kPaused).size(), 1u);
    h.setInt(ref::kPaused, 0);
    const std::size_t from = h.mark();
    f.steps(4).takeOff().record(2.0);
    EXPECT_TRUE(accesses(h.dataSince(from), Op::GetInt, ref::kPaused).empty());
}

TEST(ExternalView, LatchedAtANewSecondAndShownFromTheNextPoint) {
    Harness h;
    Flight f(h);
    f.start().startStopwatch().steps(4).takeOff();
    f.at(1.5f);
    h.setInt(ref::kViewExternal, 1);
    f.at(2.0f);
    h.setInt(ref::kViewExternal, 0);
    f.at(3.0f);
    f.at(4.0f);
    f.endRecording();
    EXPECT_EQ(codes(h), (Strings{"0100", "0100", "0110", "0110"}));
}

TEST(ExternalView, OnlyAFlagOfExactlyOneLatches) {
    for (int value : {2, -1, 255}) {
        SCOPED_TRACE(value);
        Harness h;
        Flight f(h);
        f.start().startStopwatch().steps(4).takeOff();
        h.setInt(ref::kViewExternal, value);
        f.at(1.5f);
        f.at(2.0f);
        f.at(3.0f);
        f.endRecording();
        EXPECT_EQ(codes(h), (Strings{"0100", "0100", "0100"}));
    }
}

TEST(ExternalView, UsedOnlyBeforeTakeOffOrBetweenSecondsItNeverShows) {
    Harness h;
    Flight f(h);
    f.start().startStopwatch();
    h.setInt(ref::kViewExternal, 1);
    f.steps(4);
    h.setInt(ref::kViewExternal, 0);
    f.takeOff();
    f.at(1.5f);
    h.setInt(ref::kViewExternal, 1); // between seconds 1 and 2 only
    f.at(1.6f);
    f.at(1.9f);
    h.setInt(ref::kViewExternal, 0);
    f.at(2.0f);
    f.at(3.0f);
    f.endRecording();
    EXPECT_EQ(codes(h), (Strings{"0100", "0100", "0100"}));
}

TEST(ExternalView, ReadOnlyAtNewSecondsOfRecordingUntilLatched) {
    Harness h;
    Flight f(h);
    const std::size_t armed = h.mark();
    f.start().startStopwatch().steps(4).takeOff();
    EXPECT_TRUE(accesses(h.dataSince(armed), Op::GetInt, ref::kViewExternal).empty());
    f.at(1.5f);
    EXPECT_EQ(accesses(h.last().data, Op::GetInt, ref::kViewExternal).size(), 1u);
    f.at(1.75f);
    EXPECT_TRUE(accesses(h.last().data, Op::GetInt, ref::kViewExternal).empty());
    h.setInt(ref::kViewExternal, 1);
    f.at(2.0f);
    EXPECT_EQ(accesses(h.last().data, Op::GetInt, ref::kViewExternal).size(), 1u);
    const std::size_t latched = h.mark();
    f.at(3.0f);
    f.at(4.0f);
    EXPECT_TRUE(accesses(h.dataSince(latched), Op::GetInt, ref::kViewExternal).empty());
}

// --- autopilot ----------------------------------------------------------------------------

TEST(Autopilot, DisengagedAtEveryNewSecondOfRecordingAndOnlyThen) {
    Harness h;
    Flight f(h);
    auto writes = [&](std::size_t from) {
        return accesses(h.dataSince(from), Op::SetInt, ref::kAutopilot);
    };

    std::size_t from = h.mark();
    f.start().startStopwatch();
    h.setInt(ref::kAutopilot, 2);
    f.steps(4);
    EXPECT_TRUE(writes(from).empty()) << "left alone before take-off";
    EXPECT_EQ(h.getInt(ref::kAutopilot), 2);

    f.takeOff(); // at 1.25 s: the phase step of the armed phase, no autopilot check
    EXPECT_TRUE(writes(from).empty());
    f.at(1.5f); // the first recording tick: count 1 is new
    ASSERT_EQ(writes(from).size(), 1u);
    EXPECT_EQ(writes(from)[0].value, 0.0);
    EXPECT_EQ(h.getInt(ref::kAutopilot), 0);

    from = h.mark();
    h.setInt(ref::kAutopilot, 1); // flight director only: not 0 either
    f.at(1.75f);
    EXPECT_TRUE(writes(from).empty()) << "between seconds";
    f.at(2.0f);
    EXPECT_EQ(writes(from).size(), 1u);
    EXPECT_EQ(h.getInt(ref::kAutopilot), 0);

    from = h.mark();
    f.at(3.0f); // off already: read, not written
    EXPECT_EQ(accesses(h.last().data, Op::GetInt, ref::kAutopilot).size(), 1u);
    EXPECT_TRUE(writes(from).empty());

    f.comeBack(10.0);
    f.step();
    from = h.mark();
    h.setInt(ref::kAutopilot, 2);
    f.record(3.0);
    EXPECT_EQ(h.shown(), Shown::Landing);
    EXPECT_TRUE(accesses(h.dataSince(from), Op::GetInt, ref::kAutopilot).empty());
    EXPECT_TRUE(writes(from).empty()) << "left alone during the landing";
    EXPECT_EQ(h.getInt(ref::kAutopilot), 2);
}

// --- the reads of a tick ---------------------------------------------------------------

TEST(TickReads, FiveReadsAndThePauseFlagWhileItsLatchIsOpen) {
    Harness h;
    Flight f(h);
    auto base = [](int running, float lat, float lon, float elev, float timer) {
        return std::vector<Access>{{Op::GetInt, ref::kTimerRunning, static_cast<double>(running)},
                                   {Op::GetFloat, ref::kLat, lat},
                                   {Op::GetFloat, ref::kLon, lon},
                                   {Op::GetFloat, ref::kElevation, elev},
                                   {Op::GetFloat, ref::kTimer, timer}};
    };
    const std::vector<Access> pauseRead = {{Op::GetInt, ref::kPaused, 0}};
    f.start().startStopwatch();
    f.at(0.5f);
    std::vector<Access> expected = concat({base(1, 47.5f, -1.25f, 0.0f, 0.5f), pauseRead});
    EXPECT_TRUE(accessesAt(h.last().data, 0, expected));
    EXPECT_EQ(h.last().data.size(), expected.size());

    f.height(300.0);
    f.at(0.75f); // take-off
    f.at(1.25f); // new second of recording
    const float elevation = f.elevation;
    h.setFloat(ref::kWind, 6.0f);
    expected = concat({base(1, 47.5f, -1.25f, elevation, 1.25f),
                       pauseRead,
                       {{Op::GetInt, ref::kViewExternal, 0},
                        {Op::GetInt, ref::kAutopilot, 0},
                        {Op::GetFloat, ref::kWind, 6.0}}});
    EXPECT_TRUE(accessesAt(h.last().data, 0, expected));
    EXPECT_EQ(h.last().data.size(), expected.size());

    f.at(1.5f); // no new second
    expected = concat({base(1, 47.5f, -1.25f, elevation, 1.5f), pauseRead});
    EXPECT_TRUE(accessesAt(h.last().data, 0, expected));
    EXPECT_EQ(h.last().data.size(), expected.size());

    h.setInt(ref::kPaused, 1);
    f.at(1.75f);
    h.setInt(ref::kPaused, 0);
    f.at(1.8f); // the latch is closed: five reads
    expected = base(1, 47.5f, -1.25f, elevation, 1.8f);
    EXPECT_TRUE(accessesAt(h.last().data, 0, expected));
    EXPECT_EQ(h.last().data.size(), expected.size());
}

// --- the return box ----------------------------------------------------------------------

// The reading on one axis closest to `limit` degrees of difference
// (departure − aircraft) on the given side of it. Differences of two floats
// widened to double are exact, but ±0.015 and ±0.025 themselves are not the
// difference of any two floats (an exhaustive search finds none), so the
// edge cases take the closest difference inside and the closest outside.
float edgeReading(float departure, double limit, bool inside) {
    auto diff = [departure](float y) {
        return static_cast<double>(departure) - static_cast<double>(y);
    };
    float y = static_cast<float>(static_cast<double>(departure) - limit);
    if (limit > 0) {
        // Inside: difference <= limit, that is y at or above the edge.
        while (diff(y) > limit)
            y = std::nextafter(y, INFINITY);
        while (diff(std::nextafter(y, -INFINITY)) <= limit)
            y = std::nextafter(y, -INFINITY);
        return inside ? y : std::nextafter(y, -INFINITY);
    }
    while (diff(y) < limit)
        y = std::nextafter(y, -INFINITY);
    while (diff(std::nextafter(y, INFINITY)) >= limit)
        y = std::nextafter(y, INFINITY);
    return inside ? y : std::nextafter(y, INFINITY);
}

struct BoxCase {
    const char *what;
    float fieldLat, fieldLon;
    bool onLatitude; // the edge crossed: latitude (±0.015) or longitude (±0.025)
    double limit;
    bool inside;
};

class ReturnBox : public ::testing::TestWithParam<BoxCase> {};

TEST_P(ReturnBox, EdgesBelongToTheBox) {
    const BoxCase &c = GetParam();
    float lat = c.fieldLat, lon = c.fieldLon;
    if (c.onLatitude)
        lat = edgeReading(c.fieldLat, c.limit, c.inside);
    else
        lon = edgeReading(c.fieldLon, c.limit, c.inside);
    const double d =
        c.onLatitude ? double(c.fieldLat) - double(lat) : double(c.fieldLon) - double(lon);
    ASSERT_EQ(std::abs(d) <= std::abs(c.limit), c.inside) << "difference " << d;

    Harness h;
    Flight f(h, Flight::Field{c.fieldLat, c.fieldLon, 0.0f});
    f.start().startStopwatch().steps(4).takeOff().record(1.0);
    f.moveTo(lat, lon).height(10.0);
    f.step();
    EXPECT_EQ(h.shown(), c.inside ? Shown::Landing : Shown::Recording) << "difference " << d;
}

std::vector<BoxCase> boxCases() {
    std::vector<BoxCase> cases;
    struct Field {
        const char *name;
        float lat, lon;
    };
    const Field fields[] = {{"field 47_5 N 1_25 W", 47.5f, -1.25f},
                            {"field 0 N 0 E", 0.0f, 0.0f},
                            {"field 33_9 S 151_2 E", -33.9f, 151.2f}};
    static std::vector<std::string> names; // TestParamInfo keeps the pointers
    names.reserve(64);
    for (const Field &field : fields)
        for (bool onLat : {true, false})
            for (double sign : {1.0, -1.0})
                for (bool inside : {true, false}) {
                    const double limit = sign * (onLat ? 0.015 : 0.025);
                    names.push_back(std::string(field.name) + (onLat ? " dLat " : " dLon ") +
                                    (sign > 0 ? "plus " : "minus ") +
                                    (inside ? "inside" : "outside"));
                    cases.push_back(
                        {names.back().c_str(), field.lat, field.lon, onLat, limit, inside});
                }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Edges, ReturnBox, ::testing::ValuesIn(boxCases()), NameByWhat());

TEST(ReturnBox, InsideTheBoxButNotLowEnoughDoesNotLand) {
    Harness h;
    Flight f(h);
    f.start().startStopwatch().steps(4).takeOff().record(1.0);
    f.moveTo(47.51f, -1.26f).height(40.0);
    f.steps(8);
    EXPECT_EQ(h.shown(), Shown::Recording);
    f.height(14.0);
    f.step();
    EXPECT_EQ(h.shown(), Shown::Landing);
}

} // namespace
} // namespace navtrak::test
