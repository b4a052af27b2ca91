// The console report of Google Benchmark, keeping each benchmark's real and CPU time per
// iteration in milliseconds (the median when it ran with repetitions), so a benchmark program
// can print its ratios against the baseline measured in the same run.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace tallyro::bench {

class TimesReporter : public benchmark::ConsoleReporter
{
public:
    struct Times
    {
        double realMs = 0;
        double cpuMs = 0;
    };

    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if ((median || run.run_type == Run::RT_Iteration) && run.iterations > 0 && !run.error_occurred) {
                const double toMs = 1000.0 / benchmark::GetTimeUnitMultiplier(run.time_unit);
                m_times[run.run_name.str()] = {run.GetAdjustedRealTime() * toMs,
                                               run.GetAdjustedCPUTime() * toMs};
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // The times of `name`, or of its first run with arguments ("name/..."); zeros when it did
    // not run.
    Times Find(const std::string& name) const
    {
        for (const auto& [key, times] : m_times) {
            if (key == name || key.rfind(name + "/", 0) == 0) {
                return times;
            }
        }
        return {};
    }

private:
    std::map<std::string, Times> m_times;
};

} // namespace tallyro::bench
