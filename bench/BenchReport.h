// The figures of a benchmark run, kept for a summary that prints each figure
// beside its target: real and CPU time per iteration in microseconds, and the
// benchmark's counters.
#ifndef ZIBRO_BENCH_REPORT_H
#define ZIBRO_BENCH_REPORT_H

#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

class FigureReporter : public benchmark::ConsoleReporter {
public:
    struct Figure {
        double realUs = 0, cpuUs = 0;
        std::map<std::string, double> counters;
    };

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred) failed = true;
            if (run.run_type != Run::RT_Iteration || run.iterations == 0) continue;
            const double toUs = 1e6 / benchmark::GetTimeUnitMultiplier(run.time_unit);
            Figure& f = figures[run.benchmark_name()];
            f.realUs = run.GetAdjustedRealTime() * toUs;
            f.cpuUs = run.GetAdjustedCPUTime() * toUs;
            for (const auto& counter : run.counters) f.counters[counter.first] = counter.second;
        }
        ConsoleReporter::ReportRuns(runs);
    }

    std::map<std::string, Figure> figures;
    bool failed = false;
};

// The fastest CPU time per iteration, in microseconds, of each benchmark
// registered under a name (arguments and options apart): for comparisons run
// in alternating rounds, each round registered again under the same name.
class FastestCpuReporter : public FigureReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred || run.run_type != Run::RT_Iteration || run.iterations == 0) continue;
            const double us = run.GetAdjustedCPUTime() * 1e6 / benchmark::GetTimeUnitMultiplier(run.time_unit);
            auto it = fastest.find(run.run_name.function_name);
            if (it == fastest.end() || us < it->second) fastest[run.run_name.function_name] = us;
        }
        FigureReporter::ReportRuns(runs);
    }
    std::map<std::string, double> fastest;
};

// Every round's CPU time per iteration, in milliseconds, of each benchmark
// registered under a name: for comparisons run in alternating rounds, each
// round registered again under the same name.
class RoundsCpuReporter : public FigureReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred || run.run_type != Run::RT_Iteration || run.iterations == 0) continue;
            times[run.run_name.function_name].push_back(run.GetAdjustedCPUTime() * 1000.0 /
                                                        benchmark::GetTimeUnitMultiplier(run.time_unit));
        }
        FigureReporter::ReportRuns(runs);
    }
    std::map<std::string, std::vector<double>> times;
};

// The median of a set of figures with its fastest and slowest (all -1 when
// there are none).
struct Spread {
    double median = -1, low = -1, high = -1;
};

inline Spread SpreadOf(std::vector<double> v) {
    Spread s;
    if (v.empty()) return s;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    s.median = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    s.low = v.front();
    s.high = v.back();
    return s;
}

// Keeps, in milliseconds, the fastest of the repeated runs of the benchmark
// whose name holds `key` (-1 until one is seen), for a check against a target.
class FastestRunReporter : public benchmark::ConsoleReporter {
public:
    explicit FastestRunReporter(std::string key) : key_(std::move(key)) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            if (r.error_occurred) failed = true;
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "fastest" &&
                r.benchmark_name().find(key_) != std::string::npos)
                fastestMs = r.GetAdjustedRealTime() * 1000 / benchmark::GetTimeUnitMultiplier(r.time_unit);
        }
        ConsoleReporter::ReportRuns(runs);
    }

    double fastestMs = -1;
    bool failed = false;

private:
    std::string key_;
};

// Runs the registered benchmarks through the reporter. False when the
// arguments were not understood.
inline bool RunBenchmarks(int argc, char** argv, FigureReporter& reporter) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return false;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return true;
}

#endif
