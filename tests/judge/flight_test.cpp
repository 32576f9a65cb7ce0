// Flights flown by navtrak-fly through the built plug-in, then judged by the
// command: a straight eastbound course whose gate times, typed entries and
// landing follow from the flight script itself.
//
// The script's aircraft flies in the flat frame of navtrak-fly around the
// field (a sphere of 6371 km, east and north in metres). After the takeoff
// roll (300 m to 60 kt) and the climb (1 km at 100 kt), which end at the
// stopwatch time kCruiseStart, it cruises due east at 100 kt: at stopwatch
// time t it is at east(t). The gates stand on that line at chosen times, a
// third of a second past the whole second so that a frame more or less
// cannot change the rounded crossing. The landing comes from the east onto
// the field along its latitude; the LDG line crosses the runway 14 m east of
// the field, its middle 2 m north of the axis the aircraft rolls on.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "pdf_text.h"
#include "run.h"

namespace {

namespace fs = std::filesystem;

constexpr double kPi = 3.14159265358979323846;
constexpr double kFieldLat = 45.0, kFieldLon = 5.0;
constexpr double kMetresPerDegree = 6371000.0 * kPi / 180;
constexpr double kKt = 1852.0 / 3600;
// Stopwatch at the start of the cruise: 2 s on the runway, the roll, the climb.
const double kCruiseStart = 2 + 2 * 300 / (60 * kKt) + 1000 / (100 * kKt);
constexpr double kCruiseEast = 1300;

double east(double t) { return kCruiseEast + 100 * kKt * (t - kCruiseStart); }

std::string lonOf(double eastM) {
    std::ostringstream out;
    out.precision(10);
    out << kFieldLon + eastM / (kMetresPerDegree * std::cos(kFieldLat * kPi / 180));
    return out.str();
}

std::string latOf(double northM) {
    std::ostringstream out;
    out.precision(10);
    out << kFieldLat + northM / kMetresPerDegree;
    return out.str();
}

std::string script(const std::string &bounce) {
    return "airfield field lat 45.0 lon 5.0 elev 300ft\n"
           "fps 100\n"
           "menu start\nwait 1s\nstopwatch start\nwait 2s\n"
           "takeoff heading 90 roll 300m speed 60kt\n"
           "climb heading 90 for 1km height 1500ft speed 100kt\n"
           // These times count from the end of the climb: the cruise's start.
           "at +5s view external\nat +6s view internal\n"
           "at +10s type 210\n" // photo 21: its last key 10.4 s into the cruise
           "at +30s type 770\n" // a photo the route does not have
           "at +55s type 130\n" // near TP1, replaced by the next verdict
           "at +58s type 120\n"
           "cruise heading 90 for 6km\n"
           "fly heading 0 for 1km\n"
           "fly to " +
           latOf(1000) + " " + lonOf(2000) + "\n" + "descend to " + latOf(0) + " " + lonOf(600) +
           " height 20ft\n" + "land at field speed 65kt " + bounce + " roll 200m\n" +
           "wait 35s\nmenu quit\n";
}

std::string placemark(const std::string &name, double eastM, double northM) {
    return "<Placemark><name>" + name + "</name><Point><coordinates>" + lonOf(eastM) + "," +
           latOf(northM) + ",0</coordinates></Point></Placemark>\n";
}

// SP, TP1 and FP at stopwatch 60.3, 100.3 and 140.3; TP1 moved north by tp1North.
std::string route(double tp1North) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<kml xmlns=\"http://www.opengis.net/kml/2.2\"><Document>\n" +
           placemark("SP", east(60.3), 0) + placemark("TP1", east(100.3), tp1North) +
           placemark("FP", east(140.3), 0) +
           placemark("photo 21", east(kCruiseStart + 10.4), 0.3 * 1852) +
           placemark("photo 35", east(120), 500) +
           "<Placemark><name>LDG</name><LineString><coordinates>" + lonOf(14) + "," + latOf(32) +
           ",0 " + lonOf(14) + "," + latOf(-28) +
           ",0</coordinates></LineString></Placemark>\n</Document></kml>\n";
}

std::string task(const std::string &routeFile, const std::string &spTime) {
    return "title = \"Ligne droite\"\nroute = \"" + routeFile + "\"\nspeed_kt = 100\nsp_time = \"" +
           spTime + "\"\n[checkpoints]\nTP1 = \"correct\"\nFP = \"incorrect\"\n";
}

std::string quoted(const std::string &s) {
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

void write(const fs::path &path, const std::string &text) { std::ofstream(path) << text; }

std::string read(const fs::path &path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

double number(const std::string &json, const std::string &key) {
    std::smatch m;
    if (!std::regex_search(json, m, std::regex("\"" + key + "\": (-?[0-9.]+)")))
        return NAN;
    return std::stod(m[1]);
}

struct Judged {
    int status = -1;
    std::string out, err;
};

class StraightCourse : public ::testing::Test {
protected:
    // Flies the course twice, landing with a 1 ft hop (a short blue after
    // the red marker) and with a 2 ft bounce, into ontime/ and bounce/.
    static void SetUpTestSuite() {
        dir_ = fs::temp_directory_path() / ("navtrak-judge-" + std::to_string(getpid()));
        fs::remove_all(dir_);
        const struct {
            const char *pilot, *bounce;
        } flights[] = {{"ontime", "bounce 1ft"}, {"bounce", "bounce 2ft"}};
        for (const auto &f : flights) {
            fs::create_directories(dir_ / f.pilot);
            const fs::path flight = dir_ / (std::string(f.pilot) + ".flight");
            write(flight, script(f.bounce));
            const std::string command = quoted(NAVTRAK_FLY_PATH) + " --out " +
                                        quoted((dir_ / f.pilot).string()) + " " +
                                        quoted(flight.string()) + " > /dev/null";
            const int status = std::system(command.c_str());
            flown_ = flown_ && WIFEXITED(status) && WEXITSTATUS(status) == 0;
        }
        write(dir_ / "a.kml", route(0));
        write(dir_ / "b.kml", route(0.6 * 1852));
        write(dir_ / "a.toml", task("a.kml", "0:01:00"));
        write(dir_ / "b.toml", task("b.kml", "0:00:55"));
        write(dir_ / "bad.toml", task("a.kml", "0:01:00") + "TP4 = \"correct\"\n");
        write(dir_ / "broken.kml", "<kml><Document><Placemark>");
    }
    static void TearDownTestSuite() { fs::remove_all(dir_); }

    static std::string doc(const char *pilot) {
        return (dir_ / pilot / "RallyeAerien.kml").string();
    }

    static Judged judge(std::vector<std::string> args) {
        std::ostringstream out, err;
        Judged j;
        j.status = judge::runJudge(args, out, err);
        j.out = out.str();
        j.err = err.str();
        return j;
    }

    static fs::path dir_;
    static bool flown_;
};

fs::path StraightCourse::dir_;
bool StraightCourse::flown_ = true;

TEST_F(StraightCourse, OnTimeFlightScoresWhatTheScriptFlew) {
    ASSERT_TRUE(flown_);
    const fs::path out = dir_ / "out-a";
    const Judged j = judge({(dir_ / "a.toml").string(), doc("ontime"), doc("bounce"),
                            (dir_ / "broken.kml").string(), "-o", out.string(), "--lang", "en"});
    EXPECT_EQ(j.status, 1) << "a refused document makes the exit non-zero";
    EXPECT_EQ(j.err.rfind((dir_ / "broken.kml").string() + ":", 0), 0u) << j.err;
    EXPECT_EQ(j.out, "ontime: 150\nbounce: 230\n");
    const std::string json = read(out / "ontime.json");
    for (const char *row : {
             "{\"name\": \"SP\", \"planned\": 60, \"actual\": 60, \"delta\": 0, \"crossing\": "
             "\"in\", \"points\": 0}",
             "{\"name\": \"TP1\", \"planned\": 100, \"actual\": 100, \"delta\": 0, \"crossing\": "
             "\"in\", \"points\": 0}",
             "{\"name\": \"FP\", \"planned\": 140, \"actual\": 140, \"delta\": 0, \"crossing\": "
             "\"in\", \"points\": 0}",
             "{\"gate\": \"TP1\", \"truth\": \"correct\", \"answer\": \"correct\"",
             "{\"gate\": \"FP\", \"truth\": \"incorrect\", \"answer\": \"none\", \"second\": "
             "null, \"points\": 50}",
             "{\"number\": 21, \"in_route\": true, \"typed\": true, \"distance_nm\": 0.3, "
             "\"second\": 51, \"points\": 0}",
             "{\"number\": 35, \"in_route\": true, \"typed\": false, \"distance_nm\": null, "
             "\"second\": null, \"points\": 30}",
             "{\"number\": 77, \"in_route\": false, \"typed\": true, \"distance_nm\": null",
             "\"low_flight\": [],",
             "\"turns\": [],",
             "\"pause\": {\"first\": null, \"points\": 0}",
             "\"touchdown\": \"first contact\"",
             "\"lateral_m\": 2.0, \"points\": 20}",
         })
        EXPECT_NE(json.find(row), std::string::npos) << row << "\nin " << json;
    // The first contact: the first sample below 0.2 ft, on an approach from
    // 20 ft at 600 m, 6 m short of the field and 8 m past the line, give or
    // take two frames (0.33 m each at 65 kt).
    EXPECT_NEAR(number(json, "distance_m"), 8.0, 0.7) << json;
    const double external = number(json, "first");
    EXPECT_GE(external, std::floor(kCruiseStart + 5));
    EXPECT_LE(external, std::ceil(kCruiseStart + 5) + 1);
    EXPECT_EQ(read(out / "results.csv"),
              "rank,pilot,total,gates,checkpoints,photos,irregularities,turns,landing\n"
              "1,ontime,150,0,50,80,0,0,20\n2,bounce,230,0,50,80,0,0,100\n");
    for (const char *file : {"ontime.pdf", "bounce.pdf", "results.pdf"})
        EXPECT_EQ(read(out / file).rfind("%PDF", 0), 0u) << file;
}

TEST_F(StraightCourse, BounceLateStartAndAGateMissedAside) {
    ASSERT_TRUE(flown_);
    const fs::path out = dir_ / "out-b";
    const Judged j = judge({(dir_ / "b.toml").string(), doc("bounce"), "-o", out.string()});
    ASSERT_EQ(j.status, 0) << j.err;
    const std::string json = read(out / "bounce.json");
    for (const char *row : {
             "{\"name\": \"SP\", \"planned\": 55, \"actual\": 60, \"delta\": 5, \"crossing\": "
             "\"in\", \"points\": 9}",
             "\"name\": \"TP1\"",
             "\"crossing\": \"outside\", \"points\": 100}",
             "\"touchdown\": \"after bounce\"",
         })
        EXPECT_NE(json.find(row), std::string::npos) << row << "\nin " << json;
    // Touchdown at the end of the blue over the 2 ft hop, 20.9 m past the
    // field: 34.9 m past the line, in the band [31, 36).
    EXPECT_NEAR(number(json, "distance_m"), 34.85, 0.7) << json;
    EXPECT_NE(json.find("\"points\": 100}}"), std::string::npos) << json;
}

TEST_F(StraightCourse, RefusalsWriteNothingOrSkipThePilot) {
    ASSERT_TRUE(flown_);
    const fs::path out = dir_ / "out-bad";
    Judged j = judge({(dir_ / "bad.toml").string(), doc("ontime"), "-o", out.string()});
    EXPECT_EQ(j.status, 1);
    EXPECT_EQ(j.err,
              (dir_ / "bad.toml").string() + ":8: checkpoints.TP4: the route has no gate TP4\n");
    EXPECT_FALSE(fs::exists(out)) << "nothing written for a bad task";

    j = judge({(dir_ / "a.toml").string(), doc("ontime"), doc("ontime"), doc("bounce"), "-o",
               out.string()});
    EXPECT_EQ(j.status, 1);
    EXPECT_NE(j.err.find("pilot ontime is named by 2 documents"), std::string::npos) << j.err;
    EXPECT_EQ(j.out, "bounce: 230\n");
    EXPECT_FALSE(fs::exists(out / "ontime.json"));

    write(dir_ / "lost.toml", task("lost.kml", "0:01:00"));
    const fs::path lost = dir_ / "out-lost";
    j = judge({(dir_ / "lost.toml").string(), doc("ontime"), "-o", lost.string()});
    EXPECT_EQ(j.err, (dir_ / "lost.toml").string() + ":2: route: " + (dir_ / "lost.kml").string() +
                         ": no such file\n");
    EXPECT_FALSE(fs::exists(lost));

    j = judge({(dir_ / "a.toml").string()});
    EXPECT_EQ(j.status, 2);
    EXPECT_NE(j.err.find("usage: navtrak-judge TASK.toml DOC.kml..."), std::string::npos);
}

// What is not a document the plug-in wrote is refused by name, and an
// earlier run's files for it, and the ranking, do not stay behind as if
// current.
TEST_F(StraightCourse, OnlyNavtrakDocumentsAreScored) {
    const fs::path in = dir_ / "strangers", out = dir_ / "out-strangers";
    fs::create_directories(in);
    fs::create_directories(out);
    write(in / "random.kml",
          "<kml xmlns=\"http://www.opengis.net/kml/2.2\"><Document><name>Balade</name>"
          "<Placemark><name>Lac</name><Point><coordinates>5,45,0</coordinates></Point></Placemark>"
          "<Placemark><LineString><coordinates>5,45,0 5.1,45.1,0</coordinates></LineString>"
          "</Placemark></Document></kml>\n");
    // Named as the plug-in names its document, a placemark whose description
    // starts with four digits, an uncoloured line: through the reader, but
    // still no recording.
    write(in / "lookalike.kml",
          "<kml xmlns=\"http://www.opengis.net/kml/2.2\"><Document><name>RallyeA\xc3\x88rien</name>"
          "<Placemark><description>2023\nvisite</description><Point><coordinates>5,45,0"
          "</coordinates></Point></Placemark><Placemark><LineString><coordinates>5,45,0 "
          "5.1,45.1,0</coordinates></LineString></Placemark></Document></kml>\n");
    write(in / "packed.kml", std::string("PK\x03\x04", 4) + "not really a zip");
    const struct {
        fs::path path;
        const char *pilot;
        const char *why; // "" for the reader's own refusal
    } cases[] = {
        {dir_ / "a.kml", "a", ""},
        {in / "random.kml", "random", ""},
        {in / "lookalike.kml", "lookalike", ": not a Navtrak document"},
        {in / "packed.kml", "packed", ""},
    };
    for (const auto &c : cases)
        for (const char *stale : {".json", ".pdf"})
            write(out / (std::string(c.pilot) + stale), "an earlier run");
    write(out / "results.csv", "rank,pilot\n1,a\n");
    write(out / "results.pdf", "an earlier run");

    std::vector<std::string> args = {(dir_ / "a.toml").string(), "-o", out.string()};
    for (const auto &c : cases)
        args.push_back(c.path.string());
    const Judged j = judge(args);
    EXPECT_EQ(j.status, 1);
    EXPECT_EQ(j.out, "");
    std::istringstream lines(j.err);
    for (const auto &c : cases) {
        std::string line;
        std::getline(lines, line);
        EXPECT_EQ(line.rfind(c.path.string() + ": ", 0), 0u) << line;
        EXPECT_NE(line.find(c.why), std::string::npos) << line;
        EXPECT_FALSE(fs::exists(out / (std::string(c.pilot) + ".json"))) << c.pilot;
        EXPECT_FALSE(fs::exists(out / (std::string(c.pilot) + ".pdf"))) << c.pilot;
    }
    EXPECT_FALSE(fs::exists(out / "results.csv"));
    EXPECT_FALSE(fs::exists(out / "results.pdf"));

    // A route that is a folder is the task's error, at the task's line.
    write(dir_ / "dot.toml", task(".", "0:01:00"));
    const Judged dot = judge({(dir_ / "dot.toml").string(), doc("ontime"), "-o", out.string()});
    EXPECT_EQ(dot.status, 1);
    EXPECT_EQ(dot.err, (dir_ / "dot.toml").string() + ":2: route: " + (dir_ / ".").string() +
                           ": not a file\n");
}

// A pilot gets the sheet and the JSON together or neither: when one cannot
// be written (here a folder stands in its place), the other is not left.
TEST_F(StraightCourse, BothFilesOfAPilotOrNeither) {
    ASSERT_TRUE(flown_);
    for (const char *blocked : {".pdf", ".json"}) {
        const fs::path out = dir_ / (std::string("out-blocked") + blocked);
        fs::create_directories(out / (std::string("ontime") + blocked) / "in-the-way");
        const Judged j = judge({(dir_ / "a.toml").string(), doc("ontime"), "-o", out.string()});
        EXPECT_EQ(j.status, 1) << blocked;
        EXPECT_EQ(j.out, "") << blocked;
        EXPECT_NE(j.err.find((out / (std::string("ontime") + blocked)).string() + ": "),
                  std::string::npos)
            << j.err;
        const char *other = std::string(blocked) == ".pdf" ? ".json" : ".pdf";
        EXPECT_FALSE(fs::exists(out / (std::string("ontime") + other))) << blocked;
        EXPECT_FALSE(fs::exists(out / "results.csv")) << blocked;
    }
}

// A flown document cut short, as a simulator that crashes leaves it, is
// scored as far as it goes through the real reader: the JSON and the sheet
// say so and name the last second recorded.
TEST_F(StraightCourse, CutShortDocumentsScoredAsFarAsTheyGo) {
    ASSERT_TRUE(flown_);
    const std::string whole = read(doc("ontime"));
    for (const double fraction : {0.3, 0.6, 0.9, 0.98}) {
        const std::string cut = whole.substr(0, std::size_t(double(whole.size()) * fraction));
        // The last second of a track point written whole before the cut.
        const std::string complete = cut.substr(0, cut.rfind("</Placemark>"));
        std::smatch m;
        std::string before = complete;
        int last = -1;
        while (std::regex_search(before, m, std::regex("s=([0-9]+)"))) {
            last = std::stoi(m[1]);
            before = m.suffix();
        }
        ASSERT_GE(last, 0) << fraction;
        const fs::path pilot = dir_ / ("cut" + std::to_string(int(fraction * 100)));
        fs::create_directories(pilot);
        write(pilot / "RallyeAerien.kml", cut);
        const fs::path out = dir_ / "out-cut";
        const Judged j = judge({(dir_ / "a.toml").string(), (pilot / "RallyeAerien.kml").string(),
                                "-o", out.string(), "--lang", "en"});
        EXPECT_EQ(j.status, 0) << fraction << " " << j.err;
        const std::string json = read(out / (pilot.filename().string() + ".json"));
        EXPECT_NE(json.find("\"truncated\": true, \"last_second\": " + std::to_string(last) + ","),
                  std::string::npos)
            << fraction << " " << json.substr(0, 120);
        char clock[32];
        std::snprintf(clock, sizeof clock, "%d:%02d:%02d", last / 3600, last / 60 % 60, last % 60);
        const std::string sheet =
            judge_test::pdfText((out / (pilot.filename().string() + ".pdf")).string());
        EXPECT_NE(sheet.find((pilot / "RallyeAerien.kml").string()), std::string::npos)
            << "the sheet names its document";
        EXPECT_NE(sheet.find(std::string("Truncated document, last second recorded ") + clock),
                  std::string::npos)
            << fraction << "\n"
            << sheet.substr(0, 300);
    }
}

} // namespace

namespace {

// The sample rally the README flies and judges: its total, explained in
// flights/rally-task.toml's route and task.
TEST(JudgedSampleRally, TotalAsTheReadmeSays) {
    const fs::path dir =
        fs::temp_directory_path() / ("navtrak-judge-rally-" + std::to_string(getpid()));
    fs::remove_all(dir);
    const std::string fly =
        quoted(NAVTRAK_FLY_PATH) + " --out " + quoted((dir / "sample").string()) + " " +
        quoted(std::string(NAVTRAK_SOURCE_DIR) + "/flights/rally.flight") + " > /dev/null";
    ASSERT_EQ(std::system(fly.c_str()), 0);
    std::ostringstream out, err;
    const int status = judge::runJudge(
        {std::string(NAVTRAK_SOURCE_DIR) + "/flights/rally-task.toml",
         (dir / "sample" / "RallyeAerien.kml").string(), "-o", (dir / "correction").string()},
        out, err);
    EXPECT_EQ(status, 0) << err.str();
    EXPECT_EQ(err.str(), "");
    EXPECT_EQ(out.str(), "sample: 439\n");
    // Gates: TP2 5 s and FP 7 s late; checkpoints: TP3 answered wrong, FP not
    // seen; photos: 35 typed 0.7 NM off, 42 never; the low pass; the landing
    // 8 m past the line after its bounce.
    EXPECT_EQ(read(dir / "correction" / "results.csv"),
              "rank,pilot,total,gates,checkpoints,photos,irregularities,turns,landing\n"
              "1,sample,439,24,150,45,200,0,20\n");
    fs::remove_all(dir);
}

} // namespace
