// The fastest run of each benchmark, for the lines that follow Google
// Benchmark's table: a figure beside its limit, each the least disturbed
// by the other work of the machine.
#pragma once

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

namespace bench {

// The fastest of the repetitions: on a machine that runs other work, the
// figure least disturbed by it. Given to ComputeStatistics as "min".
inline double fastest(const std::vector<double> &times) {
    return times.empty() ? 0 : *std::min_element(times.begin(), times.end());
}

// Google Benchmark's table, with the fastest real time of each benchmark
// kept: of its repetitions (--benchmark_repetitions=N), or of its one run.
class FastestReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            if (run.error_occurred || (!run.aggregate_name.empty() && run.aggregate_name != "min"))
                continue;
            const double t = run.GetAdjustedRealTime();
            auto [it, added] = times_.try_emplace(run.run_name.str(), t);
            if (!added)
                it->second = std::min(it->second, t);
        }
    }

    // The fastest time of the benchmark called name, with any arguments
    // ("BM_Sheet" or "BM_Sheet/4/iterations:1"), or 0 when it did not run.
    double time(const std::string &name) const {
        for (const auto &[run, t] : times_)
            if (run == name || run.starts_with(name + "/"))
                return t;
        return 0;
    }

private:
    std::map<std::string, double> times_;
};

} // namespace bench
