// AnalyzeCmd (dispatch, analyzer, second parse, conversions) over a mix of messages the
// exam-site server sends, against a bare jsoncpp parse of the same texts in the same run.
#include "core/SysTime.h"
#include "link/LogicClient.h"
#include "link/OfflineLink.h"

#include <benchmark/benchmark.h>
#include <json/reader.h>

#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

namespace {

// The mix holds ten texts. The heartbeat appears twice, so it weighs double in every timed round.
std::vector<std::string> Messages()
{
    std::string ksInfo = R"({"cmd":"KSKSINFO","result":"1","count":"4")";
    for (int i = 0; i < 4; ++i) {
        ksInfo +=
            ",\"" + std::to_string(i) + "\":{\"zkzh\":\"6524629" + std::to_string(i) +
            "\",\"xm\":\"\xe5\xbc\xa0\xe4\xb8\x89\",\"xb\":\"\xe7\x94\xb7\",\"sfzh\":\"11010519491231002X\","
            "\"kskm\":\"\xe8\xae\xa1\xe7\xae\x97\xe6\x9c\xba\",\"ip\":\"10.1.2." +
            std::to_string(10 + i) + "\",\"zt\":1,\"wg\":\"\"}";
    }
    ksInfo += "}";
    return {
        R"({"cmd":"XSHEART","result":"1"})",
        R"({"cmd":"XSHEART","result":"1"})",
        R"({"cmd":"XSSUBMIT","result":"1"})",
        R"({"cmd":"KDLOGIN","result":"1","time":"2016/05/04 09:03:07","logresult":1})",
        ksInfo,
        R"({"cmd":"KDEXPLAIN","result":"1","name":"Exam","ksms":"1","dckssj":"90","ksjg":"1",)"
        R"("exambegintime":"2016-05-04 09:00:00","examendtime":"2016-05-04 11:00:00","autosaveinteraval":"30",)"
        R"("cztautosavetinerval":"60","tqjjsj":"15","jksetting":"1","count":"2",)"
        R"("0":{"ksccid":"1","ksccstarttime":"2016-05-04 09:00:00","ksccendtime":"2016-05-04 11:00:00"},)"
        R"("1":{"ksccid":"2","ksccstarttime":"2016-05-04 14:00:00","ksccendtime":"2016-05-04 16:00:00"}})",
        R"({"cmd":"KDGETKDDATARS","result":"1","step":3,"per":75,"time":{"ready":"2016-05-04 08:00:00",)"
        R"("download":"2016-05-04 08:01:00","extract":"2016-05-04 08:02:00","storage":"","predata":"","finished":""}})",
        R"({"cmd":"KDTESTFLAGS","result":"1","flag":3})",
        R"({"cmd":"KDPINGKSSERVER","result":"1","state":true})",
        R"({"cmd":"KDEXAMTIME","result":"1","begintime":"2016-05-04 09:00:00","endtime":"2016-05-04 11:00:00"})",
    };
}

// Paired sets this value and main reads it after the run. It stays 0 when Paired is filtered out,
// and main then prints no ratio.
double g_pairedRatio = 0;

// The texts are built once and shared, so all three benchmarks parse identical bytes.
const std::vector<std::string>& Mix()
{
    static const std::vector<std::string> mix = Messages();
    return mix;
}

// Byte total of one pass over the mix, used for each benchmark's bytes-processed figure.
int64_t MixBytes()
{
    int64_t bytes = 0;
    for (const auto& text : Mix()) {
        bytes += static_cast<int64_t>(text.size());
    }
    return bytes;
}

// The baseline reuses one reader for every text and gives each message a fresh Value, as a plain
// parse would.
void BareParse(benchmark::State& state)
{
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    for (auto _ : state) {
        for (const auto& text : Mix()) {
            Json::Value root;
            // A null error string means parse failures go unreported. DoNotOptimize keeps the
            // result alive so the parse is not removed.
            bool ok = reader->parse(text.data(), text.data() + text.size(), &root, nullptr);
            benchmark::DoNotOptimize(ok);
        }
    }
    state.SetBytesProcessed(state.iterations() * MixBytes());
}

// This runs the client with an offline transport and an empty link context, so only its own
// processing is timed.
void AnalyzeCmd(benchmark::State& state)
{
    tallyro::EmptyLinkContext context;
    CLogicClient client(context, tallyro::OfflineTransportFactory());
    for (auto _ : state) {
        for (const auto& text : Mix()) {
            bool ok = client.AnalyzeCmd(text.data(), static_cast<int>(text.size()));
            benchmark::DoNotOptimize(ok);
        }
    }
    state.SetBytesProcessed(state.iterations() * MixBytes());
}

// CPU time of this thread: on a shared machine wall time mostly measures the neighbours.
int64_t ThreadCpuNs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    // Seconds are scaled to nanoseconds and then added; for example, 2 s and 500 ns give
    // 2000000500.
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Both, message by message, so that the load of a shared machine falls on both alike; the
// ratio of the rates is reported as a counter.
void Paired(benchmark::State& state)
{
    tallyro::EmptyLinkContext context;
    CLogicClient client(context, tallyro::OfflineTransportFactory());
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    int64_t bare = 0;
    int64_t analyze = 0;
    for (auto _ : state) {
        for (const auto& text : Mix()) {
            // For each message the bare parse runs between t0 and t1, and AnalyzeCmd runs between
            // t1 and t2.
            int64_t t0 = ThreadCpuNs();
            {
                Json::Value root;
                bool ok = reader->parse(text.data(), text.data() + text.size(), &root, nullptr);
                benchmark::DoNotOptimize(ok);
            }
            int64_t t1 = ThreadCpuNs();
            bool ok = client.AnalyzeCmd(text.data(), static_cast<int>(text.size()));
            benchmark::DoNotOptimize(ok);
            int64_t t2 = ThreadCpuNs();
            bare += t1 - t0;
            analyze += t2 - t1;
        }
    }
    // Bare time over AnalyzeCmd time equals AnalyzeCmd's rate over the bare rate. For example, 400
    // ns against 1000 ns gives 0.40, which just meets the target. The value is 0 when AnalyzeCmd
    // logged no time.
    state.counters["ratio"] = analyze > 0 ? static_cast<double>(bare) / static_cast<double>(analyze) : 0.0;
    // main uses the default reporter, so the counter is copied out here for the summary line.
    g_pairedRatio = state.counters["ratio"];
}

BENCHMARK(BareParse);
BENCHMARK(AnalyzeCmd);
BENCHMARK(Paired);

} // namespace

int main(int argc, char** argv)
{
    // KDLOGIN in the mix: the clock is never set from a benchmark.
    tallyro::SetClockSetter([](const tallyro::SystemTime&) { return false; });
    benchmark::Initialize(&argc, argv);
    // No custom reporter is needed because Paired hands its ratio over through g_pairedRatio.
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The summary prints only when Paired produced a positive ratio.
    if (g_pairedRatio > 0) {
        std::printf("ratio AnalyzeCmd rate / bare parse rate = %.2f (target >= 0.40)\n", g_pairedRatio);
    }
    return 0;
}
