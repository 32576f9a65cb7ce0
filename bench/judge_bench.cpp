// navtrak-judge's cost: scoring one three-hour flight (the document already
// read), reading and scoring it, and a whole competition of 50 pilots in one
// run of the command (reading, scoring, PILOT.json, the sheets and the
// ranking). The flight is bench/three-hours.flight, flown once by navtrak-fly
// through the built plug-in when the benchmark starts; its route has a gate
// in the middle of every leg of its three rounds, SP to FP through TP1 to
// TP11, and a photo and a landing line.
//
//   build/bin/navtrak-judge-bench [--benchmark_filter=...]
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <unistd.h>

#include "document.h"
#include "route.h"
#include "run.h"
#include "score.h"
#include "task.h"

namespace {

namespace fs = std::filesystem;

struct Course {
    fs::path dir;
    std::string document, task;
    judge::Task parsedTask;
    judge::Route route;
    navtrak::Document flown;
    bool ready = false;
};

std::string placemark(const std::string &name, double lat, double lon) {
    std::ostringstream out;
    out.precision(10);
    out << "<Placemark><name>" << name << "</name><Point><coordinates>" << lon << "," << lat
        << ",0</coordinates></Point></Placemark>\n";
    return out.str();
}

const Course &course() {
    static Course c = [] {
        Course k;
        k.dir = fs::temp_directory_path() / ("navtrak-judge-bench-" + std::to_string(getpid()));
        fs::create_directories(k.dir);
        const std::string fly = std::string(NAVTRAK_FLY_PATH) + " --out '" +
                                (k.dir / "flight").string() +
                                "' '" NAVTRAK_BENCH_FLIGHT "' > /dev/null";
        if (std::system(fly.c_str()) != 0)
            return k;
        k.document = (k.dir / "flight" / "RallyeAerien.kml").string();
        // The middles of the box's legs: nord-ouest, ouest-sud, sud-est, est-nord.
        const double middles[4][2] = {
            {48.8801, 1.91125}, {48.6237, 1.91125}, {48.6237, 2.30095}, {48.8801, 2.30095}};
        std::string route = "<kml xmlns=\"http://www.opengis.net/kml/2.2\"><Document>\n" +
                            placemark("SP", 48.8801, 2.1061);
        for (int i = 0; i < 12; ++i)
            route += placemark(i == 11 ? "FP" : "TP" + std::to_string(i + 1), middles[i % 4][0],
                               middles[i % 4][1]);
        route += placemark("photo 21", 48.95, 2.03) +
                 "<Placemark><name>LDG</name><LineString><coordinates>2.1061,48.7522,0 "
                 "2.1061,48.7516,0</coordinates></LineString></Placemark>\n</Document></kml>\n";
        std::ofstream(k.dir / "route.kml") << route;
        k.task = (k.dir / "task.toml").string();
        std::ofstream(k.task) << "route = \"route.kml\"\nspeed_kt = 100\nsp_time = \"0:05:00\"\n"
                                 "[checkpoints]\nTP1 = \"correct\"\nTP2 = \"incorrect\"\n";
        std::string error;
        k.ready = judge::readTask(k.task, &k.parsedTask, &error) &&
                  judge::readRoute(k.parsedTask.routePath, &k.route, &error) &&
                  judge::matchRoute(k.parsedTask, k.route, &error) &&
                  navtrak::readDocument(k.document, &k.flown, &error);
        return k;
    }();
    return c;
}

void BM_ScoreThreeHours(benchmark::State &state) {
    const Course &c = course();
    if (!c.ready) {
        state.SkipWithError("the three-hour flight could not be flown or read");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(judge::score(c.parsedTask, c.route, c.flown, "bench"));
    state.counters["points"] = static_cast<double>(c.flown.track.size());
}
BENCHMARK(BM_ScoreThreeHours)->Unit(benchmark::kMillisecond);

void BM_ReadAndScoreThreeHours(benchmark::State &state) {
    const Course &c = course();
    if (!c.ready) {
        state.SkipWithError("the three-hour flight could not be flown or read");
        return;
    }
    for (auto _ : state) {
        navtrak::Document doc;
        std::string error;
        navtrak::readDocument(c.document, &doc, &error);
        benchmark::DoNotOptimize(judge::score(c.parsedTask, c.route, doc, "bench"));
    }
}
BENCHMARK(BM_ReadAndScoreThreeHours)->Unit(benchmark::kMillisecond);

// 50 pilots, each the three-hour flight in a folder of their own.
void BM_FiftyPilots(benchmark::State &state) {
    const Course &c = course();
    if (!c.ready) {
        state.SkipWithError("the three-hour flight could not be flown or read");
        return;
    }
    std::vector<std::string> args = {c.task};
    for (int i = 0; i < 50; ++i) {
        const fs::path folder = c.dir / "pilots" / ("pilot" + std::to_string(i));
        fs::create_directories(folder);
        fs::copy_file(c.document, folder / "RallyeAerien.kml",
                      fs::copy_options::overwrite_existing);
        args.push_back((folder / "RallyeAerien.kml").string());
    }
    args.insert(args.end(), {"-o", (c.dir / "correction").string()});
    for (auto _ : state) {
        std::ostringstream out, err;
        if (judge::runJudge(args, out, err) != 0)
            state.SkipWithError(err.str().c_str());
    }
}
BENCHMARK(BM_FiftyPilots)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (course().ready)
        fs::remove_all(course().dir);
    return 0;
}
