// One log line (format, open, append, close) against a plain fopen/fwrite/fclose of the same
// bytes, measured in the same run. Besides the two separate loops, a paired loop times both
// side by side in every iteration, so a busy machine slows both alike; its ratio is the figure.
#include "core/LogManager.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

const char* const kMessage = "UpFtpFile file no exit";
const char* const kFunction = "CLogicClient::SendHeart";

std::string g_folder; // a fresh temporary folder with a "log/" folder in it

std::unique_ptr<tallyro::LogManager> StartedLog(const std::string& name)
{
    auto log = std::make_unique<tallyro::LogManager>();
    log->SetLoggerPath(0, g_folder + "log/");
    log->SetLoggerName(0, name);
    log->SetLoggerDisplay(0, false); // the file path is measured, not the terminal
    log->Start();
    return log;
}

bool WriteLine(tallyro::LogManager& log)
{
    return log.WriteLog(0, tallyro::LOG_LEVEL_ERROR, "Vantorix", kMessage, __FILE__, __LINE__, kFunction,
                        reinterpret_cast<const void*>(&WriteLine));
}

void AppendPlain(const std::string& path, const std::string& line)
{
    std::FILE* file = std::fopen(path.c_str(), "ab");
    if (file != nullptr) {
        std::fwrite(line.data(), 1, line.size(), file);
        std::fclose(file);
    }
}

// The bytes of one real log line: the last line of that log's file.
std::string SampleLine(tallyro::LogManager& log, const std::string& name)
{
    WriteLine(log);
    std::ifstream in(g_folder + "log/" + name + "-0.log", std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t start = text.rfind("\r\n", text.size() - 3);
    return start == std::string::npos ? text : text.substr(start + 2);
}

void LogLine(benchmark::State& state)
{
    auto log = StartedLog("LogLine");
    for (auto _ : state) {
        WriteLine(*log);
    }
    state.SetBytesProcessed(static_cast<int64_t>(log->TotalBytes()));
}

void PlainAppend(benchmark::State& state)
{
    auto log = StartedLog("Sample");
    const std::string line = SampleLine(*log, "Sample");
    const std::string path = g_folder + "log/plain.log"; // beside the log file: same path depth
    for (auto _ : state) {
        AppendPlain(path, line);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * line.size()));
}

void Paired(benchmark::State& state)
{
    auto log = StartedLog("Paired");
    const std::string line = SampleLine(*log, "Paired");
    const std::string path = g_folder + "log/paired-plain.log";
    Clock::duration logged{};
    Clock::duration plain{};
    for (auto _ : state) {
        const auto t0 = Clock::now();
        WriteLine(*log);
        const auto t1 = Clock::now();
        AppendPlain(path, line);
        const auto t2 = Clock::now();
        logged += t1 - t0;
        plain += t2 - t1;
    }
    using Ns = std::chrono::duration<double, std::nano>;
    const double loggedNs = Ns(logged).count();
    const double plainNs = Ns(plain).count();
    state.counters["log_ns"] = benchmark::Counter(loggedNs, benchmark::Counter::kAvgIterations);
    state.counters["plain_ns"] = benchmark::Counter(plainNs, benchmark::Counter::kAvgIterations);
    state.counters["ratio"] = plainNs > 0 ? loggedNs / plainNs : 0;
}

BENCHMARK(PlainAppend);
BENCHMARK(LogLine);
BENCHMARK(Paired);

// Prints the usual table and keeps each benchmark's figures: the median when repetitions are
// asked for, else the single run.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    struct Figures
    {
        double real = 0;
        double pairedRatio = 0;
    };
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (median || (run.run_type == Run::RT_Iteration && run.repetitions <= 1)) {
                Figures& f = figures[run.run_name.function_name];
                f.real = run.GetAdjustedRealTime();
                auto ratio = run.counters.find("ratio");
                f.pairedRatio = ratio == run.counters.end() ? 0 : ratio->second.value;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, Figures> figures;
};

} // namespace

int main(int argc, char** argv)
{
    std::string pattern = (std::filesystem::temp_directory_path() / "tallyro-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        return 1;
    }
    g_folder = pattern + "/";
    std::filesystem::create_directory(g_folder + "log");
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::error_code ec;
    std::filesystem::remove_all(pattern, ec);

    auto& f = reporter.figures;
    if (f.count("PlainAppend") != 0 && f.count("LogLine") != 0 && f["PlainAppend"].real > 0) {
        std::printf("ratio LogLine / PlainAppend, separate loops: %.2f\n",
                    f["LogLine"].real / f["PlainAppend"].real);
    }
    if (f.count("Paired") != 0) {
        std::printf("ratio log line / plain append, paired: %.2f (target <= 1.30)\n",
                    f["Paired"].pairedRatio);
    }
    return 0;
}
