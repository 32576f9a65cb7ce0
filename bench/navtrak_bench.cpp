// navtrak-bench: what the plug-in costs the simulator, measured on the real
// Navtrak.xpl loaded into the stand-in simulator.
//
// - The frame in each recorder phase, against an empty frame of the stand-in
//   (nothing loaded), and the frame tick alone, called directly.
// - Each kind of element the tick writes (en-route point, landing tuple,
//   photo placemark), next to its limit: the same bytes, already formatted,
//   written with one fwrite to the same kind of stream (a FILE* with a 64 KiB
//   buffer given by setvbuf, on a file in the same folder).
// - A whole three-hour flight at 60 frames a second, flown by navtrak-fly's
//   engine, as a multiple of real time.
//
// After Google Benchmark's own table the program prints a summary that puts
// the figures side by side (docs/performance.md says how each is derived).
//
// The process is given one idle thread before anything runs, as the
// simulator's process has many: the C library then takes the stream's lock
// on every fwrite, as it does inside the simulator. --single-threaded leaves
// it out.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "flight.h"
#include "host/xplm.h"
#include "moves.h"

namespace {

using bench::Rig;
using benchmark::State;
using Clock = std::chrono::steady_clock;

constexpr double kFps = 60;
constexpr double kFrameBudgetNs = 1e9 / kFps;
constexpr std::uint64_t kThreeHoursOfFrames = 3 * 3600 * 60;

// A session's document gets this many points or placemarks before the
// benchmark starts a new one, so that the file stays a few megabytes.
constexpr int kElementsPerDocument = 10000;
// Landing samples per window before a new landing: the window lasts 30 s
// and a bit, 1800 frames at 60 fps.
constexpr int kSamplesPerWindow = 1700;
// Direct ticks between two frames without the tick, in which the stand-in
// empties its record of the plug-in's calls.
constexpr int kTicksPerRecord = 256;

// Photo cycles timed per run (each runs 54 ticks and times one).
constexpr benchmark::IterationCount kPhotoIterations = 20000;

// The stopwatch reading of the recording moves; the point of second 100 is
// written by the move itself.
constexpr float kRecordingAt = 100.5f;

enum class Mode {
    Frame,  // the stand-in's runFrame: the tick, then the status window
    Tick,   // the tick alone: the stand-in runs the drawing phase it is registered on
    Driver, // neither: what setting the stopwatch and running a drawing phase
            // without a callback cost in the Tick loop
};

const char *modeName(Mode mode) {
    return mode == Mode::Frame ? "frame" : mode == Mode::Tick ? "tick" : "driver";
}

// --- the recorder's phases, steady -----------------------------------------

// One steady state: the move into it (also the restart move), the stopwatch
// reading of the n-th iteration since the move, and how many iterations a
// move lasts (0: for ever).
struct Phase {
    const char *name;
    void (*move)(Rig &);
    float (*timer)(int n);
    int iterationsPerMove;
};

const Phase kPhases[] = {
    {"armed", [](Rig &rig) { rig.arm(); }, [](int) { return 5.5f; }, 0},
    {"recording_same_second", [](Rig &rig) { rig.record(kRecordingAt); },
     [](int) { return kRecordingAt; }, 0},
    {"recording_new_second", [](Rig &rig) { rig.record(kRecordingAt); },
     [](int n) { return kRecordingAt + static_cast<float>(n + 1); }, kElementsPerDocument},
    {"landing_no_sample", [](Rig &rig) { rig.land(kRecordingAt); },
     [](int) { return kRecordingAt + 0.5f; }, 0},
    {"landing_sample", [](Rig &rig) { rig.land(kRecordingAt); },
     [](int n) { return static_cast<float>(kRecordingAt + 0.5 + (n + 1) / kFps); },
     kSamplesPerWindow},
    {"finished", [](Rig &rig) { rig.finish(kRecordingAt); }, [](int) { return kRecordingAt + 1; },
     0},
};

void steadyPhase(State &state, const Phase &phase, Mode mode) {
    Rig rig;
    phase.move(rig);
    int sinceMove = 0;
    int sinceRecord = 0;
    for (auto _ : state) {
        rig.setTimer(phase.timer(sinceMove));
        if (mode == Mode::Frame)
            rig.frame();
        else if (mode == Mode::Tick)
            rig.tick();
        else
            rig.noTick();
        if (phase.iterationsPerMove > 0 && ++sinceMove == phase.iterationsPerMove) {
            state.PauseTiming();
            rig.quitSession();
            phase.move(rig);
            sinceMove = 0;
            state.ResumeTiming();
        }
        if (mode != Mode::Frame && ++sinceRecord == kTicksPerRecord) {
            state.PauseTiming();
            rig.frameWithoutTick();
            sinceRecord = 0;
            state.ResumeTiming();
        }
    }
}

// The stand-in alone: a frame with nothing loaded, and with the plug-in
// loaded but no session started (no tick, both windows hidden).
void emptyFrame(State &state, bool withPlugin) {
    Rig rig(withPlugin);
    for (auto _ : state) {
        rig.setTimer(kRecordingAt);
        rig.frame();
    }
}

// Six data reads through the stand-in, as the tick makes them, then a frame
// of the empty stand-in (which empties its record).
void hostReads(State &state) {
    Rig rig(false);
    const XPLMDataRef running = XPLMFindDataRef(navtrak::test::ref::kTimerRunning);
    const XPLMDataRef lat = XPLMFindDataRef(navtrak::test::ref::kLat);
    const XPLMDataRef lon = XPLMFindDataRef(navtrak::test::ref::kLon);
    const XPLMDataRef elevation = XPLMFindDataRef(navtrak::test::ref::kElevation);
    const XPLMDataRef timer = XPLMFindDataRef(navtrak::test::ref::kTimer);
    const XPLMDataRef paused = XPLMFindDataRef(navtrak::test::ref::kPaused);
    rig.frame();
    for (auto _ : state) {
        rig.setTimer(kRecordingAt);
        benchmark::DoNotOptimize(XPLMGetDatai(running));
        benchmark::DoNotOptimize(XPLMGetDataf(lat));
        benchmark::DoNotOptimize(XPLMGetDataf(lon));
        benchmark::DoNotOptimize(XPLMGetDataf(elevation));
        benchmark::DoNotOptimize(XPLMGetDataf(timer));
        benchmark::DoNotOptimize(XPLMGetDatai(paused));
        rig.frame();
    }
}

// --- the photo placemark ------------------------------------------------------

// While recording, the keys 2, 1, 0, each 18 ticks after the one before (the
// plug-in refuses keys for 17 ticks after one it took). The key 1 is taken
// and written nowhere; the key 0 writes the placemark "photo: 210". The time
// of one tick is kept: the one that takes the 1, or the one that takes the 0.
void photoTick(State &state, bool placemark) {
    Rig rig;
    rig.record(kRecordingAt);
    auto keyTick = [&](char c) {
        rig.keyDown(c);
        const auto start = Clock::now();
        rig.tick();
        const auto end = Clock::now();
        rig.keyUp(c);
        return std::chrono::duration<double>(end - start).count();
    };
    auto idle = [&] {
        for (int i = 0; i < 17; ++i)
            rig.tick();
    };
    int placemarks = 0;
    for (auto _ : state) {
        keyTick('2');
        idle();
        const double digit = keyTick('1');
        idle();
        const double photo = keyTick('0');
        idle();
        rig.frameWithoutTick();
        state.SetIterationTime(placemark ? photo : digit);
        if (++placemarks == kElementsPerDocument) {
            rig.quitSession();
            rig.record(kRecordingAt);
            placemarks = 0;
        }
    }
}

// --- the limit: one fwrite of the formatted bytes -------------------------------

char gLimitBuffer[64 * 1024];

std::FILE *openLimitStream() {
    std::FILE *stream = std::fopen("limit.kml", "wb");
    if (stream == nullptr)
        throw std::runtime_error("navtrak-bench: cannot create limit.kml");
    std::setvbuf(stream, gLimitBuffer, _IOFBF, sizeof gLimitBuffer);
    return stream;
}

void limitWrite(State &state, const std::string &bytes, int perDocument) {
    navtrak::test::Folder folder("navtrak-bench");
    std::FILE *stream = openLimitStream();
    int written = 0;
    for (auto _ : state) {
        std::fwrite(bytes.data(), 1, bytes.size(), stream);
        if (++written == perDocument) {
            state.PauseTiming();
            std::fclose(stream);
            stream = openLimitStream();
            written = 0;
            state.ResumeTiming();
        }
    }
    std::fclose(stream);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

// The bytes of one element of each kind, as the plug-in writes them in the
// benchmarks' moves: taken from documents it wrote.
struct Samples {
    std::string point, tuple, photo;
};

std::string between(const std::string &text, std::size_t from, std::string_view end,
                    const char *what) {
    const std::size_t stop = from == std::string::npos ? from : text.find(end, from);
    if (stop == std::string::npos)
        throw std::runtime_error(std::string("navtrak-bench: no ") + what +
                                 " in the sample document");
    return text.substr(from, stop + end.size() - from);
}

Samples takeSamples() {
    Samples samples;
    Rig rig;
    rig.record(kRecordingAt);
    for (int s = 1; s <= 3; ++s) {
        rig.setTimer(kRecordingAt + static_cast<float>(s));
        rig.frame();
    }
    for (char c : {'2', '1', '0'}) {
        rig.keyDown(c);
        rig.frame();
        rig.keyUp(c);
        for (int i = 0; i < 17; ++i)
            rig.frame();
    }
    rig.quitSession();
    std::string document = rig.document();
    samples.point = between(document, document.rfind("<Placemark>\n<name> </name>\n<description>"),
                            "</Placemark>\n", "en-route point");
    samples.photo = between(document, document.find("<Placemark>\n<name>      photo: 210"),
                            "</Placemark>\n", "photo placemark");

    rig.land(kRecordingAt);
    for (int n = 1; n <= 3; ++n) {
        rig.setTimer(static_cast<float>(kRecordingAt + 0.5 + n / kFps));
        rig.frame();
    }
    rig.quitSession();
    document = rig.document();
    const std::size_t close = document.rfind("</coordinates>\n");
    const std::size_t start = close == std::string::npos || close == 0
                                  ? std::string::npos
                                  : document.rfind('\n', close - 2) + 1;
    samples.tuple = between(document, start, "\n", "landing tuple");
    return samples;
}

// --- the three-hour flight ------------------------------------------------------------

void flyFlight(State &state, const sim::fly::Flight &flight, bool withPlugin) {
    double seconds = 0;
    double frames = 0;
    for (auto _ : state) {
        Rig rig(withPlugin);
        const auto start = Clock::now();
        sim::fly::fly(flight, rig.sim());
        const auto end = Clock::now();
        const double elapsed = std::chrono::duration<double>(end - start).count();
        state.SetIterationTime(elapsed);
        seconds += elapsed;
        frames += static_cast<double>(flight.frameCount());
    }
    state.counters["frames_per_s"] = frames / seconds;
    state.counters["x_real_time"] = frames / kFps / seconds;
}

sim::fly::Flight readFlight() {
    sim::fly::Flight flight;
    std::string error;
    sim::Simulator catalogue;
    if (!sim::fly::readFlightFile(NAVTRAK_BENCH_FLIGHT, sim::fly::catalogOf(catalogue), flight,
                                  error))
        throw std::runtime_error(error);
    if (flight.frameCount() != kThreeHoursOfFrames)
        throw std::runtime_error(std::string(NAVTRAK_BENCH_FLIGHT) + ": " +
                                 std::to_string(flight.frameCount()) + " frames, not " +
                                 std::to_string(kThreeHoursOfFrames));
    return flight;
}

// --- the summary ------------------------------------------------------------------------

// Keeps every result as it is reported, and prints the summary at the end.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            if (run.error_occurred)
                continue;
            const std::string name = run.run_name.function_name;
            Result &result = results_[name];
            if (run.run_type == Run::RT_Aggregate) {
                if (run.aggregate_name == "median") {
                    result.median = nanoseconds(run);
                    result.counters = run.counters;
                }
            } else {
                result.samples.push_back(nanoseconds(run));
                result.counters = run.counters;
            }
        }
    }

    void printSummary(std::FILE *out) const;

private:
    struct Result {
        double median = -1;
        std::vector<double> samples;
        benchmark::UserCounters counters;
    };

    static double nanoseconds(const Run &run) {
        return run.GetAdjustedRealTime() * 1e9 / benchmark::GetTimeUnitMultiplier(run.time_unit);
    }

    // The median of the name's runs, or a NaN if it did not run.
    double ns(const std::string &name) const {
        const auto it = results_.find(name);
        if (it == results_.end())
            return std::nan("");
        if (it->second.median >= 0)
            return it->second.median;
        std::vector<double> v = it->second.samples;
        if (v.empty())
            return std::nan("");
        std::sort(v.begin(), v.end());
        return v.size() % 2 == 1 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
    }

    double counter(const std::string &name, const std::string &which) const {
        const auto it = results_.find(name);
        if (it == results_.end())
            return std::nan("");
        const auto c = it->second.counters.find(which);
        return c == it->second.counters.end() ? std::nan("") : c->second.value;
    }

    std::map<std::string, Result> results_;
};

void SummaryReporter::printSummary(std::FILE *out) const {
    const double empty = ns("frame/empty_standin");
    const double idle = ns("frame/plugin_idle");
    const double driver = ns("driver/set_stopwatch");
    const double read = (ns("host/six_reads") - empty) / 6;

    std::fprintf(out, "\n==== Navtrak: the plug-in's cost (ns of real time; medians) ====\n\n");
    std::fprintf(out, "empty stand-in frame, nothing loaded (baseline)   %8.1f\n", empty);
    std::fprintf(out, "plug-in loaded, no session: frame - baseline       %8.1f\n", idle - empty);
    std::fprintf(out, "one data read through the stand-in (recorded)      %8.1f\n", read);
    std::fprintf(out, "60 fps frame budget                              %10.0f\n\n",
                 kFrameBudgetNs);

    std::fprintf(out, "%-24s %16s %12s %14s\n", "phase", "frame-baseline", "tick alone",
                 "tick/budget");
    for (const Phase &phase : kPhases) {
        const double frame = ns(std::string("frame/") + phase.name) - empty;
        const double tick = ns(std::string("tick/") + phase.name) - driver;
        std::fprintf(out, "%-24s %16.1f %12.1f %13.5f%%\n", phase.name, frame, tick,
                     100 * tick / kFrameBudgetNs);
    }

    // An element through the plug-in: the tick that writes it less the tick
    // of the same phase that does not (for the point, less also the three
    // data reads of the new second besides the point).
    struct Element {
        const char *name;
        double plugin;
        const char *limit;
    };
    const Element elements[] = {
        {"en-route point",
         ns("tick/recording_new_second") - ns("tick/recording_same_second") - 3 * read,
         "limit/en_route_point"},
        {"landing tuple", ns("tick/landing_sample") - ns("tick/landing_no_sample"),
         "limit/landing_tuple"},
        {"photo placemark", ns("photo/placemark_key") - ns("photo/digit_key"),
         "limit/photo_placemark"},
    };
    std::fprintf(out, "\n%-24s %8s %12s %12s %8s\n", "element", "bytes", "plug-in", "limit",
                 "ratio");
    for (const Element &e : elements) {
        const double limit = ns(e.limit);
        std::fprintf(out, "%-24s %8.0f %12.1f %12.1f %7.2fx\n", e.name, counter(e.limit, "bytes"),
                     e.plugin, limit, e.plugin / limit);
    }

    const double withPlugin = ns("flight/three_hours");
    const double without = ns("flight/three_hours_without_plugin");
    std::fprintf(out, "\nthree-hour flight, %llu frames at 60 fps through navtrak-fly's engine:\n",
                 static_cast<unsigned long long>(kThreeHoursOfFrames));
    std::fprintf(out, "  with the plug-in     %8.1f ms  %10.0f frames/s  %8.0fx real time\n",
                 withPlugin / 1e6, counter("flight/three_hours", "frames_per_s"),
                 counter("flight/three_hours", "x_real_time"));
    std::fprintf(out, "  stand-in alone       %8.1f ms  %10.0f frames/s  %8.0fx real time\n",
                 without / 1e6, counter("flight/three_hours_without_plugin", "frames_per_s"),
                 counter("flight/three_hours_without_plugin", "x_real_time"));
    std::fprintf(out, "  the plug-in's share  %8.1f ms  %10.1f ns a frame\n",
                 (withPlugin - without) / 1e6,
                 (withPlugin - without) / static_cast<double>(kThreeHoursOfFrames));
}

// One idle thread for the life of the run (see the top of this file).
class IdleThread {
public:
    IdleThread()
        : thread_([this] {
              std::unique_lock<std::mutex> lock(mutex_);
              wake_.wait(lock, [this] { return done_; });
          }) {}
    ~IdleThread() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        wake_.notify_one();
        thread_.join();
    }

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    bool done_ = false;
    std::thread thread_;
};

void registerAll(const Samples &samples, const sim::fly::Flight &flight) {
    benchmark::RegisterBenchmark("frame/empty_standin",
                                 [](State &state) { emptyFrame(state, false); });
    benchmark::RegisterBenchmark("frame/plugin_idle",
                                 [](State &state) { emptyFrame(state, true); });
    benchmark::RegisterBenchmark("host/six_reads", hostReads);
    benchmark::RegisterBenchmark(
        "driver/set_stopwatch", [](State &state) { steadyPhase(state, kPhases[1], Mode::Driver); });
    for (Mode mode : {Mode::Frame, Mode::Tick})
        for (const Phase &phase : kPhases)
            benchmark::RegisterBenchmark(
                (std::string(modeName(mode)) + "/" + phase.name).c_str(),
                [&phase, mode](State &state) { steadyPhase(state, phase, mode); });

    // One timed tick in 55: a fixed count, or the run would last minutes.
    benchmark::RegisterBenchmark("photo/digit_key", [](State &state) { photoTick(state, false); })
        ->UseManualTime()
        ->Iterations(kPhotoIterations);
    benchmark::RegisterBenchmark("photo/placemark_key",
                                 [](State &state) { photoTick(state, true); })
        ->UseManualTime()
        ->Iterations(kPhotoIterations);

    struct Limit {
        const char *name;
        const std::string *bytes;
        int perDocument;
    };
    const Limit limits[] = {
        {"limit/en_route_point", &samples.point, kElementsPerDocument},
        {"limit/landing_tuple", &samples.tuple, kSamplesPerWindow},
        {"limit/photo_placemark", &samples.photo, kElementsPerDocument},
    };
    for (const Limit &limit : limits) {
        const std::string *bytes = limit.bytes;
        const int perDocument = limit.perDocument;
        benchmark::RegisterBenchmark(limit.name, [bytes, perDocument](State &state) {
            limitWrite(state, *bytes, perDocument);
            state.counters["bytes"] = static_cast<double>(bytes->size());
        });
    }

    benchmark::RegisterBenchmark("flight/three_hours",
                                 [&flight](State &state) { flyFlight(state, flight, true); })
        ->UseManualTime()
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("flight/three_hours_without_plugin",
                                 [&flight](State &state) { flyFlight(state, flight, false); })
        ->UseManualTime()
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
}

} // namespace

int main(int argc, char **argv) {
    bool singleThreaded = false;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--single-threaded") == 0)
            singleThreaded = true;
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;

    try {
        std::optional<IdleThread> idle;
        if (!singleThreaded)
            idle.emplace();
        // The samples and the flight are needed by the benchmarks, and are
        // kept until the end of the run.
        static const Samples samples = takeSamples();
        static const sim::fly::Flight flight = readFlight();
        registerAll(samples, flight);
        SummaryReporter reporter;
        benchmark::RunSpecifiedBenchmarks(&reporter);
        reporter.printSummary(stdout);
        std::printf("(%s host process)\n", singleThreaded ? "single-threaded" : "multi-threaded");
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    benchmark::Shutdown();
    return 0;
}
