// Flights flown by navtrak-fly through the built plug-in, then judged by the
// command: a straight eastbound course whose gate times, typed entries and
// landing follow from the flight script itself.
//
// The script's aircraft flies the course of flown_course.h: at stopwatch
// time t in its cruise it is at east(t). The gates stand on that line at
// chosen times, a third of a second past the whole second so that a frame
// more or less cannot change the rounded crossing. The landing comes from the east onto
// the field along its latitude; the LDG line crosses the runway 14 m east of
// the field, its middle 2 m north of the axis the aircraft rolls on.
//
// Every run goes through the built navtrak-judge, as a judge runs it: its
// worker processes, its lock on the output folder and its exit status.
#include <cmath>
#include <csignal>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "flown_course.h"
#include "run_program.h"
#include "hostile.h"
#include "pdf_text.h"

namespace {

namespace fs = std::filesystem;

using judge_test::flown::east;
using judge_test::flown::kCruiseStart;
using judge_test::flown::latOf;
using judge_test::flown::lonOf;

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

using judge_test::Ran;

// Every file of folder, by name, with its bytes; hidden ones included, so
// that a temporary left behind shows.
std::map<std::string, std::string> filesOf(const fs::path &folder) {
    std::map<std::string, std::string> files;
    for (const auto &entry : fs::directory_iterator(folder))
        files[entry.path().filename().string()] =
            entry.is_regular_file() ? read(entry.path()) : std::string("(a folder)");
    return files;
}

std::vector<std::string> namesOf(const fs::path &folder) {
    std::vector<std::string> names;
    for (const auto &[name, bytes] : filesOf(folder))
        names.push_back(name);
    return names;
}

std::vector<std::string> linesOf(const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The text of one member of a zip archive (an xlsx), as unzip gives it.
std::string unzipped(const fs::path &archive, const std::string &member) {
    const Ran ran = judge_test::runProgram("/usr/bin/unzip", {"-p", archive.string(), member});
    return ran.out;
}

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

    // The flown document of `flown` copied as pilot NAME's.
    static std::string copyAs(const char *flown, const std::string &name) {
        const fs::path folder = dir_ / "pilots" / name;
        fs::create_directories(folder);
        fs::copy_file(doc(flown), folder / "RallyeAerien.kml",
                      fs::copy_options::overwrite_existing);
        return (folder / "RallyeAerien.kml").string();
    }

    static Ran judge(const std::vector<std::string> &args,
                     const judge_test::RunOptions &options = {}) {
        return judge_test::runProgram(NAVTRAK_JUDGE_PATH, args, options);
    }

    static fs::path dir_;
    static bool flown_;
};

fs::path StraightCourse::dir_;
bool StraightCourse::flown_ = true;

TEST_F(StraightCourse, OnTimeFlightScoresWhatTheScriptFlew) {
    ASSERT_TRUE(flown_);
    const fs::path out = dir_ / "out-a";
    const Ran j = judge({(dir_ / "a.toml").string(), doc("ontime"), doc("bounce"),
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
             "\"anomalies\": [],",
         })
        EXPECT_NE(json.find(row), std::string::npos) << row << "\nin " << json;
    // The first contact: the first sample below 0.2 ft, on an approach from
    // 20 ft at 600 m, 6 m short of the field and 8 m past the line, give or
    // take two frames (0.33 m each at 65 kt).
    EXPECT_NEAR(number(json, "distance_m"), 8.0, 0.7) << json;
    const double external = number(json, "first");
    EXPECT_GE(external, std::floor(kCruiseStart + 5));
    EXPECT_LE(external, std::ceil(kCruiseStart + 5) + 1);
    const std::vector<std::string> csv = linesOf(read(out / "results.csv"));
    ASSERT_EQ(csv.size(), 3u);
    EXPECT_EQ(csv[0], "\xEF\xBB\xBFRank,Pilot,Total,Gates,Checkpoints,Photos,Irregularities,Turns,"
                      "Landing,Other,Truncated,Document SHA-256");
    EXPECT_EQ(csv[1].rfind("1,ontime,150,0,50,80,0,0,20,0,no,", 0), 0u) << csv[1];
    EXPECT_EQ(csv[2].rfind("2,bounce,230,0,50,80,0,0,100,0,no,", 0), 0u) << csv[2];
    for (const char *file : {"ontime.pdf", "bounce.pdf", "results.pdf"})
        EXPECT_EQ(read(out / file).rfind("%PDF", 0), 0u) << file;
    EXPECT_EQ(read(out / "results.xlsx").rfind("PK", 0), 0u);
}

TEST_F(StraightCourse, BounceLateStartAndAGateMissedAside) {
    ASSERT_TRUE(flown_);
    const fs::path out = dir_ / "out-b";
    const Ran j = judge({(dir_ / "b.toml").string(), doc("bounce"), "-o", out.string()});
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
    EXPECT_TRUE(std::regex_search(json, std::regex("\"landing\": \\{[^}]*\"points\": 100\\}")))
        << json;
}

TEST_F(StraightCourse, RefusalsWriteNothingOrSkipThePilot) {
    ASSERT_TRUE(flown_);
    const fs::path out = dir_ / "out-bad";
    Ran j = judge({(dir_ / "bad.toml").string(), doc("ontime"), "-o", out.string()});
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

    // A route that is a folder is the task's error, at the task's line.
    write(dir_ / "dot.toml", task(".", "0:01:00"));
    j = judge({(dir_ / "dot.toml").string(), doc("ontime"), "-o", lost.string()});
    EXPECT_EQ(j.status, 1);
    EXPECT_EQ(j.err, (dir_ / "dot.toml").string() + ":2: route: " + (dir_ / ".").string() +
                         ": not a file\n");

    // A document named as the ranking's files are is refused by name.
    const fs::path named = dir_ / "named";
    fs::create_directories(named);
    fs::copy_file(doc("ontime"), named / "results.kml", fs::copy_options::overwrite_existing);
    j = judge({(dir_ / "a.toml").string(), (named / "results.kml").string(), doc("bounce"), "-o",
               (dir_ / "out-named").string()});
    EXPECT_EQ(j.status, 1);
    EXPECT_EQ(j.err,
              (named / "results.kml").string() + ": the pilot name results is the ranking's\n");
    EXPECT_EQ(j.out, "bounce: 230\n");
    EXPECT_NE(read(dir_ / "out-named" / "results.csv").find(",bounce,"), std::string::npos);
}

// What the console warns of: a route without LDG, a document of another
// rally and field; the sheet and the JSON list the same as anomalies.
TEST_F(StraightCourse, TheConsoleWarnsOfWhatTheJudgeShouldLookAt) {
    ASSERT_TRUE(flown_);
    std::string noLdg = route(0);
    noLdg.erase(noLdg.find("<Placemark><name>LDG"),
                noLdg.find("</Document>") - noLdg.find("<Placemark><name>LDG"));
    write(dir_ / "noldg.kml", noLdg);
    write(dir_ / "noldg.toml", task("noldg.kml", "0:01:00"));
    Ran r =
        judge({(dir_ / "noldg.toml").string(), doc("ontime"), "-o", (dir_ / "out-noldg").string()});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, (dir_ / "noldg.kml").string() +
                         ": warning: the route has no LDG line; the landing is reported but not "
                         "scored\n");
    // A placemark the route does not use, named once; the stamps are of the
    // very bytes read.
    std::string extra = route(0);
    extra.insert(extra.find("</Document>"),
                 "<Placemark><name>Tower</name><Point><coordinates>4.83,45.7,0</coordinates>"
                 "</Point></Placemark>");
    write(dir_ / "extra.kml", extra);
    write(dir_ / "extra.toml", task("extra.kml", "0:01:00"));
    r = judge({(dir_ / "extra.toml").string(), doc("ontime"), "-o", (dir_ / "out-extra").string()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, (dir_ / "extra.kml").string() +
                         ": warning: placemark \"Tower\" is not a gate, a photo or LDG; ignored\n");
    const std::string stamped = read(dir_ / "out-extra" / "ontime.json");
    for (const char *input : {"extra.toml", "extra.kml"}) {
        const std::string sum =
            judge_test::runProgram("/usr/bin/sha256sum", {(dir_ / input).string()})
                .out.substr(0, 64);
        EXPECT_NE(stamped.find("\"" + sum + "\""), std::string::npos) << input << "\n" << stamped;
    }
    // The sample rally's task, near Paris, for a flight flown near Lyon.
    const fs::path out = dir_ / "out-elsewhere";
    r = judge({std::string(NAVTRAK_SOURCE_DIR) + "/flights/rally-task.toml", doc("ontime"), "-o",
               out.string()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find(doc("ontime") + ": warning: the track never comes within 1.00 NM of SP"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find(doc("ontime") + ": warning: the touchdown is "), std::string::npos)
        << r.err;
    const std::string json = read(out / "ontime.json");
    EXPECT_NE(json.find("{\"kind\": \"far_from_start\", \"second\": null"), std::string::npos)
        << json;
    EXPECT_NE(json.find("{\"kind\": \"far_from_field\""), std::string::npos) << json;
    const std::string sheet = judge_test::pdfText((out / "ontime.pdf").string());
    EXPECT_NE(sheet.find("la trace ne passe jamais à moins de 1,00 NM de SP : le document est "
                         "probablement d'un autre rallye"),
              std::string::npos)
        << sheet;
    EXPECT_NE(sheet.find("le document est probablement d'un autre terrain"), std::string::npos)
        << sheet;
    EXPECT_EQ(sheet.find("probably"), std::string::npos) << "a French sheet in French\n" << sheet;
}

// The command line takes --opt value and --opt=value, lists every option
// in --help, and says what is wrong with a wrong one.
TEST_F(StraightCourse, OneCommandLineConvention) {
    const Ran help = judge({"--help"});
    EXPECT_EQ(help.status, 0);
    for (const char *option : {"-o,--output", "--lang", "-j,--jobs", "--decisions", "--max-memory",
                               "--rank", "usage: navtrak-judge TASK.toml DOC.kml..."})
        EXPECT_NE(help.out.find(option), std::string::npos) << option << "\n" << help.out;
    ASSERT_TRUE(flown_);
    const fs::path spaced = dir_ / "out-spaced", joined = dir_ / "out-joined";
    const Ran a = judge({(dir_ / "a.toml").string(), doc("ontime"), "--output", spaced.string(),
                         "--lang", "en", "-j", "1"});
    const Ran b = judge({(dir_ / "a.toml").string(), doc("ontime"), "--output=" + joined.string(),
                         "--lang=en", "--jobs=1"});
    EXPECT_EQ(a.status, 0) << a.err;
    EXPECT_EQ(b.status, 0) << b.err;
    EXPECT_EQ(read(spaced / "ontime.json"), read(joined / "ontime.json"));
    EXPECT_NE(read(joined / "results.csv").find("Rank,Pilot"), std::string::npos);

    const struct {
        std::vector<std::string> args;
        const char *said;
    } wrong[] = {
        {{(dir_ / "a.toml").string()}, "no document to score"},
        {{(dir_ / "a.toml").string(), doc("ontime"), "--lang", "de"},
         "--lang de: expected fr or en"},
        {{(dir_ / "a.toml").string(), doc("ontime"), "-j", "0"}, "-j needs a number"},
        {{(dir_ / "a.toml").string(), doc("ontime"), "--frobnicate"}, "--frobnicate"},
        {{(dir_ / "a.toml").string(), doc("ontime"), "-o"}, "-o"},
        {{"--rank", dir_.string(), (dir_ / "a.toml").string()}, "--rank DIR takes no task"},
    };
    for (const auto &c : wrong) {
        const Ran r = judge(c.args);
        EXPECT_EQ(r.status, 2) << c.said;
        EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("usage: navtrak-judge"), std::string::npos) << r.err;
    }
}

// Pilots judged by 4 workers at once give the very bytes a serial run
// gives, and two runs on the same inputs give the same bytes, the PDFs'
// dates included.
TEST_F(StraightCourse, ParallelAndRepeatedRunsGiveTheSameBytes) {
    ASSERT_TRUE(flown_);
    std::vector<std::string> args = {(dir_ / "a.toml").string()};
    for (int i = 0; i < 7; ++i)
        args.push_back(copyAs(i % 2 ? "ontime" : "bounce", "p" + std::to_string(i)));
    std::map<std::string, std::map<std::string, std::string>> runs;
    for (const char *jobs : {"1", "4", "4"}) {
        const fs::path out =
            dir_ / (std::string("out-j") + jobs + "-" + std::to_string(runs.size()));
        std::vector<std::string> run = args;
        run.insert(run.end(), {"-o", out.string(), "-j", jobs});
        const Ran r = judge(run);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(linesOf(r.out).size(), 7u) << r.out;
        runs[out.filename().string()] = filesOf(out);
    }
    const std::map<std::string, std::string> &serial = runs.begin()->second;
    EXPECT_EQ(serial.size(), 2u * 7 + 3) << "each pilot's two files, the ranking's three";
    for (const auto &[name, files] : runs) {
        ASSERT_EQ(files.size(), serial.size()) << name;
        for (const auto &[file, bytes] : serial)
            EXPECT_TRUE(files.count(file) && files.at(file) == bytes) << name << ": " << file;
    }
    // The date is the latest of the inputs' modification times.
    std::string info =
        judge_test::runProgram("/usr/bin/pdfinfo", {(dir_ / "out-j1-0" / "p0.pdf").string()}).out;
    EXPECT_NE(info.find("CreationDate:"), std::string::npos) << info;
}

// Without SOURCE_DATE_EPOCH, a pilot's outputs are dated by the latest
// modification time of the task, the route and their document, and the
// ranking by its latest pilot's: never by the clock.
TEST_F(StraightCourse, OutputsAreDatedByTheirInputs) {
    ASSERT_TRUE(flown_);
    const fs::path in = dir_ / "dated";
    fs::create_directories(in);
    fs::copy_file(dir_ / "a.toml", in / "a.toml", fs::copy_options::overwrite_existing);
    fs::copy_file(dir_ / "a.kml", in / "a.kml", fs::copy_options::overwrite_existing);
    const std::string early = copyAs("ontime", "early"), late = copyAs("bounce", "late");
    const struct {
        fs::path path;
        std::time_t when;
    } stamps[] = {{in / "a.toml", 1700000000},
                  {in / "a.kml", 1700000100},
                  {early, 1700000050},
                  {late, 1700000200}};
    for (const auto &s : stamps) {
        const timespec times[2] = {{s.when, 0}, {s.when, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, s.path.c_str(), times, 0), 0) << s.path;
    }
    const fs::path out = dir_ / "out-dated";
    const Ran r = judge({(in / "a.toml").string(), early, late, "-o", out.string()},
                        {{"SOURCE_DATE_EPOCH="}});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(read(out / "early.json").find("\"date\": \"2023-11-14T22:15:00Z\""),
              std::string::npos)
        << "the route's time, the latest of the early pilot's inputs";
    EXPECT_NE(read(out / "late.json").find("\"date\": \"2023-11-14T22:16:40Z\""),
              std::string::npos);
    EXPECT_NE(read(out / "early.pdf").find("CreationDate (20231114221500"), std::string::npos);
    EXPECT_NE(read(out / "late.pdf").find("CreationDate (20231114221640"), std::string::npos);
    EXPECT_NE(read(out / "results.pdf").find("CreationDate (20231114221640"), std::string::npos);
    EXPECT_NE(unzipped(out / "results.xlsx", "docProps/core.xml").find("2023-11-14T22:16:40Z"),
              std::string::npos);
}

// SOURCE_DATE_EPOCH, when set, is the date of every output.
TEST_F(StraightCourse, SourceDateEpochDatesEveryOutput) {
    ASSERT_TRUE(flown_);
    const fs::path out = dir_ / "out-epoch";
    const Ran r = judge({(dir_ / "a.toml").string(), doc("ontime"), "-o", out.string()},
                        {{"SOURCE_DATE_EPOCH=1780000000"}});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(read(out / "ontime.json").find("\"date\": \"2026-05-28T20:26:40Z\""),
              std::string::npos);
    const std::string core = unzipped(out / "results.xlsx", "docProps/core.xml");
    EXPECT_NE(core.find("2026-05-28T20:26:40Z"), std::string::npos) << core;
    const Ran bad = judge({(dir_ / "a.toml").string(), doc("ontime"), "-o", out.string()},
                          {{"SOURCE_DATE_EPOCH=yesterday"}});
    EXPECT_EQ(bad.status, 2);
    EXPECT_NE(bad.err.find("SOURCE_DATE_EPOCH=yesterday"), std::string::npos) << bad.err;
}

// One document that takes more memory than a pilot may is that pilot's
// refusal: the others are judged and ranked, nothing temporary is left.
TEST_F(StraightCourse, ADocumentThatExhaustsItsMemoryTakesOnlyItsPilotDown) {
    ASSERT_TRUE(flown_);
    // The flown document with 24 MiB of comment before its end: a valid
    // document, but more than a pilot's 16 MiB can hold.
    const std::string flown = read(doc("ontime"));
    const std::size_t end = flown.rfind("</Document>");
    ASSERT_NE(end, std::string::npos);
    const fs::path heavy = dir_ / "heavy";
    fs::create_directories(heavy);
    write(heavy / "RallyeAerien.kml",
          flown.substr(0, end) + "<!--" + std::string(24u << 20, 'x') + "-->" + flown.substr(end));
    const fs::path out = dir_ / "out-heavy";
    const Ran r =
        judge({(dir_ / "a.toml").string(), doc("ontime"), (heavy / "RallyeAerien.kml").string(),
               doc("bounce"), "-o", out.string(), "--max-memory", "16", "-j", "2"});
    const std::string csv = read(out / "results.csv");
    EXPECT_NE(csv.find(",ontime,150,"), std::string::npos) << csv;
    EXPECT_NE(csv.find(",bounce,230,"), std::string::npos) << csv;
#ifndef NAVTRAK_SANITIZED
    EXPECT_EQ(r.out, "ontime: 150\nbounce: 230\n") << r.err;
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              (heavy / "RallyeAerien.kml").string() +
                  ": not judged: the document takes more memory than a pilot may (16 MiB)\n");
    EXPECT_EQ(namesOf(out),
              (std::vector<std::string>{"bounce.json", "bounce.pdf", "ontime.json", "ontime.pdf",
                                        "results.csv", "results.pdf", "results.xlsx"}));
#else
    // Under AddressSanitizer a worker has no memory limit of its own: the
    // heavy document is judged like the others.
    EXPECT_EQ(r.out, "ontime: 150\nheavy: 150\nbounce: 230\n") << r.err;
    for (const std::string &name : namesOf(out))
        EXPECT_NE(name[0], '.') << name;
#endif
}

// A run stopped by a signal (here as soon as it has judged one pilot) stops
// its workers, takes its work folder away and writes no ranking; the pilots
// judged before it stay.
TEST_F(StraightCourse, AStoppedRunLeavesNothingHalfDone) {
    ASSERT_TRUE(flown_);
    std::vector<std::string> args = {(dir_ / "a.toml").string()};
    for (int i = 0; i < 60; ++i)
        args.push_back(copyAs(i % 2 ? "ontime" : "bounce", "s" + std::to_string(i)));
    const fs::path out = dir_ / "out-stopped";
    args.insert(args.end(), {"-o", out.string(), "-j", "1"});
    judge_test::RunOptions stop;
    stop.signal = SIGTERM;
    const Ran r = judge(args, stop);
    EXPECT_EQ(r.status, 128 + SIGTERM) << r.out << r.err;
    EXPECT_NE(r.err.find("navtrak-judge: stopped by signal 15"), std::string::npos) << r.err;
    const std::vector<std::string> names = namesOf(out);
    EXPECT_FALSE(names.empty()) << "some pilots were judged before the signal";
    for (const std::string &name : names) {
        EXPECT_NE(name[0], '.') << "a temporary left: " << name;
        EXPECT_NE(name.rfind("results", 0), 0u) << "a ranking of a run cut short: " << name;
    }
    // Each pilot named on standard output has both files.
    for (const std::string &line : linesOf(r.out)) {
        const std::string pilot = line.substr(0, line.find(':'));
        EXPECT_TRUE(fs::exists(out / (pilot + ".json")) && fs::exists(out / (pilot + ".pdf")))
            << pilot;
    }
}

// A run holds its folder: a second run into it says so and stops, writing
// nothing.
TEST_F(StraightCourse, ASecondRunIntoTheSameFolderStops) {
    ASSERT_TRUE(flown_);
    const fs::path out = dir_ / "out-locked";
    fs::create_directories(out);
    const int held = ::open(out.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{(dir_ / "a.toml").string(), doc("ontime"), "-o", out.string()},
          std::vector<std::string>{"--rank", out.string()}}) {
        const Ran r = judge(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, out.string() + ": another navtrak-judge run is writing into this folder; "
                                        "wait for it to end, or write elsewhere (-o DIR)\n");
        EXPECT_TRUE(namesOf(out).empty());
    }
    ::close(held);
    const Ran r = judge({(dir_ / "a.toml").string(), doc("ontime"), "-o", out.string()});
    EXPECT_EQ(r.status, 0) << r.err;
}

// A competition judged in two runs into one folder: the second names the
// first's files, which are not part of its ranking, and deletes none;
// --rank DIR then ranks every pilot of the folder.
TEST_F(StraightCourse, RerunsNameEarlierFilesAndRankRebuildsTheRanking) {
    ASSERT_TRUE(flown_);
    const fs::path out = dir_ / "out-rerun";
    fs::create_directories(out);
    write(out / "notes.txt", "the organiser's own file");
    Ran first = judge({(dir_ / "a.toml").string(), copyAs("ontime", "alice"), "-o", out.string(),
                       "--lang", "en"});
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.err, "");
    Ran second = judge(
        {(dir_ / "a.toml").string(), copyAs("bounce", "bob"), "-o", out.string(), "--lang", "en"});
    ASSERT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(second.err,
              (out / "alice.json").string() +
                  ": warning: not written by this run (an earlier run's?); not part of this "
                  "ranking\n" +
                  (out / "alice.pdf").string() +
                  ": warning: not written by this run (an earlier run's?); not part of this "
                  "ranking\n");
    EXPECT_TRUE(fs::exists(out / "alice.json"));
    EXPECT_EQ(read(out / "notes.txt"), "the organiser's own file");
    EXPECT_EQ(linesOf(read(out / "results.csv")).size(), 2u) << "bob alone";

    const Ran ranked = judge({"--rank", out.string(), "--lang", "en"});
    EXPECT_EQ(ranked.status, 0) << ranked.err;
    EXPECT_EQ(ranked.out, "alice: 150\nbob: 230\n");
    EXPECT_EQ(ranked.err, "");
    const std::vector<std::string> csv = linesOf(read(out / "results.csv"));
    ASSERT_EQ(csv.size(), 3u);
    EXPECT_EQ(csv[1].rfind("1,alice,150,", 0), 0u);
    EXPECT_EQ(csv[2].rfind("2,bob,230,", 0), 0u);
    EXPECT_NE(judge_test::pdfText((out / "results.pdf").string()).find("alice"), std::string::npos);

    // A pilot judged against another task is not ranked with the others.
    const fs::path other = dir_ / "out-other";
    ASSERT_EQ(
        judge({(dir_ / "b.toml").string(), copyAs("ontime", "carol"), "-o", other.string()}).status,
        0);
    fs::copy_file(other / "carol.json", out / "carol.json");
    const Ran mixed = judge({"--rank", out.string()});
    EXPECT_EQ(mixed.status, 1);
    EXPECT_NE(mixed.err.find((out / "carol.json").string() + ": judged with another task than "),
              std::string::npos)
        << mixed.err;
    EXPECT_EQ(linesOf(read(out / "results.csv")).size(), 3u) << "the ranking before is kept";
    fs::remove(out / "carol.json");

    // A JSON that is not a pilot's result stops the ranking with its line.
    write(out / "broken.json", "{\"pilot\": \"broken\",\n \"total\": ");
    const Ran broken = judge({"--rank", out.string()});
    EXPECT_EQ(broken.status, 1);
    EXPECT_EQ(broken.err.rfind((out / "broken.json").string() + ":2: not a pilot's result", 0), 0u)
        << broken.err;
}

// Earlier files of refused pilots, and an earlier ranking, stay where they
// were, each named, so that nobody takes them for this run's.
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

    std::vector<std::string> args = {(dir_ / "a.toml").string(), "-o", out.string()};
    for (const auto &c : cases)
        args.push_back(c.path.string());
    const Ran j = judge(args);
    EXPECT_EQ(j.status, 1);
    EXPECT_EQ(j.out, "");
    std::istringstream lines(j.err);
    for (const auto &c : cases) {
        std::string line;
        std::getline(lines, line);
        EXPECT_EQ(line.rfind(c.path.string() + ": ", 0), 0u) << line;
        EXPECT_NE(line.find(c.why), std::string::npos) << line;
    }
    std::vector<std::string> stale;
    for (std::string line; std::getline(lines, line);)
        stale.push_back(line);
    EXPECT_EQ(stale.size(), 9u) << j.err;
    EXPECT_EQ(stale.front(),
              (out / "a.json").string() +
                  ": warning: not written by this run (an earlier run's?); not part of this "
                  "ranking");
    EXPECT_NE(j.err.find((out / "results.csv").string() +
                         ": warning: an earlier run's ranking; this run ranked no pilot"),
              std::string::npos)
        << j.err;
    for (const auto &c : cases)
        EXPECT_EQ(read(out / (std::string(c.pilot) + ".json")), "an earlier run");
    EXPECT_EQ(read(out / "results.csv"), "rank,pilot\n1,a\n");
}

// A pilot gets the sheet and the JSON together or neither: when one cannot
// be written (here a folder stands in its place), the other is not left.
TEST_F(StraightCourse, BothFilesOfAPilotOrNeither) {
    ASSERT_TRUE(flown_);
    for (const char *blocked : {".pdf", ".json"}) {
        const fs::path out = dir_ / (std::string("out-blocked") + blocked);
        fs::create_directories(out / (std::string("ontime") + blocked) / "in-the-way");
        fs::create_directories(out / "bounce.pdf"); // empty, in the way of bounce's sheet
        const Ran j =
            judge({(dir_ / "a.toml").string(), doc("ontime"), doc("bounce"), "-o", out.string()});
        EXPECT_EQ(j.status, 1) << blocked;
        EXPECT_EQ(j.out, "") << blocked;
        EXPECT_NE(j.err.find((out / (std::string("ontime") + blocked)).string() + ": "),
                  std::string::npos)
            << j.err;
        const char *other = std::string(blocked) == ".pdf" ? ".json" : ".pdf";
        EXPECT_FALSE(fs::exists(out / (std::string("ontime") + other))) << blocked;
        EXPECT_TRUE(fs::is_directory(out / (std::string("ontime") + blocked) / "in-the-way"))
            << "what stood in the way is the user's, and stays";
        EXPECT_TRUE(fs::is_directory(out / "bounce.pdf")) << "even an empty folder";
        EXPECT_FALSE(fs::exists(out / "bounce.json"));
        EXPECT_FALSE(fs::exists(out / "results.csv")) << blocked;
        for (const std::string &name : namesOf(out))
            EXPECT_NE(name[0], '.') << "a temporary left: " << name;
    }
}

// Every file the judge writes is the user's as any file they create, within
// their umask.
TEST_F(StraightCourse, OutputsHonourTheUmask) {
    ASSERT_TRUE(flown_);
    const fs::path out = dir_ / "out-umask";
    const Ran r = judge({(dir_ / "a.toml").string(), doc("ontime"), "-o", out.string()}, {{}, 077});
    ASSERT_EQ(r.status, 0) << r.err;
    for (const std::string &name : namesOf(out)) {
        struct stat info {};
        ASSERT_EQ(::stat((out / name).c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u) << name;
    }
}

// A flown document cut short, as a simulator that crashes leaves it, is
// scored as far as it goes through the real reader: the JSON and the sheet
// say so and name the last second recorded, and so does the console.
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
        const fs::path out = dir_ / ("out-" + pilot.filename().string());
        const Ran j = judge({(dir_ / "a.toml").string(), (pilot / "RallyeAerien.kml").string(),
                             "-o", out.string(), "--lang", "en"});
        EXPECT_EQ(j.status, 0) << fraction << " " << j.err;
        EXPECT_EQ(j.err, (pilot / "RallyeAerien.kml").string() +
                             ": warning: truncated document (cut short, as a crash leaves it), "
                             "scored as far as it goes: last second s=" +
                             std::to_string(last) + "\n");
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
        EXPECT_NE(read(out / "results.csv").find(",yes,"), std::string::npos);
    }
}

} // namespace

namespace {

// The sample rally the README flies and judges: its total, explained in
// flights/rally-task.toml's route and task, and every line of its sheet with
// its rule and its numbers, in both languages.
class JudgedSampleRally : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = fs::temp_directory_path() / ("navtrak-judge-rally-" + std::to_string(getpid()));
        fs::remove_all(dir_);
        const std::string fly =
            quoted(NAVTRAK_FLY_PATH) + " --out " + quoted((dir_ / "sample").string()) + " " +
            quoted(std::string(NAVTRAK_SOURCE_DIR) + "/flights/rally.flight") + " > /dev/null";
        flown_ = std::system(fly.c_str()) == 0;
    }
    static void TearDownTestSuite() { fs::remove_all(dir_); }
    static Ran judge(const std::string &lang, const fs::path &out) {
        return judge_test::runProgram(NAVTRAK_JUDGE_PATH,
                                      {std::string(NAVTRAK_SOURCE_DIR) + "/flights/rally-task.toml",
                                       (dir_ / "sample" / "RallyeAerien.kml").string(), "-o",
                                       out.string(), "--lang", lang});
    }
    static fs::path dir_;
    static bool flown_;
};

fs::path JudgedSampleRally::dir_;
bool JudgedSampleRally::flown_ = false;

TEST_F(JudgedSampleRally, TotalAsTheReadmeSays) {
    ASSERT_TRUE(flown_);
    const Ran r = judge("fr", dir_ / "correction");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "sample: 439\n");
    // Gates: TP2 5 s and FP 7 s late; checkpoints: TP3 answered wrong, FP not
    // seen; photos: 35 typed 0.7 NM off, 42 never; the low pass; the landing
    // 8 m past the line after its bounce.
    const std::vector<std::string> csv = linesOf(read(dir_ / "correction" / "results.csv"));
    ASSERT_EQ(csv.size(), 2u);
    EXPECT_EQ(csv[0], "\xEF\xBB\xBFRang,Pilote,Total,Portes,Points de contrôle,Photos,"
                      "Irrégularités,Virages,Atterrissage,Autres,Tronqué,SHA-256 du document");
    EXPECT_EQ(csv[1].rfind("1,sample,439,24,150,45,200,0,20,0,non,", 0), 0u) << csv[1];
}

TEST_F(JudgedSampleRally, EveryLineSaysItsRuleWithItsNumbers) {
    ASSERT_TRUE(flown_);
    const struct {
        const char *lang;
        std::vector<std::string> said;
    } cases[] = {
        {"en",
         {"+5 s: 3 × (5 − 2) = 9", "+7 s: 3 × (7 − 2) = 15", "+2 s: within 2 s: 0",
          "answered incorrect, truth correct: 100", "answered “not seen”: 50",
          "photo 35 typed 0.70 NM from its position: 15", "photo 42 not typed: 30",
          "low flight 0:03:46–0:04:28: 200", "external view from 0:03:00: 0",
          "landing 8.0 m past the line, band 6 to 11 m: 20", "Penalties applied",
          "gate: points a second beyond it 3", "landing 6 to 11 m 20",
          "TP gate lines along the bisector of the turn", "Anomalies of the record",
          "Judge's signature", "Time"}},
        {"fr",
         {"+5 s : 3 × (5 − 2) = 9", "réponse incorrecte, vérité correcte : 100",
          "photo 35 saisie à 0,70 NM de sa position : 15", "vol bas 0:03:46–0:04:28 : 200",
          "atterrissage 8,0 m après la ligne, tranche de 6 à 11 m : 20", "Barème appliqué",
          "0000 Vol normal", "Heure", "Signature du juge"}},
    };
    for (const auto &c : cases) {
        const fs::path out = dir_ / (std::string("sheet-") + c.lang);
        const Ran r = judge(c.lang, out);
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string words = judge_test::pdfText((out / "sample.pdf").string(), true);
        for (const std::string &text : c.said)
            EXPECT_NE(words.find(text), std::string::npos) << c.lang << ": " << text << "\n"
                                                           << words;
        EXPECT_EQ(words.find("Seconde"), std::string::npos) << "times headed as times";
        // The footer names what was judged: the first digits of each SHA-256.
        const std::string json = read(out / "sample.json");
        std::smatch m;
        ASSERT_TRUE(std::regex_search(json, m, std::regex("\"document\": \"([0-9a-f]{64})\"")));
        EXPECT_NE(words.find(m[1].str().substr(0, 12)), std::string::npos) << words;
    }
}

// What a spreadsheet user opens: the ranking and one sheet per pilot,
// every figure a number, the times as times.
TEST_F(JudgedSampleRally, TheSpreadsheetHoldsNumbersAsNumbers) {
    ASSERT_TRUE(flown_);
    const fs::path out = dir_ / "xlsx";
    ASSERT_EQ(judge("en", out).status, 0);
    const fs::path xlsx = out / "results.xlsx";
    const std::string book = unzipped(xlsx, "xl/workbook.xml");
    EXPECT_NE(book.find("name=\"Ranking\""), std::string::npos) << book;
    EXPECT_NE(book.find("name=\"sample\""), std::string::npos) << book;
    const std::string ranking = unzipped(xlsx, "xl/worksheets/sheet1.xml");
    // Row 4 holds the pilot: rank 1 and total 439 as numbers (no t="s").
    EXPECT_NE(ranking.find("<c r=\"A4\"><v>1</v></c>"), std::string::npos) << ranking;
    EXPECT_NE(ranking.find("<c r=\"C4\"><v>439</v></c>"), std::string::npos) << ranking;
    const std::string strings = unzipped(xlsx, "xl/sharedStrings.xml");
    EXPECT_NE(strings.find("Document SHA-256"), std::string::npos);
    const std::string pilot = unzipped(xlsx, "xl/worksheets/sheet2.xml");
    // TP2 planned at 0:03:15: 195 s as a fraction of a day.
    EXPECT_NE(pilot.find("<v>0.0022569444444444"), std::string::npos) << pilot;
}

} // namespace

namespace {

// A judge's decision changes one line, with its reason, on the sheet, in
// the JSON and in the ranking; a decision about a pilot the run does not
// judge stops the run at its line.
TEST_F(JudgedSampleRally, ADecisionChangesOneLineWithItsReason) {
    ASSERT_TRUE(flown_);
    const fs::path decisions = dir_ / "decisions.toml";
    write(decisions, "[[decision]]\npilot = \"sample\"\nline = \"photo 35\"\npoints = 0\n"
                     "reason = \"photo 35 seen on the video\"\njudge = \"M. Martin\"\n"
                     "date = 2026-07-14\n");
    const fs::path out = dir_ / "decided";
    const Ran r = judge_test::runProgram(
        NAVTRAK_JUDGE_PATH, {std::string(NAVTRAK_SOURCE_DIR) + "/flights/rally-task.toml",
                             (dir_ / "sample" / "RallyeAerien.kml").string(), "-o", out.string(),
                             "--lang", "en", "--decisions", decisions.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "sample: 424\n");
    const std::string json = read(out / "sample.json");
    EXPECT_NE(
        json.find("\"decisions\": [{\"line\": \"photo 35\", \"automatic\": 15, \"points\": 0, "
                  "\"reason\": \"photo 35 seen on the video\", \"judge\": \"M. Martin\", "
                  "\"date\": \"2026-07-14\"}]"),
        std::string::npos)
        << json;
    EXPECT_NE(
        json.find("\"number\": 35, \"in_route\": true, \"typed\": true, \"distance_nm\": 0.7, "
                  "\"second\": 193, \"points\": 0}"),
        std::string::npos)
        << json;
    EXPECT_TRUE(std::regex_search(json, std::regex("\"decisions\": \"[0-9a-f]{64}\"")));
    const std::string words = judge_test::pdfText((out / "sample.pdf").string(), true);
    EXPECT_NE(words.find("photo 35 typed 0.70 NM from its position: 15"), std::string::npos);
    EXPECT_NE(words.find("decided 0 (automatic 15): photo 35 seen on the video — M. Martin, "
                         "2026-07-14"),
              std::string::npos)
        << words;
    EXPECT_NE(read(out / "results.csv").find("1,sample,424,24,150,30,"), std::string::npos);

    write(decisions, read(decisions) +
                         "\n[[decision]]\npilot = \"ghost\"\nline = \"landing\"\n"
                         "points = 0\nreason = \"x\"\njudge = \"x\"\ndate = 2026-07-14\n");
    const fs::path none = dir_ / "undecided";
    const Ran ghost = judge_test::runProgram(
        NAVTRAK_JUDGE_PATH, {std::string(NAVTRAK_SOURCE_DIR) + "/flights/rally-task.toml",
                             (dir_ / "sample" / "RallyeAerien.kml").string(), "-o", none.string(),
                             "--decisions", decisions.string()});
    EXPECT_EQ(ghost.status, 1);
    EXPECT_EQ(ghost.err, decisions.string() + ":9: pilot ghost is not judged in this run\n");
    EXPECT_FALSE(fs::exists(none));
}

// The sample decisions file, as the README has a judge type it after
// scripts/fly.sh: one decision on photo 35, with its reason, on the
// French sheet.
TEST_F(JudgedSampleRally, TheSampleDecisionsAsTheReadmeTypesThem) {
    ASSERT_TRUE(flown_);
    const fs::path here = dir_ / "readme";
    fs::create_directories(here / "flight-out");
    fs::copy_file(dir_ / "sample" / "RallyeAerien.kml", here / "flight-out" / "RallyeAerien.kml",
                  fs::copy_options::overwrite_existing);
    const std::string flights = std::string(NAVTRAK_SOURCE_DIR) + "/flights/";
    judge_test::RunOptions options;
    options.folder = here.string();
    const Ran r =
        judge_test::runProgram(NAVTRAK_JUDGE_PATH,
                               {flights + "rally-task.toml", "flight-out/RallyeAerien.kml",
                                "--decisions", flights + "rally-decisions.toml"},
                               options);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "flight-out: 424\n");
    EXPECT_EQ(r.err, "");
    const std::string sheet = judge_test::pdfText((here / "correction/flight-out.pdf").string());
    EXPECT_NE(sheet.find("photo 35 saisie à 0,70 NM de sa position : 15 décidé 0 (automatique "
                         "15) : photo 35 vue sur la vidéo du pilote à 0:03:05, saisie en retard "
                         "dans le virage de TP2 — M. Martin, 2026-07-14"),
              std::string::npos)
        << sheet;
    EXPECT_NE(read(here / "correction/results.csv").find("1,flight-out,424,"), std::string::npos);
}

} // namespace

namespace {

// Every hostile document of the drawing fuzzer's generator, judged in one
// run beside the sample rally's pilot: each is judged or refused by name,
// the good pilot is judged and ranked as alone, nothing temporary is left.
TEST_F(JudgedSampleRally, HostileDocumentsAmongAGoodPilot) {
    ASSERT_TRUE(flown_);
    const fs::path in = dir_ / "hostile", out = dir_ / "hostile-out";
    std::vector<std::string> args = {std::string(NAVTRAK_SOURCE_DIR) + "/flights/rally-task.toml",
                                     (dir_ / "sample" / "RallyeAerien.kml").string()};
    for (const hostile::Shape &shape : hostile::shapes()) {
        fs::create_directories(in / shape.name);
        write(in / shape.name / "RallyeAerien.kml", shape.make(0.1));
        args.push_back((in / shape.name / "RallyeAerien.kml").string());
    }
    args.insert(args.end(), {"-o", out.string(), "-j", "4"});
    const Ran r = judge_test::runProgram(NAVTRAK_JUDGE_PATH, args);
    EXPECT_LE(r.status, 1) << r.err;
    EXPECT_EQ(linesOf(r.out).front(), "sample: 439") << r.out;
    for (const hostile::Shape &shape : hostile::shapes()) {
        const std::string path = (in / shape.name / "RallyeAerien.kml").string();
        const bool judged = r.out.find(std::string(shape.name) + ": ") != std::string::npos;
        const bool refused = r.err.find(path + ": ") != std::string::npos ||
                             r.err.find(path + ":") != std::string::npos;
        EXPECT_TRUE(judged || refused) << shape.name << "\n" << r.out << r.err;
        EXPECT_EQ(judged, fs::exists(out / (std::string(shape.name) + ".pdf"))) << shape.name;
    }
    EXPECT_NE(read(out / "results.csv").find(",sample,439,"), std::string::npos);
    for (const std::string &name : namesOf(out))
        EXPECT_NE(name[0], '.') << "a temporary left: " << name;
}

} // namespace
