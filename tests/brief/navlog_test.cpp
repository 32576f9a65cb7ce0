// The navigation log: headings and airspeeds against wind triangles worked
// by hand, the planned times against navtrak-judge's own, and the magnetic
// columns a task's variation adds.
#include <cmath>
#include <map>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "course.h"
#include "navlog.h"
#include "pdf_text.h"
#include "run.h"
#include "support.h"
#include "task.h"
#include "units.h"
#include "weather.h"

namespace {

using namespace brief_test;

// The wind triangle solved for the air vector, worked by hand for a ground
// speed of 100 kt in the recorder's wind, 6 kt from 267 degrees. With
// a = 267 - course, the air vector is along = 100 + 6 cos a and
// right = 6 sin a; airspeed = hypot(along, right), correction =
// atan2(right, along), heading = course + correction.
//   headwind, course 267: a = 0, along = 106, right = 0: 106 kt, 0, 267.
//   tailwind, course 087: a = 180, along = 94, right = 0: 94 kt, 0, 087.
//   from the right, course 177: a = 90, along = 100, right = 6:
//     hypot = sqrt(10036) = 100.17984 kt, atan(0.06) = +3.43363, 180.43363.
//   from the left, course 357: a = -90, right = -6: 100.17984 kt, -3.43363,
//     353.56637.
//   quartering, course 222: a = 45, cos = sin = 0.707107, along =
//     104.242641, right = 4.242641: 104.32894 kt, atan(0.0406996) =
//     +2.33064, 224.33064.
TEST(WindTriangle, WorkedByHand) {
    const struct {
        const char *what;
        double course, heading, correction, airspeed;
    } cases[] = {
        {"headwind", 267, 267, 0, 106},
        {"tailwind", 87, 87, 0, 94},
        {"from the right", 177, 180.43363, 3.43363, 100.17984},
        {"from the left", 357, 353.56637, -3.43363, 100.17984},
        {"quartering", 222, 224.33064, 2.33064, 104.32894},
    };
    for (const auto &c : cases) {
        const brief::WindSolution s = brief::solveWind(c.course, 100, brief::kRecorderWind);
        EXPECT_NEAR(s.heading_deg, c.heading, 1e-4) << c.what;
        EXPECT_NEAR(s.correction_deg, c.correction, 1e-4) << c.what;
        EXPECT_NEAR(s.airspeed_kt, c.airspeed, 1e-4) << c.what;
    }
}

TEST(WindTriangle, WithoutWindTheAirIsTheGround) {
    const brief::WindSolution s = brief::solveWind(123, 90, {267, 0});
    EXPECT_NEAR(s.heading_deg, 123, 1e-12);
    EXPECT_NEAR(s.correction_deg, 0, 1e-12);
    EXPECT_NEAR(s.airspeed_kt, 90, 1e-12);
}

TEST(Directions, AsPilotsWriteThem) {
    const struct {
        double deg;
        const char *text;
    } cases[] = {{0, "360"},     {360, "360"},  {359.5, "360"},  {359.49, "359"},
                 {0.5, "001"},   {0.49, "360"}, {87.2, "087"},   {-3, "357"},
                 {720.4, "360"}, {180, "180"},  {-359.6, "360"}, {NAN, "-"}};
    for (const auto &c : cases)
        EXPECT_EQ(brief::degrees(c.deg), c.text) << c.deg;
    EXPECT_NEAR(brief::magnetic(5, 7.5), 357.5, 1e-12); // east variation: magnetic less
    EXPECT_NEAR(brief::magnetic(355, -7.5), 2.5, 1e-12);
}

// Three legs on the equator and a meridian, where the geodesic's course is
// exact: south (the wind from the right), east (behind) and back west
// (ahead).
// At 100 kt, with a = 267 - course:
//   course 180: a = 87, cos = 0.052336, sin = 0.998630: along = 100.314016,
//     right = 5.991777: 100.4928 kt, +3.4182, heading 183.4182;
//   course 090: a = 177: along = 94.008223, right = 0.314016: 94.0087 kt,
//     +0.1914, heading 090.1914;
//   course 270: a = -3: along = 105.991777, right = -0.314016: 105.9922 kt,
//     -0.1697, heading 269.8303.
class HandRoute : public ::testing::Test {
protected:
    void SetUp() override {
        writeFile(folder_ / "route.kml",
                  routeKml({{"SP", 0.5, 0}, {"TP1", 0, 0}, {"TP2", 0, 0.5}, {"FP", 0, 0.25}}));
    }
    std::string task(const std::string &more = "") {
        // It turns back at TP2: the gate there is square to its inbound leg.
        writeFile(folder_ / "task.toml", "title = \"Triangle\"\nroute = \"route.kml\"\n"
                                         "speed_kt = 100\nsp_time = \"0:05:00\"\n" +
                                             more + "[gates]\nline = \"inbound\"\n");
        return (folder_ / "task.toml").string();
    }
    std::vector<brief::LogRow> log(const std::string &path) {
        judge::Task t;
        judge::Route r;
        std::vector<std::string> warnings;
        std::string error;
        EXPECT_TRUE(judge::readTaskAndRoute(path, &t, &r, &warnings, &error)) << error;
        return brief::navigationLog(judge::resolveCourse(t, r), brief::kRecorderWind);
    }
    Folder folder_;
};

TEST_F(HandRoute, HeadingsAndAirspeedsAsWorkedByHand) {
    const std::vector<brief::LogRow> rows = log(task());
    const struct {
        const char *from, *to;
        double course, correction, heading, airspeed;
    } expected[] = {
        {"SP", "TP1", 180, 3.4182, 183.4182, 100.4928},
        {"TP1", "TP2", 90, 0.1914, 90.1914, 94.0087},
        {"TP2", "FP", 270, -0.1697, 269.8303, 105.9922},
    };
    ASSERT_EQ(rows.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        const auto &e = expected[i];
        const brief::LogRow &row = rows[i];
        EXPECT_EQ(row.from, e.from);
        EXPECT_EQ(row.to, e.to);
        EXPECT_NEAR(row.course_deg, e.course, 1e-6) << e.to;
        EXPECT_NEAR(row.groundSpeed_kt, 100, 1e-9) << e.to;
        ASSERT_TRUE(row.wind) << e.to;
        EXPECT_NEAR(row.wind->correction_deg, e.correction, 1e-4) << e.to;
        EXPECT_NEAR(row.wind->heading_deg, e.heading, 1e-4) << e.to;
        EXPECT_NEAR(row.wind->airspeed_kt, e.airspeed, 1e-4) << e.to;
    }
}

// The log as printed: whole degrees and knots, the leg's time, and the
// stopwatch time at its gate.
TEST_F(HandRoute, TheLogPrintsEachLegsRow) {
    const std::vector<brief::LogRow> rows = log(task());
    const Outcome run = briefed({task(), "-o", (folder_ / "out").string(), "--lang", "en"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string text = judge_test::pdfText((folder_ / "out/briefing.pdf").string(), true);
    const std::string d0 = brief::nauticalMiles(rows[0].distance_nm);
    const std::string d1 = brief::nauticalMiles(rows[1].distance_nm);
    const std::string d2 = brief::nauticalMiles(rows[2].distance_nm);
    EXPECT_NE(text.find("start SP 0:05:00"), std::string::npos) << text;
    EXPECT_NE(text.find("SP TP1 180° " + d0 + " 100 +3° 183° 100 " +
                        brief::stopwatch(rows[0].planned - 300, true) + " " +
                        brief::stopwatch(rows[0].planned)),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("TP1 TP2 090° " + d1 + " 100 0° 090° 94 "), std::string::npos) << text;
    EXPECT_NE(text.find("TP2 FP 270° " + d2 + " 100 0° 270° 106 "), std::string::npos) << text;
    EXPECT_EQ(text.find("Mag."), std::string::npos) << "no variation, no magnetic column";
}

// With a variation, magnetic = true - variation (east positive): 3 degrees
// west makes 180 true 183 magnetic, and the heading 183.42 true 186.42.
TEST_F(HandRoute, AVariationAddsMagneticCourseAndHeading) {
    const Outcome run =
        briefed({task("variation_deg = -3\n"), "-o", (folder_ / "out").string(), "--lang=en"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string text = judge_test::pdfText((folder_ / "out/briefing.pdf").string(), true);
    EXPECT_NE(text.find("Mag."), std::string::npos) << text;
    EXPECT_NE(text.find("SP TP1 180° 183° "), std::string::npos) << text;
    EXPECT_NE(text.find(" +3° 183° 186° 100 "), std::string::npos) << text;
    EXPECT_NE(text.find("TP2 FP 270° 273° "), std::string::npos) << text;
    EXPECT_NE(text.find("Variation 3.0° W"), std::string::npos) << text;
}

TEST_F(HandRoute, TheTaskReaderTakesAVariationWithinHalfATurn) {
    const struct {
        const char *value;
        bool read;
    } cases[] = {{"-180", true},    {"180", true},     {"0", true},       {"2.5", true},
                 {"180.01", false}, {"-180.5", false}, {"\"2E\"", false}, {"nan", false}};
    for (const auto &c : cases) {
        judge::Task t;
        std::string error;
        const bool read =
            judge::readTask(task(std::string("variation_deg = ") + c.value + "\n"), &t, &error);
        EXPECT_EQ(read, c.read) << c.value << ": " << error;
        if (!read) {
            EXPECT_NE(error.find("task.toml:5: variation_deg"), std::string::npos) << error;
        }
    }
}

// ---- Planned times: the judge's own -------------------------------------

// The planned second of each gate in navtrak-judge's PILOT.json, judging a
// recorded document against the task.
std::map<std::string, int> judgedPlanned(const std::string &task, const Folder &folder) {
    fs::create_directories(folder / "pilot");
    fs::copy_file(std::string(NAVTRAK_SOURCE_DIR) + "/tests/golden/rally-every-element.kml",
                  folder / "pilot/RallyeAerien.kml", fs::copy_options::overwrite_existing);
    std::ostringstream out, err;
    const int status = judge::runJudge(
        {task, (folder / "pilot/RallyeAerien.kml").string(), "-o", (folder / "judged").string()},
        out, err);
    EXPECT_EQ(status, 0) << err.str();
    const nlohmann::json json = nlohmann::json::parse(readFile(folder / "judged/pilot.json"));
    std::map<std::string, int> planned;
    for (const nlohmann::json &gate : json.at("gates"))
        planned[gate.at("name").get<std::string>()] = gate.at("planned").get<int>();
    return planned;
}

void expectTheJudgesPlannedTimes(const std::string &task, const Folder &folder) {
    const std::map<std::string, int> judged = judgedPlanned(task, folder);
    judge::Task t;
    judge::Route r;
    std::vector<std::string> warnings;
    std::string error;
    ASSERT_TRUE(judge::readTaskAndRoute(task, &t, &r, &warnings, &error)) << error;
    const judge::Course course = judge::resolveCourse(t, r);
    const std::vector<brief::LogRow> rows = brief::navigationLog(course, brief::kRecorderWind);
    ASSERT_EQ(judged.size(), rows.size() + 1);
    EXPECT_EQ(judged.at("SP"), judge::roundedSecond(course.gates[0].planned));
    for (const brief::LogRow &row : rows)
        EXPECT_EQ(row.planned, judged.at(row.to)) << row.to;

    // And as the briefing prints them, in the gates' table.
    const Outcome run = briefed({task, "-o", (folder / "briefing").string(), "--lang", "en"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string text = judge_test::pdfText((folder / "briefing/briefing.pdf").string(), true);
    for (const auto &[gate, planned] : judged)
        EXPECT_NE(text.find(gate + " " + brief::stopwatch(planned) + " "), std::string::npos)
            << gate << " at " << planned << "\n"
            << text;
}

TEST(PlannedTimes, TheSampleRallysAreTheJudges) {
    Folder folder;
    expectTheJudgesPlannedTimes(sampleTask(), folder);
}

// SP east to TP1, then back west-south-west to TP2 (a turn of 150 degrees
// at TP1), then FP; one gate with a time of its own, which the gates after
// it count from.
TEST(PlannedTimes, ARouteWithA150DegreeTurnGetsTheJudges) {
    Folder folder;
    const double lat = 45, lon = 5;
    const double turn = 150 * M_PI / 180; // the leg after TP1 heads 090 + 150 = 240
    const double tp2Lat = lat + 0.05 * std::cos(turn + M_PI / 2);
    const double tp2Lon = lon + 0.1 + 0.05 * std::sin(turn + M_PI / 2) / std::cos(lat * M_PI / 180);
    writeFile(folder / "route.kml", routeKml({{"SP", lat, lon},
                                              {"TP1", lat, lon + 0.1},
                                              {"TP2", tp2Lat, tp2Lon},
                                              {"FP", tp2Lat - 0.04, tp2Lon}},
                                             {lat - 0.05, lon, lat - 0.0505, lon}));
    for (const char *own : {"", "[gates.TP2]\ntime = \"0:09:17\"\n"}) {
        writeFile(folder / "task.toml", std::string("route = \"route.kml\"\nspeed_kt = 87\n"
                                                    "sp_time = \"0:02:41\"\n") +
                                            own);
        judge::Task t;
        judge::Route r;
        std::vector<std::string> warnings;
        std::string error;
        ASSERT_TRUE(
            judge::readTaskAndRoute((folder / "task.toml").string(), &t, &r, &warnings, &error))
            << error;
        const judge::Course course = judge::resolveCourse(t, r);
        ASSERT_NEAR(std::fabs(std::remainder(course.legs[1].course_deg - course.legs[0].inbound_deg,
                                             360.0)),
                    150, 0.5);
        expectTheJudgesPlannedTimes((folder / "task.toml").string(), folder);
    }
}

} // namespace
