// The answer-sheet manager on make-exam's paper, each against a baseline in the same run:
// - moving to the next question (store the answer left, read the next question's record)
//   against a bare SQLite read and update of the same answer;
// - leaving a question until its answer is in the server's info/dj/ksdb.db on a loopback FTP
//   server, against a bare libcurl upload of the same database file.
//   Target: at most the upload's time + 250 ms.
#include "examdata/LogicSJManager.h"

#include "context/AppContext.h"
#include "core/Encoding.h"

#include "FtpSide.h"

#include "TimesReporter.h"
#include <SQLiteCpp/SQLiteCpp.h>

#include "RawAnswerStore.h"
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>

using namespace tallyro::test;
namespace fs = std::filesystem;

namespace {

// A workstation data tree from make-exam and the site's FTP side, with a context naming both.
struct Site
{
    fs::path dir;
    fs::path data;
    fs::path serverDb;
    std::unique_ptr<FtpSide> ftp;
    CAppContext context;

    Site()
    {
        std::string pattern = (fs::temp_directory_path() / "tallyro-sjbench-XXXXXX").string();
        dir = fs::path(mkdtemp(pattern.data()));
        data = dir / "xsinfo";
        const std::string cmd =
            std::string(TALLYRO_BIN_DIR) + "/make-exam " + data.string() + " --date 2026-03-15 > /dev/null";
        if (std::system(cmd.c_str()) != 0) {
            std::fprintf(stderr, "make-exam failed\n");
            std::exit(1);
        }
        fs::copy(data / "info" / "st", data / "info" / "dj",
                 fs::copy_options::overwrite_existing | fs::copy_options::recursive);
        fs::create_directories(dir / "server");
        serverDb = dir / "server" / "info" / "dj" / "ksdb.db";
        ftp = std::make_unique<FtpSide>(FtpSideOptions{(dir / "server").string()});
        context.m_strDataDir = data.wstring();
        context.m_nKmbh = 1;
        context.m_nCztUpTime = 60000;
        context.m_strIp = std::wstring(L"127.0.0.1");
        context.m_strFtpPort = ftp->WPort();
        context.m_strZkzh = std::wstring(L"2026010001");
        g_pAppContext = &context;
    }
    ~Site()
    {
        g_pAppContext = nullptr;
        ftp.reset();
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    fs::path WorkingDb() const { return data / "info" / "dj" / "ksdb.db"; }
};

Site& S()
{
    static Site site;
    return site;
}

// The single-choice questions of the paper, walked forwards: each step stores the answer of the
// question left and reads the record of the next one.
void BM_NextQuestion_Manager(benchmark::State& state)
{
    CLogicSJManager manager([](const std::wstring&, const std::wstring&) { return true; });
    DxtList& dxt = manager.Dxt();
    size_t at = 0;
    int round = 0;
    size_t shown = 0;
    for (auto _ : state) {
        const std::wstring answer = (round % 2) ? L"B" : L"C";
        manager.WriteAnswer(dxt[at].tmbh, answer);
        at = (at + 1) % dxt.size();
        round += at == 0;
        const DxtRecord& next = dxt[at];
        shown += next.tm.size() + next.xxa.size() + next.da.size();
    }
    benchmark::DoNotOptimize(shown);
}

// The same answers on a bare connection: read the stored answer, update it.
void BM_NextQuestion_RawSqlite(benchmark::State& state)
{
    tallyro::bench::RawAnswerStore store(S().WorkingDb());
    std::vector<std::string> tmbh;
    for (int i = 1; i <= 20; ++i) {
        tmbh.push_back((i < 10 ? "1dx0" : "1dx") + std::to_string(i));
    }
    size_t at = 0;
    int round = 0;
    for (auto _ : state) {
        store.Store(tmbh[at], (round % 2) ? "B" : "A");
        at = (at + 1) % tmbh.size();
        round += at == 0;
    }
}

// The answer of 1dx01 in the server's database once it is complete and sound, else "".
std::string ServerAnswer()
{
    try {
        SQLite::Database db(S().serverDb.string(), SQLite::OPEN_READONLY);
        if (db.execAndGet("PRAGMA quick_check").getString() != "ok") {
            return "";
        }
        return db.execAndGet("SELECT da FROM sj WHERE tmbh = '1dx01'").getString();
    } catch (const std::exception&) {
        return "";
    }
}

// From storing the answer to the answer being readable in the server's database.
void BM_AnswerToServer_Manager(benchmark::State& state)
{
    CLogicSJManager manager;
    int round = 0;
    for (auto _ : state) {
        const std::wstring answer = (round++ % 2) ? L"B" : L"D";
        const std::string expected = tallyro::WideToUtf8(answer);
        manager.WriteAnswer(L"1dx01", answer);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (ServerAnswer() != expected) {
            if (std::chrono::steady_clock::now() > deadline) {
                state.SkipWithError("answer did not reach the server");
                return;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    }
}

size_t ReadFromFile(char* buffer, size_t size, size_t count, void* file)
{
    return std::fread(buffer, size, count, static_cast<std::FILE*>(file));
}

// One upload of the working database with libcurl: connect, log in, store, quit.
void BM_AnswerToServer_CurlUpload(benchmark::State& state)
{
    const std::string url =
        "ftp://127.0.0.1:" + std::to_string(S().ftp->Port()) + "/.%5Cinfo%5Cdj%5Cksdb-curl.db";
    const std::string local = S().WorkingDb().string();
    for (auto _ : state) {
        std::FILE* in = std::fopen(local.c_str(), "rb");
        CURL* curl = curl_easy_init();
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_USERPWD, "2026010001:");
        curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(curl, CURLOPT_READFUNCTION, ReadFromFile);
        curl_easy_setopt(curl, CURLOPT_READDATA, in);
        curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(fs::file_size(local)));
        curl_easy_setopt(curl, CURLOPT_FTP_USE_EPSV, 0L);
        curl_easy_setopt(curl, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_NOCWD));
        const CURLcode result = curl_easy_perform(curl);
        curl_easy_cleanup(curl);
        std::fclose(in);
        if (result != CURLE_OK) {
            state.SkipWithError("curl upload failed");
            return;
        }
    }
}

BENCHMARK(BM_NextQuestion_RawSqlite)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_NextQuestion_Manager)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_AnswerToServer_CurlUpload)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_AnswerToServer_Manager)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

// Console output plus the ratio (and for the upload the difference) of each pair.
class RatioReporter : public tallyro::bench::TimesReporter
{
public:
    void Finalize() override
    {
        TimesReporter::Finalize();
        Pair("BM_NextQuestion_Manager", "BM_NextQuestion_RawSqlite", "");
        Pair("BM_AnswerToServer_Manager", "BM_AnswerToServer_CurlUpload", " (target: difference <= 250 ms)");
    }

private:
    void Pair(const std::string& own, const std::string& base, const char* note) const
    {
        const double o = Find(own).realMs;
        const double b = Find(base).realMs;
        if (o > 0 && b > 0) {
            std::printf("ratio %s / %s = %.2f, difference %.3f ms%s\n", own.c_str(), base.c_str(), o / b,
                        o - b, note);
        }
    }
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    curl_global_init(CURL_GLOBAL_DEFAULT);
    S();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    curl_global_cleanup();
    return 0;
}
