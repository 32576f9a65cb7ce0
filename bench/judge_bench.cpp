// navtrak-judge's cost, each figure beside its limit measured in the same
// run, on a three-hour flight (bench/three-hours.flight, flown once by
// navtrak-fly through the built plug-in when the benchmark starts) against
// a route with a gate in the middle of every leg of its three rounds (SP,
// TP1 to TP11, FP), a photo and a landing line:
//
//   reading    the judge's reader      against a libxml2 SAX pass over the same bytes
//   scoring    score()                 against one geodesic solution per track segment
//   drawing    the correction sheet    against the track as one polyline in an A4 PDF
//   one pilot  read, score, sheet and JSON, as a worker does, against the three limits
//
// and whole competitions through the built command: 50 pilots, each the
// three-hour flight, with 1, 2, 4 and 8 workers, and, when --baseline=PATH
// names another build of navtrak-judge (an earlier version, built apart),
// the same 50 pilots through it, side by side. After Google Benchmark's
// table, a summary gives each figure (the fastest of its runs), its limit
// and their ratio, then the peak memory of the judge's largest process for
// 1 and 50 pilots and for a ten-hour flight, measured, not asserted.
//
//   bench/run.sh builds it in Release; then
//   build-bench/bin/navtrak-judge-bench --benchmark_repetitions=5 [--baseline=PATH]
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <GeographicLib/Geodesic.hpp>
#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "command.h"
#include "course.h"
#include "document.h"
#include "fastest.h"
#include "files.h"
#include "output.h"
#include "picture.h"
#include "route.h"
#include "score.h"
#include "sheet.h"
#include "task.h"
#include "texts.h"

namespace {

namespace fs = std::filesystem;

// The other navtrak-judge to run side by side (--baseline=PATH), "" for none.
std::string baseline;

struct Course {
    fs::path dir;
    std::string document, task, longDocument;
    std::string bytes; // the document's
    judge::Task parsedTask;
    judge::Route route;
    judge::Course course;
    navtrak::Document flown;
    judge::PilotResult scored;
    std::vector<std::string> pilots; // 50 copies of the document, one folder each
    bool ready = false;
};

std::string placemark(const std::string &name, double lat, double lon) {
    std::ostringstream out;
    out.precision(10);
    out << "<Placemark><name>" << name << "</name><Point><coordinates>" << lon << "," << lat
        << ",0</coordinates></Point></Placemark>\n";
    return out.str();
}

// A ten-hour flight: the three-hour flight's box, flown twelve times round
// at a lower frame rate (the document holds one point a second whatever it
// is).
std::string tenHours() {
    std::string script = "airfield field lat 48.7519 lon 2.1061 elev 538ft\n"
                         "waypoint nord  lat 49.0083 lon 2.1061\n"
                         "waypoint ouest lat 48.7519 lon 1.7164\n"
                         "waypoint sud   lat 48.4955 lon 2.1061\n"
                         "waypoint est   lat 48.7519 lon 2.4958\n"
                         "waypoint final lat 48.7519 lon 2.1334\n"
                         "fps 10\nmenu start\nwait 5s\nstopwatch start\nwait 2s\n"
                         "takeoff heading 0 roll 350m speed 60kt\n"
                         "climb heading 0 for 3km height 1500ft speed 90kt\n";
    for (int round = 0; round < 12; ++round)
        script += std::string(round == 0 ? "cruise to nord speed 100kt\n" : "cruise to nord\n") +
                  "at +1min type 210\ncruise to ouest\ncruise to sud\ncruise to est\n";
    return script + "descend to nord height 800ft\nfly to final height 450ft\n"
                    "land at field speed 65kt bounce 3ft roll 250m\nwait 35s\nmenu quit\n";
}

bool fly(const std::string &script, const fs::path &out) {
    return bench::fly(NAVTRAK_FLY_PATH, script, out.string());
}

const Course &course() {
    static Course c = [] {
        Course k;
        k.dir = fs::temp_directory_path() / ("navtrak-judge-bench-" + std::to_string(getpid()));
        fs::create_directories(k.dir);
        if (!fly(NAVTRAK_BENCH_FLIGHT, k.dir / "flight"))
            return k;
        k.document = (k.dir / "flight" / "RallyeAerien.kml").string();
        std::ofstream(k.dir / "ten-hours.flight") << tenHours();
        if (fly((k.dir / "ten-hours.flight").string(), k.dir / "ten-hours"))
            k.longDocument = (k.dir / "ten-hours" / "RallyeAerien.kml").string();
        // A gate on each leg of the box (nord-ouest, ouest-sud, sud-est,
        // est-nord) in each round: before the middle in the first, at it in
        // the second, past it in the third, so that no two stand together.
        const double corners[4][2] = {
            {49.0083, 2.1061}, {48.7519, 1.7164}, {48.4955, 2.1061}, {48.7519, 2.4958}};
        std::string route = "<kml xmlns=\"http://www.opengis.net/kml/2.2\"><Document>\n" +
                            placemark("SP", 48.8801, 2.1061);
        for (int i = 0; i < 12; ++i) {
            const double *a = corners[i % 4], *b = corners[(i + 1) % 4];
            const double t = 0.45 + 0.05 * (i / 4);
            route += placemark(i == 11 ? "FP" : "TP" + std::to_string(i + 1),
                               a[0] + t * (b[0] - a[0]), a[1] + t * (b[1] - a[1]));
        }
        route += placemark("photo 21", 48.95, 2.03) +
                 "<Placemark><name>LDG</name><LineString><coordinates>2.1061,48.7522,0 "
                 "2.1061,48.7516,0</coordinates></LineString></Placemark>\n</Document></kml>\n";
        std::ofstream(k.dir / "route.kml") << route;
        k.task = (k.dir / "task.toml").string();
        std::ofstream(k.task) << "route = \"route.kml\"\nspeed_kt = 100\nsp_time = \"0:05:00\"\n"
                                 "[checkpoints]\nTP1 = \"correct\"\nTP2 = \"incorrect\"\n";
        for (int i = 0; i < 50; ++i) {
            const fs::path folder = k.dir / "pilots" / ("pilot" + std::to_string(i));
            fs::create_directories(folder);
            fs::copy_file(k.document, folder / "RallyeAerien.kml",
                          fs::copy_options::overwrite_existing);
            k.pilots.push_back((folder / "RallyeAerien.kml").string());
        }
        std::string error;
        const std::optional<std::string> bytes =
            files::readBounded(k.document, navtrak::kMaxDocumentBytes, &error);
        k.ready = bytes && judge::readTask(k.task, &k.parsedTask, &error) &&
                  judge::readRoute(k.parsedTask.routePath, &k.route, &error) &&
                  judge::matchRoute(k.parsedTask, k.route, &error) &&
                  navtrak::readDocumentBytes(*bytes, k.document, &k.flown, &error);
        if (!k.ready) {
            std::fprintf(stderr, "navtrak-judge-bench: %s\n", error.c_str());
            return k;
        }
        k.bytes = *bytes;
        k.course = judge::resolveCourse(k.parsedTask, k.route);
        k.scored = judge::score(k.parsedTask, k.route, k.course, k.flown, "bench");
        return k;
    }();
    return c;
}

bool ready(benchmark::State &state) {
    if (course().ready)
        return true;
    state.SkipWithError("the three-hour flight could not be flown or read");
    return false;
}

// ---- Reading ----------------------------------------------------------------

void BM_Read(benchmark::State &state) {
    if (!ready(state))
        return;
    for (auto _ : state) {
        std::string error;
        const std::optional<std::string> bytes =
            files::readBounded(course().document, navtrak::kMaxDocumentBytes, &error);
        navtrak::Document document;
        if (!bytes || !navtrak::readDocumentBytes(*bytes, course().document, &document, &error))
            state.SkipWithError(error.c_str());
        benchmark::DoNotOptimize(document);
    }
    state.counters["points"] = static_cast<double>(course().flown.track.size());
}
BENCHMARK(BM_Read)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", bench::fastest);

// Its limit: the same file read whole and parsed by libxml2's SAX2 parser
// with no handler; nothing kept.
void BM_ReadLimit(benchmark::State &state) {
    if (!ready(state))
        return;
    for (auto _ : state) {
        std::string error;
        const std::optional<std::string> bytes =
            files::readBounded(course().document, navtrak::kMaxDocumentBytes, &error);
        xmlSAXHandler handler;
        std::memset(&handler, 0, sizeof handler);
        handler.initialized = XML_SAX2_MAGIC;
        benchmark::DoNotOptimize(xmlSAXUserParseMemory(&handler, nullptr, bytes->data(),
                                                       static_cast<int>(bytes->size())));
    }
}
BENCHMARK(BM_ReadLimit)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", bench::fastest);

// ---- Scoring ----------------------------------------------------------------

void BM_Score(benchmark::State &state) {
    if (!ready(state))
        return;
    const Course &c = course();
    for (auto _ : state)
        benchmark::DoNotOptimize(judge::score(c.parsedTask, c.route, c.course, c.flown, "bench"));
}
BENCHMARK(BM_Score)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", bench::fastest);

// Its limit: one geodesic solution (distance and azimuths) per segment of
// the track, the least any scoring of its turns takes.
void BM_ScoreLimit(benchmark::State &state) {
    if (!ready(state))
        return;
    const std::vector<navtrak::TrackPoint> &track = course().flown.track;
    const GeographicLib::Geodesic &earth = GeographicLib::Geodesic::WGS84();
    for (auto _ : state) {
        double sum = 0;
        for (std::size_t i = 0; i + 1 < track.size(); ++i) {
            double s12 = 0, azi1 = 0, azi2 = 0;
            earth.Inverse(track[i].lat, track[i].lon, track[i + 1].lat, track[i + 1].lon, s12, azi1,
                          azi2);
            sum += s12 + azi1;
        }
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_ScoreLimit)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", bench::fastest);

// ---- Drawing ----------------------------------------------------------------

void BM_Sheet(benchmark::State &state) {
    if (!ready(state))
        return;
    const Course &c = course();
    const std::string pdf = (c.dir / "sheet.pdf").string();
    for (auto _ : state) {
        std::string error;
        if (!judge::writeSheet(pdf, c.parsedTask, c.route, c.flown, c.scored, judge::frenchTexts(),
                               &error, {0}))
            state.SkipWithError(error.c_str());
    }
    state.counters["KB"] = static_cast<double>(fs::file_size(pdf)) / 1e3;
}
BENCHMARK(BM_Sheet)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", bench::fastest);

// Its limit: an A4 PDF holding the track as one polyline over the sheet's
// map, written as the sheet is.
void BM_SheetLimit(benchmark::State &state) {
    if (!ready(state))
        return;
    const std::vector<navtrak::TrackPoint> &track = course().flown.track;
    double south = 90, north = -90, west = 180, east = -180;
    for (const navtrak::TrackPoint &p : track) {
        south = std::min(south, p.lat);
        north = std::max(north, p.lat);
        west = std::min(west, p.lon);
        east = std::max(east, p.lon);
    }
    const double scale =
        std::min(535 / std::max(1e-9, east - west), 320 / std::max(1e-9, north - south));
    const std::string pdf = (course().dir / "polyline.pdf").string();
    for (auto _ : state) {
        std::string error;
        picture::writePdf(
            pdf, picture::kA4Width, picture::kA4Height, 1,
            [&](cairo_t *cr, int) {
                for (std::size_t i = 0; i < track.size(); ++i) {
                    const double x = 30 + (track[i].lon - west) * scale,
                                 y = 398 - (track[i].lat - south) * scale;
                    if (i == 0)
                        cairo_move_to(cr, x, y);
                    else
                        cairo_line_to(cr, x, y);
                }
                cairo_set_line_width(cr, 1);
                cairo_stroke(cr);
            },
            &error, 0);
    }
}
BENCHMARK(BM_SheetLimit)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", bench::fastest);

// ---- One pilot, as a worker judges them ---------------------------------------

void BM_OnePilot(benchmark::State &state) {
    if (!ready(state))
        return;
    const Course &c = course();
    const std::string pdf = (c.dir / "pilot.pdf").string(), json = (c.dir / "pilot.json").string();
    for (auto _ : state) {
        std::string error;
        const std::optional<std::string> bytes =
            files::readBounded(c.document, navtrak::kMaxDocumentBytes, &error);
        navtrak::Document document;
        if (!bytes || !navtrak::readDocumentBytes(*bytes, c.document, &document, &error)) {
            state.SkipWithError(error.c_str());
            break;
        }
        judge::PilotResult result =
            judge::score(c.parsedTask, c.route, c.course, document, "pilot");
        result.stamps.document = files::sha256Hex(*bytes);
        if (!judge::writeSheet(pdf, c.parsedTask, c.route, document, result, judge::frenchTexts(),
                               &error, {0}) ||
            !files::writeWhole(json, judge::pilotJson(result, c.parsedTask.title, 0), &error))
            state.SkipWithError(error.c_str());
    }
}
BENCHMARK(BM_OnePilot)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", bench::fastest);

// ---- Competitions, through the built command -----------------------------------

using bench::Ran;
using bench::runCommand;

void BM_FiftyPilots(benchmark::State &state) {
    if (!ready(state))
        return;
    const Course &c = course();
    std::vector<std::string> args = {c.task};
    args.insert(args.end(), c.pilots.begin(), c.pilots.end());
    args.insert(args.end(),
                {"-o", (c.dir / ("correction-j" + std::to_string(state.range(0)))).string(), "-j",
                 std::to_string(state.range(0))});
    for (auto _ : state)
        if (!runCommand(NAVTRAK_JUDGE_PATH, args).ok)
            state.SkipWithError("navtrak-judge failed");
}
BENCHMARK(BM_FiftyPilots)
    ->ArgName("jobs")
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->ComputeStatistics("min", bench::fastest);

// The same 50 pilots through the baseline build, with the command line of
// every version: TASK DOC... -o DIR.
void BM_FiftyPilotsBaseline(benchmark::State &state) {
    if (baseline.empty()) {
        state.SkipWithError("no --baseline=PATH given");
        return;
    }
    if (!ready(state))
        return;
    const Course &c = course();
    std::vector<std::string> args = {c.task};
    args.insert(args.end(), c.pilots.begin(), c.pilots.end());
    args.insert(args.end(), {"-o", (c.dir / "correction-baseline").string()});
    for (auto _ : state)
        if (!runCommand(baseline, args).ok)
            state.SkipWithError("the baseline navtrak-judge failed");
}
BENCHMARK(BM_FiftyPilotsBaseline)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->ComputeStatistics("min", bench::fastest);

// The peak of runCommand in a process of its own, whose count of its
// children's memory starts at nothing.
Ran measured(const std::string &program, const std::vector<std::string> &args) {
    int fds[2];
    if (::pipe(fds) != 0)
        return {};
    std::fflush(stdout);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        const Ran ran = runCommand(program, args);
        const bool written = ::write(fds[1], &ran, sizeof ran) == sizeof ran;
        _exit(written ? 0 : 1);
    }
    ::close(fds[1]);
    Ran ran;
    if (pid < 0 || ::read(fds[0], &ran, sizeof ran) != sizeof ran)
        ran = {};
    ::close(fds[0]);
    ::waitpid(pid, nullptr, 0);
    return ran;
}

void line(const char *what, double figure, double limit, const char *limitName) {
    if (figure > 0 && limit > 0)
        std::printf("%-34s %9.2f ms   %-40s %9.2f ms   %5.2f x\n", what, figure, limitName, limit,
                    figure / limit);
}

} // namespace

int main(int argc, char **argv) {
    std::vector<char *> rest;
    for (int i = 0; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--baseline=", 0) == 0)
            baseline = arg.substr(11);
        else
            rest.push_back(argv[i]);
    }
    int count = static_cast<int>(rest.size());
    benchmark::Initialize(&count, rest.data());
    bench::FastestReporter r;
    benchmark::RunSpecifiedBenchmarks(&r);
    benchmark::Shutdown();

    std::printf("\nThe fastest run of each, beside its limit measured in the same run:\n");
    const double read = r.time("BM_Read"), readLimit = r.time("BM_ReadLimit");
    const double score = r.time("BM_Score"), scoreLimit = r.time("BM_ScoreLimit");
    const double sheet = r.time("BM_Sheet"), sheetLimit = r.time("BM_SheetLimit");
    line("reading the document", read, readLimit, "a libxml2 SAX pass over its bytes");
    line("scoring it", score, scoreLimit, "one geodesic solution per segment");
    line("drawing its sheet", sheet, sheetLimit, "its track as one polyline in a PDF");
    line("one pilot: read, score, sheet, JSON", r.time("BM_OnePilot"),
         readLimit + scoreLimit + sheetLimit, "the three limits");
    const double serial = r.time("BM_FiftyPilots/jobs:1");
    for (const int jobs : {2, 4, 8})
        line(("50 pilots, " + std::to_string(jobs) + " workers").c_str(),
             r.time("BM_FiftyPilots/jobs:" + std::to_string(jobs)), serial, "50 pilots, 1 worker");
    const double before = r.time("BM_FiftyPilotsBaseline");
    if (before > 0) {
        line("50 pilots, 1 worker", serial, before, "the baseline's 50 pilots");
        line("50 pilots, 4 workers", r.time("BM_FiftyPilots/jobs:4"), before,
             "the baseline's 50 pilots");
    }

    const Course &c = course();
    if (c.ready) {
        std::printf("\nPeak resident memory of the judge's largest process:\n");
        const std::string out = (c.dir / "memory").string();
        const Ran one = measured(NAVTRAK_JUDGE_PATH, {c.task, c.pilots[0], "-o", out + "-1"});
        std::vector<std::string> all = {c.task};
        all.insert(all.end(), c.pilots.begin(), c.pilots.end());
        all.insert(all.end(), {"-o", out + "-50", "-j", "4"});
        const Ran fifty = measured(NAVTRAK_JUDGE_PATH, all);
        std::printf("%-34s %9.1f MB\n", "1 three-hour pilot",
                    static_cast<double>(one.peakKiB) / 1024.0);
        std::printf("%-34s %9.1f MB\n", "50 three-hour pilots, 4 workers",
                    static_cast<double>(fifty.peakKiB) / 1024.0);
        if (!c.longDocument.empty()) {
            const Ran ten =
                measured(NAVTRAK_JUDGE_PATH, {c.task, c.longDocument, "-o", out + "-10"});
            navtrak::Document longFlight;
            std::string error;
            navtrak::readDocument(c.longDocument, &longFlight, &error);
            std::printf("%-34s %9.1f MB  (%s; %.1f MB, %zu points, %.1f hours)\n", "1 long pilot",
                        static_cast<double>(ten.peakKiB) / 1024.0, ten.ok ? "judged" : "FAILED",
                        static_cast<double>(fs::file_size(c.longDocument)) / 1e6,
                        longFlight.track.size(), longFlight.lastSecond / 3600.0);
        }
        fs::remove_all(c.dir);
    }
    return 0;
}
