#pragma once
// Shared by the benchmark programs. The console reporter of Google Benchmark that also keeps, per benchmark
// function, the median of its repetitions (or its single run when none were asked for), so a benchmark
// program can print the ratio between two of its benchmarks after the run.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

namespace tovira::bench {

class MedianReporter : public benchmark::ConsoleReporter {
  public:
    MedianReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            // "name" alone, or "name/args" for a benchmark with arguments.
            const std::string key =
                run.run_name.function_name + (run.run_name.args.empty() ? "" : "/" + run.run_name.args);
            const bool aggregate = run.run_type == Run::RT_Aggregate;
            if (aggregate && run.aggregate_name == "cv") {
                median_[key].spread = run.real_accumulated_time;  // a fraction, not a time
                continue;
            }
            const bool median = aggregate && run.aggregate_name == "median";
            if (!median && run.run_type != Run::RT_Iteration) continue;
            Figures& figures = (median ? median_ : single_)[key];
            figures.time = run.GetAdjustedRealTime();
            if (const auto it = run.counters.find("items_per_second"); it != run.counters.end()) {
                figures.itemsPerSecond = it->second.value;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // Each by the benchmark's "name", or "name/args" for one with arguments.
    // Items per second (frames, for the decoders and the renderer).
    double ItemsPerSecond(const std::string& name) const { return Find(name).itemsPerSecond; }
    // Real time per iteration, in the benchmark's unit.
    double Time(const std::string& name) const { return Find(name).time; }
    // The repetitions' standard deviation over their mean (0 for a single run).
    double Spread(const std::string& name) const { return Find(name).spread; }

  private:
    struct Figures {
        double time = 0.0;
        double itemsPerSecond = 0.0;
        double spread = 0.0;
    };
    Figures Find(const std::string& name) const {
        if (const auto it = median_.find(name); it != median_.end() && it->second.time > 0) return it->second;
        if (const auto it = single_.find(name); it != single_.end()) return it->second;
        return {};
    }

    std::map<std::string, Figures> median_;
    std::map<std::string, Figures> single_;
};

// Initializes Google Benchmark with `repetitions` interleaved at random and only the aggregates
// reported, before the command line's own flags (which override them). False on a flag it does
// not know, after saying so.
inline bool InitializeBenchmarks(int argc, char** argv, int repetitions) {
    static std::string flags[] = {"--benchmark_repetitions=" + std::to_string(repetitions),
                                  "--benchmark_enable_random_interleaving=true",
                                  "--benchmark_report_aggregates_only=true"};
    std::vector<char*> args{argv[0]};
    for (std::string& flag : flags) args.push_back(flag.data());
    for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    return !benchmark::ReportUnrecognizedArguments(count, args.data());
}

}  // namespace tovira::bench
