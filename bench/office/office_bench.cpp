// The document server with real LibreOffice (under a private Xvfb when there is no display):
// from the Open request to the document shown with a cold office (InitServ + Open on a fresh
// profile) and a warm one (Open only), and Close of a modified document. The baseline is one
// bare UNO round trip of the helper, which every call pays.
#include "OfficeTestSupport.h"

#include <benchmark/benchmark.h>

namespace {

using namespace tallyro::test;
using Clock = std::chrono::steady_clock;

struct Setup
{
    Setup()
    {
        if (!std::getenv("DISPLAY")) {
            xvfb = std::make_unique<Xvfb>();
            ::setenv("DISPLAY", xvfb->Display().c_str(), 1);
        }
        char pattern[] = "/tmp/office-bench-XXXXXX";
        dir = ::mkdtemp(pattern) ? pattern : "/tmp";
        doc = MakeWordDocument(dir, "bench");
    }
    ~Setup()
    {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    std::unique_ptr<Xvfb> xvfb;
    fs::path dir;
    std::string doc;
    int runs = 0;
};

Setup& Shared()
{
    static Setup setup;
    return setup;
}

double Seconds(Clock::time_point since)
{
    return std::chrono::duration<double>(Clock::now() - since).count();
}

std::unique_ptr<PendrelBridge> Bridge(const std::string& work)
{
    auto bridge = MakeBridge();
    bridge->SetOption("workdir", work);
    bridge->SetOption("vclplugin", "gen");
    return bridge;
}

void BM_OpenColdOffice(benchmark::State& state)
{
    Setup& s = Shared();
    for (auto _ : state) {
        // A fresh profile each time: the office as the first operation question meets it.
        const std::string work = (s.dir / ("cold" + std::to_string(++s.runs))).string();
        auto bridge = Bridge(work);
        const auto start = Clock::now();
        if (!bridge->InitServ(0)) {
            state.SkipWithError("InitServ failed");
            return;
        }
        bridge->Open(fs::path(s.doc).wstring());
        state.SetIterationTime(Seconds(start));
        bridge->Close(0);
        bridge->ExitServ(0);
    }
}

void BM_OpenWarmOffice(benchmark::State& state)
{
    Setup& s = Shared();
    auto bridge = Bridge((s.dir / "warm").string());
    if (!bridge->InitServ(0)) {
        state.SkipWithError("InitServ failed");
        return;
    }
    bridge->Open(fs::path(s.doc).wstring());
    bridge->Close(0);
    for (auto _ : state) {
        const auto start = Clock::now();
        bridge->Open(fs::path(s.doc).wstring());
        state.SetIterationTime(Seconds(start));
        bridge->Close(0);
    }
    bridge->ExitServ(0);
}

void BM_CloseModified(benchmark::State& state)
{
    Setup& s = Shared();
    const std::string work = (s.dir / "close").string();
    auto bridge = Bridge(work);
    if (!bridge->InitServ(0)) {
        state.SkipWithError("InitServ failed");
        return;
    }
    const std::string pipe = OfficePipe(work);
    for (auto _ : state) {
        bridge->Open(fs::path(s.doc).wstring());
        Probe(s.dir, pipe, s.doc, "edit");
        const auto start = Clock::now();
        bridge->Close(0);
        state.SetIterationTime(Seconds(start));
    }
    bridge->ExitServ(0);
}

// Baseline: the helper connecting to a running office and doing nothing.
void BM_HelperRoundTrip(benchmark::State& state)
{
    Setup& s = Shared();
    const std::string work = (s.dir / "ping").string();
    auto bridge = Bridge(work);
    if (!bridge->InitServ(0)) {
        state.SkipWithError("InitServ failed");
        return;
    }
    const std::string helper = std::string(TALLYRO_BIN_DIR) + "/pendrel_uno.py";
    const std::string pipe = OfficePipe(work);
    for (auto _ : state) {
        const auto start = Clock::now();
        std::string output;
        RunShell("'" + helper + "' '" + pipe + "' ping", output);
        state.SetIterationTime(Seconds(start));
    }
    bridge->ExitServ(0);
}

BENCHMARK(BM_HelperRoundTrip)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenColdOffice)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenWarmOffice)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CloseModified)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
