// Transfer speed against the usual command-line tools on the same loopback server:
// a 20 MB upload and download (UpFtpFile / DownloadSingerFile against curl) and the
// extraction of a 50 MB archive (the zip plugin through the bridge against unzip).
// Targets: FTP within 1.1x of curl, extraction within 1.2x of unzip.
#include "transfer/DaFtpClient.h"
#include "transfer/ZipBridge.h"

#include "TestSupport.h"

#include "TimesReporter.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>

using namespace tallyro::test;
namespace fs = std::filesystem;

namespace {

// 20 << 20 is 20,971,520 bytes; this is both the transferred file's size and the bytes counted per
// iteration.
constexpr size_t kFtpBytes = 20u << 20;

struct Fixture
{
    TempDir tmp;
    std::unique_ptr<FtpSide> ftp;
    std::string local;
    std::string archive;

    Fixture()
    {
        // The server serves tmp/site, so the jsdata.bin written there is what both download
        // benchmarks fetch.
        ftp = std::make_unique<FtpSide>(FtpSideOptions{tmp / "site"});
        local = tmp / "upload.bin";
        WriteFile(local, SampleBytes(kFtpBytes, 5));
        WriteFile(tmp / "site/jsdata.bin", SampleBytes(kFtpBytes, 6));
        archive = tmp / "big.zip";
        MakeBigArchive();
    }

    // Roughly the mix of an exam package: incompressible documents and a compressible database.
    void MakeBigArchive()
    {
        std::vector<ZipItem> items;
        // 25 entries of 2 MiB each make 50 MiB of documents.
        for (int i = 0; i < 25; ++i) {
            items.push_back({"info/st/doc" + std::to_string(i) + ".docx", SampleBytes(2u << 20, 100 + i)});
        }
        std::string text;
        // The loop stops at the first size of at least 40 MiB; each line numbers itself with the
        // text length so far.
        while (text.size() < (40u << 20)) {
            text += "INSERT INTO sj VALUES ('" + std::to_string(text.size()) +
                    "', 'question text, options A B C D');\n";
        }
        items.push_back({"info/st/ksdb.db", text});
        MakeZip(archive, items);
    }
};

Fixture& F()
{
    static Fixture fixture;
    return fixture;
}

// The server's port as decimal text for the curl URLs.
std::string Port()
{
    return std::to_string(F().ftp->Port());
}

void BM_Upload_UpFtpFile(benchmark::State& state)
{
    const std::wstring local(F().local.begin(), F().local.end());
    for (auto _ : state) {
        if (!UpFtpFile(local, L".\\info\\dj\\up.bin", L"u", L"", L"127.0.0.1",
                       std::to_wstring(F().ftp->Port()))) {
            state.SkipWithError("upload failed");
        }
    }
    // Counting 20 MiB per iteration makes the reported rate bytes per second.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFtpBytes));
}

void BM_Upload_curl(benchmark::State& state)
{
    // %5C is an encoded backslash, and nocwd sends the whole path in one command, so the server
    // sees the same name as the UpFtpFile upload; --disable-epsv makes curl use PASV.
    const std::string cmd = "curl -sS --disable-epsv --ftp-method nocwd -u u: -T " + F().local +
                            " ftp://127.0.0.1:" + Port() + "/.%5Cinfo%5Cdj%5Cup.bin";
    for (auto _ : state) {
        if (Run(cmd) != 0) {
            state.SkipWithError("curl failed");
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFtpBytes));
}

void BM_Download_DownloadSingerFile(benchmark::State& state)
{
    const std::wstring dir = [] {
        const std::string d = F().tmp / "down";
        return std::wstring(d.begin(), d.end());
    }();
    for (auto _ : state) {
        // Fetches jsdata.bin from remote directory "." into tmp/down.
        if (!DownloadSingerFile(L".", L"jsdata.bin", dir, L"u", L"", L"127.0.0.1",
                                std::to_wstring(F().ftp->Port()))) {
            state.SkipWithError("download failed");
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFtpBytes));
}

void BM_Download_curl(benchmark::State& state)
{
    fs::create_directories(F().tmp / "down-curl");
    const std::string out = F().tmp / "down-curl/jsdata.bin";
    // -Q sends CWD . to the server before the transfer.
    const std::string cmd = "curl -sS --disable-epsv --ftp-method nocwd -u u: -Q 'CWD .' -o " + out +
                            " ftp://127.0.0.1:" + Port() + "/jsdata.bin";
    for (auto _ : state) {
        if (Run(cmd) != 0) {
            state.SkipWithError("curl failed");
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFtpBytes));
}

void BM_Extract_ZipBridge(benchmark::State& state)
{
    // Tells the bridge where to load the zip plugin from before any ZipBridge is created.
    tallyro::SetZipLibraryDir(TALLYRO_BIN_DIR);
    const std::string dest = F().tmp / "x-bridge";
    const std::wstring wArchive(F().archive.begin(), F().archive.end());
    const std::wstring wDest(dest.begin(), dest.end());
    for (auto _ : state) {
        // Removing the earlier output is left out of the timing, so each extraction starts with an
        // empty destination.
        state.PauseTiming();
        fs::remove_all(dest);
        state.ResumeTiming();
        // The bridge is built inside the timed region, so its setup counts toward each extraction.
        ZipBridge bridge;
        if (!bridge.Extract(wArchive, wDest)) {
            state.SkipWithError("extraction failed");
        }
    }
    // Throughput is based on the archive's size on disk, not on the bytes extracted.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * fs::file_size(F().archive)));
    state.counters["archive_MB"] = static_cast<double>(fs::file_size(F().archive)) / (1 << 20);
}

void BM_Extract_unzip(benchmark::State& state)
{
    const std::string dest = F().tmp / "x-unzip";
    // -q silences the listing and -o overwrites without prompting.
    const std::string cmd = "unzip -qo " + F().archive + " -d " + dest;
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(dest);
        state.ResumeTiming();
        if (Run(cmd) != 0) {
            state.SkipWithError("unzip failed");
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * fs::file_size(F().archive)));
}

// Real time is used because curl and unzip run in child processes, whose CPU time this process
// does not see; each benchmark runs for at least 2 seconds.
BENCHMARK(BM_Upload_UpFtpFile)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_Upload_curl)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_Download_DownloadSingerFile)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_Download_curl)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_Extract_ZipBridge)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_Extract_unzip)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(3);

// Console output plus the ratio of each own operation to its baseline.
class RatioReporter : public tallyro::bench::TimesReporter
{
public:
    // Each ratio is own real time over baseline real time, so 22 ms against 20 ms prints 1.100. A
    // pair is skipped when either time is not positive.
    void PrintRatios() const
    {
        const std::pair<const char*, const char*> pairs[] = {
            {"BM_Upload_UpFtpFile", "BM_Upload_curl"},
            {"BM_Download_DownloadSingerFile", "BM_Download_curl"},
            {"BM_Extract_ZipBridge", "BM_Extract_unzip"},
        };
        for (const auto& [own, base] : pairs) {
            const double o = Find(own).realMs;
            const double b = Find(base).realMs;
            if (o > 0 && b > 0) {
                std::printf("ratio %-32s / %-20s = %.3f\n", own, base, o / b);
            }
        }
    }
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    // Starting the FTP server and writing the 20 MiB files and the archive happen here, outside
    // every timed region.
    F();
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    benchmark::Shutdown();
    return 0;
}
