// The console output as usual, keeping each benchmark's time per iteration and its counters (the
// median when runs are repeated), so a program can close with summary lines that read as ratios.
// A benchmark of arguments is found by its name and those arguments ("BM_OursBoth/1000").
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace bench {

class SummaryReporter : public benchmark::ConsoleReporter {
public:
    SummaryReporter() : ConsoleReporter(OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median") continue;
            std::string name = run.run_name.function_name;
            if (!run.run_name.args.empty()) name += "/" + run.run_name.args;
            seconds_[name] = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
            cpuSeconds_[name] = run.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
            for (const auto& [counter, value] : run.counters) counters_[name + "/" + counter] = value.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    // Seconds per iteration, or 0 when the benchmark did not run or failed.
    double Seconds(const std::string& name) const { return Find(seconds_, name); }
    // This thread's CPU seconds per iteration (steadier than the wall clock on a loaded machine for a
    // benchmark that runs on one thread), or 0.
    double CpuSeconds(const std::string& name) const { return Find(cpuSeconds_, name); }
    // A counter's value as reported (a rate counter per second), or 0 when there is none.
    double Counter(const std::string& name, const std::string& counter) const {
        return Find(counters_, name + "/" + counter);
    }

private:
    static double Find(const std::map<std::string, double>& values, const std::string& key) {
        const auto found = values.find(key);
        return found == values.end() ? 0 : found->second;
    }

    std::map<std::string, double> seconds_;
    std::map<std::string, double> cpuSeconds_;
    std::map<std::string, double> counters_;
};

}  // namespace bench
