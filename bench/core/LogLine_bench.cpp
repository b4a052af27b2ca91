// One log line (format, open, append, close) against a plain fopen/fwrite/fclose of the same
// bytes, measured in the same run; prints the ratio of the two.
#include "core/LogManager.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

namespace {

const char* const kMessage = "UpFtpFile file no exit";
const char* const kFunction = "CLogicClient::SendHeart";

std::string g_folder;

void LogLine(benchmark::State& state)
{
    tallyro::LogManager log;
    log.SetLoggerPath(0, g_folder + "log/");
    log.SetLoggerDisplay(0, false); // the file path is measured, not the terminal
    log.Start();
    const void* address = reinterpret_cast<const void*>(&LogLine);
    for (auto _ : state) {
        log.WriteLog(0, tallyro::LOG_LEVEL_ERROR, "Vantorix", kMessage, __FILE__, __LINE__, kFunction,
                     address);
    }
    state.SetBytesProcessed(static_cast<int64_t>(log.TotalBytes()));
}

void PlainAppend(benchmark::State& state)
{
    const std::string path = g_folder + "plain.log";
    const std::string line = "pid=5120 tid=4312 2016-03-07 08:15:02.417 ERROR log_line_bench Vantorix \"" +
                             std::string(kMessage) + "\" " + kFunction + " (LogLine_bench.cpp):27 \r\n";
    for (auto _ : state) {
        std::FILE* file = std::fopen(path.c_str(), "ab");
        std::fwrite(line.data(), 1, line.size(), file);
        std::fclose(file);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * line.size()));
}

BENCHMARK(PlainAppend);
BENCHMARK(LogLine);

// Prints the usual table and keeps each benchmark's real time per iteration.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration) {
                times[run.benchmark_name()] = run.GetAdjustedRealTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

} // namespace

int main(int argc, char** argv)
{
    std::string pattern = (std::filesystem::temp_directory_path() / "tallyro-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        return 1;
    }
    g_folder = pattern + "/";
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::error_code ec;
    std::filesystem::remove_all(pattern, ec);

    const auto plain = reporter.times.find("PlainAppend");
    const auto logged = reporter.times.find("LogLine");
    if (plain != reporter.times.end() && logged != reporter.times.end() && plain->second > 0) {
        std::printf("ratio LogLine / PlainAppend = %.2f (target <= 1.30)\n", logged->second / plain->second);
    }
    return 0;
}
