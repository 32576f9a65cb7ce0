// The document reader's cost on a three-hour recording, measured beside its
// limit in the same run: a bare libxml2 SAX pass over the same bytes, read
// from the same file, with no callback at all. The document is
// bench/three-hours.flight, flown once by navtrak-fly through the built
// plug-in when the benchmark starts; and, for comparison, libkml's document
// model of the same file. After the table, a line gives the reader's time
// over the limit's, each the fastest of its runs, and one libkml's.
//
//   cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release
//   cmake --build build-bench --target navtrak-document-bench
//   build-bench/bin/navtrak-document-bench --benchmark_repetitions=10
//       --benchmark_enable_random_interleaving=true   (one line)
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <kml/dom.h>
#include <libxml/parser.h>
#include <unistd.h>

#include "command.h"
#include "document.h"
#include "fastest.h"
#include "files.h"

namespace {

namespace fs = std::filesystem;

struct Flown {
    fs::path dir;
    std::string document;
    bool ready = false;
};

const Flown &flown() {
    static const Flown f = [] {
        Flown k;
        k.dir = fs::temp_directory_path() / ("navtrak-document-bench-" + std::to_string(getpid()));
        fs::create_directories(k.dir);
        k.document = (k.dir / "RallyeAerien.kml").string();
        k.ready = bench::fly(NAVTRAK_FLY_PATH, NAVTRAK_BENCH_FLIGHT, k.dir.string()) &&
                  fs::exists(k.document);
        return k;
    }();
    return f;
}

// The reader: the file read, checked and turned into a Document.
void BM_ReadThreeHours(benchmark::State &state) {
    const Flown &f = flown();
    if (!f.ready) {
        state.SkipWithError("the three-hour flight could not be flown");
        return;
    }
    navtrak::Document document;
    for (auto _ : state) {
        std::string error;
        document = {};
        if (!navtrak::readDocument(f.document, &document, &error))
            state.SkipWithError(error.c_str());
        benchmark::DoNotOptimize(document);
    }
    state.counters["points"] = static_cast<double>(document.track.size());
    state.counters["MB"] = static_cast<double>(fs::file_size(f.document)) / 1e6;
}
BENCHMARK(BM_ReadThreeHours)
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", bench::fastest);

// Each repetition reads the file whole, as the reader does, and gives its
// bytes to parse(bytes, &error), which says whether it could parse them.
template <typename Parse> void parseEachTime(benchmark::State &state, Parse parse) {
    const Flown &f = flown();
    if (!f.ready) {
        state.SkipWithError("the three-hour flight could not be flown");
        return;
    }
    for (auto _ : state) {
        std::string error;
        const std::optional<std::string> bytes =
            files::readBounded(f.document, navtrak::kMaxDocumentBytes, &error);
        if (!bytes) {
            state.SkipWithError(error.c_str());
            break;
        }
        if (!parse(*bytes, &error))
            state.SkipWithError(error.c_str());
    }
}

// The limit: the same file read whole, then parsed by libxml2's SAX2 parser
// with no handler, in the reader's options. Nothing is kept.
void BM_LibxmlPassThreeHours(benchmark::State &state) {
    parseEachTime(state, [](const std::string &bytes, std::string *) {
        xmlSAXHandler handler;
        std::memset(&handler, 0, sizeof handler);
        handler.initialized = XML_SAX2_MAGIC;
        const int status =
            xmlSAXUserParseMemory(&handler, nullptr, bytes.data(), static_cast<int>(bytes.size()));
        benchmark::DoNotOptimize(status);
        return true;
    });
}
BENCHMARK(BM_LibxmlPassThreeHours)
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", bench::fastest);

// For comparison, not a limit: libkml's document model of the same file,
// built and freed, as the reader once did before it kept only what a
// recording uses.
void BM_LibkmlThreeHours(benchmark::State &state) {
    parseEachTime(state, [](const std::string &bytes, std::string *error) {
        kmldom::ElementPtr root = kmldom::Parse(bytes, error);
        benchmark::DoNotOptimize(root);
        return bool(root);
    });
}
BENCHMARK(BM_LibkmlThreeHours)
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", bench::fastest);

} // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    bench::FastestReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const double reader = reporter.time("BM_ReadThreeHours");
    const double limit = reporter.time("BM_LibxmlPassThreeHours");
    const double libkml = reporter.time("BM_LibkmlThreeHours");
    if (reader > 0 && limit > 0)
        std::printf("three-hour document, fastest runs: reader %.2f ms, libxml2 pass %.2f ms: "
                    "%.2f x the limit\n",
                    reader, limit, reader / limit);
    if (libkml > 0 && limit > 0)
        std::printf("libkml's document model of it, for comparison: %.2f ms, %.2f x the limit\n",
                    libkml, libkml / limit);
    if (flown().ready)
        fs::remove_all(flown().dir);
    return 0;
}
