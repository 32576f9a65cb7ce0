// The rules on flights flown by navtrak-fly through the built plug-in, so
// that they hold for what the plug-in really writes: a turn of 150 degrees
// flown over its TP, and the low-flight digit checked against the
// elevation after a steep final descent, which the plug-in's landing
// samples only catch up with after a second or so.
//
// The aircraft flies the course of flown_course.h, its cruise due east
// at 100 kt from kCruiseStart; the gates stand where it is at chosen
// times, a third of a second past the whole second, so that a frame more
// or less cannot change a rounded crossing.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "document.h"
#include "flown_course.h"
#include "score.h"
#include "task.h"

namespace {

namespace fs = std::filesystem;
using namespace judge;

using judge_test::flown::kCruiseSpeed;
using judge_test::flown::kPi;
using judge_test::flown::latOf;
using judge_test::flown::lonOf;

struct Place {
    double east = 0, north = 0;
};

// Where the cruise is at stopwatch time t.
Place cruise(double t) { return {judge_test::flown::east(t), 0}; }

// From `from`, `seconds` at 100 kt on heading `heading`.
Place ahead(Place from, double heading, double seconds) {
    const double r = heading * kPi / 180, d = kCruiseSpeed * seconds;
    return {from.east + d * std::sin(r), from.north + d * std::cos(r)};
}

std::string latLon(Place p) { return latOf(p.north) + " " + lonOf(p.east); }

std::string coordinates(Place p) { return lonOf(p.east) + "," + latOf(p.north) + ",0"; }

// SP at 60.3 s, TP1 at 190.3 s, then a turn of 150 degrees to the right
// onto 240, FP 97 s further.
const Place kSp = cruise(60.3), kTp1 = cruise(190.3), kFp = ahead(kTp1, 240, 97);

std::string placemark(const std::string &name, Place p) {
    return "<Placemark><name>" + name + "</name><Point><coordinates>" + coordinates(p) +
           "</coordinates></Point></Placemark>\n";
}

class FlownRules : public ::testing::Test {
protected:
    // Flies the course, over every gate, then a level stretch at
    // `levelFt` over the field and a straight final of `finalM` to the
    // runway, and judges it.
    static PilotResult fly(const std::string &name, double levelFt, double finalM,
                           const std::string &gateLine, std::optional<double> ldgEast = {},
                           navtrak::Document *flown = nullptr) {
        const fs::path dir =
            fs::temp_directory_path() / ("navtrak-flown-" + std::to_string(getpid()) + "-" + name);
        fs::remove_all(dir);
        fs::create_directories(dir);
        const Place past = ahead(kFp, 240, 20), level = {finalM + 2000, -1500}, final = {finalM, 0};
        std::ofstream(dir / "f.flight")
            << "airfield field lat 45.0 lon 5.0 elev 300ft\nfps 60\n"
               "menu start\nwait 1s\nstopwatch start\nwait 2s\n"
               "takeoff heading 90 roll 300m speed 60kt\n"
               "climb heading 90 for 1km height 1500ft speed 100kt\n"
            << "cruise to " << latLon(kTp1) << "\nfly to " << latLon(past) << "\ndescend to "
            << latLon(level) << " height " << judge_test::flown::tenDigits(levelFt) << "ft\nfly to "
            << latLon(final) << "\nland at field speed 65kt roll 200m\nwait 35s\nmenu quit\n";
        std::string ldg;
        if (ldgEast)
            ldg = "<Placemark><name>LDG</name><LineString><coordinates>" +
                  coordinates({*ldgEast, 30}) + " " + coordinates({*ldgEast, -30}) +
                  "</coordinates></LineString></Placemark>\n";
        std::ofstream(dir / "r.kml") << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                        "<kml xmlns=\"http://www.opengis.net/kml/2.2\"><Document>\n"
                                     << placemark("SP", kSp) << placemark("TP1", kTp1)
                                     << placemark("FP", kFp) << ldg << "</Document></kml>\n";
        std::ofstream(dir / "t.toml") << "route = \"r.kml\"\nspeed_kt = 100\nsp_time = "
                                         "\"0:01:00\"\n[gates]\nline = \""
                                      << gateLine << "\"\n";
        const std::string command = "'" + std::string(NAVTRAK_FLY_PATH) + "' --out '" +
                                    (dir / "out").string() + "' '" + (dir / "f.flight").string() +
                                    "' > /dev/null";
        PilotResult result;
        EXPECT_EQ(std::system(command.c_str()), 0) << name;
        Task task;
        Route route;
        std::vector<std::string> warnings;
        std::string error;
        navtrak::Document document;
        if (readTaskAndRoute((dir / "t.toml").string(), &task, &route, &warnings, &error) &&
            navtrak::readDocument((dir / "out" / "RallyeAerien.kml").string(), &document, &error))
            result = score(task, route, document, name);
        else
            ADD_FAILURE() << name << ": " << error;
        if (flown)
            *flown = document;
        fs::remove_all(dir);
        return result;
    }
};

TEST_F(FlownRules, A150DegreeTurnFlownOverItsTp) {
    const struct {
        const char *gateLine;
        Crossing tp1;
        int actual; // -1 when missed
    } cases[] = {
        // In, at the moment of passing it.
        {"bisector", Crossing::In, 190},
        // Square to the inbound leg, the points either side of TP1 cut its
        // corner and never reach the line.
        {"inbound", Crossing::Missed, -1},
    };
    for (const auto &c : cases) {
        const PilotResult r = fly(std::string("turn-") + c.gateLine, 1000, 1400, c.gateLine);
        ASSERT_EQ(r.gates.size(), 3u) << c.gateLine;
        EXPECT_EQ(r.gates[0].crossing, Crossing::In) << c.gateLine;
        EXPECT_EQ(r.gates[0].actual, 60) << c.gateLine;
        EXPECT_EQ(r.gates[1].crossing, c.tp1) << c.gateLine;
        EXPECT_EQ(r.gates[1].actual.value_or(-1), c.actual) << c.gateLine;
        EXPECT_EQ(r.gates[2].crossing, Crossing::In) << c.gateLine;
        EXPECT_EQ(r.gates[2].actual, 287) << c.gateLine;
    }
}

TEST_F(FlownRules, AnHonestFlightHasNoLowFlightAnomaly) {
    // A level stretch 502 ft over the field, then a final of 1400 m at 65
    // kt: 12 ft a second. The last point before the landing stands 10 ft
    // or so higher than the aircraft when the first landing sample is
    // taken, so that, without the descent allowed for, the stretch at 502
    // ft would read as below 495.
    const struct {
        const char *name;
        double levelFt, finalM;
    } cases[] = {
        {"a steep final after 502 ft", 502, 1400},
        {"a shallow final after 502 ft", 502, 4000},
        {"a steep final after 498 ft", 498, 1400},
    };
    for (const auto &c : cases) {
        const PilotResult r = fly(c.name, c.levelFt, c.finalM, "bisector");
        ASSERT_EQ(r.gates.size(), 3u) << c.name;
        for (const Anomaly &a : r.anomalies)
            ADD_FAILURE() << c.name << ": s=" << a.second << ": " << a.detail;
        EXPECT_TRUE(r.landing.firstContact) << c.name;
    }
}

} // namespace

namespace {

TEST_F(FlownRules, AHardArrivalTouchingDownAtItsFirstSample) {
    // 500 ft over the last 450 m at 65 kt, some 37 ft a second, with no
    // flare: the aircraft is on the runway 8 m past the LDG line at the
    // first landing sample, which is the red marker, a few metres on. The
    // landing is measured in the direction it rolls: past the line.
    navtrak::Document flown;
    const PilotResult r = fly("hard", 500, 450, "bisector", 8.0, &flown);
    const auto first =
        std::find_if(flown.landing.begin(), flown.landing.end(),
                     [](const navtrak::LandingSegment &s) { return !s.samples.empty(); });
    ASSERT_NE(first, flown.landing.end());
    ASSERT_EQ(first->colour, navtrak::SegmentColour::Red);
    ASSERT_TRUE(r.landing.distance_m);
    EXPECT_GE(*r.landing.distance_m, 8.0);
    EXPECT_LE(*r.landing.distance_m, 8.0 + 35);
    EXPECT_EQ(r.landing.touchdown, Touchdown::FirstContact);
}

} // namespace
