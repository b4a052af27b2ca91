// Answer writes and reads through CDaKsDBRes against raw sqlite3 prepared statements doing
// the same UPDATE and SELECT on the same rows, in the same run. Prints the ratio at the end.
#include "examdata/DaKsDBRes.h"

#include "TimesReporter.h"
#include <SQLiteCpp/SQLiteCpp.h>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Each benchmark round touches every one of these rows once, so the items processed per iteration
// are this count.
constexpr int kQuestions = 200;

// A paper of 200 questions in a fresh database under a temporary folder.
struct Paper
{
    // Each benchmark builds its own Paper, so the two never share a database file or see each
    // other's answers. Column da starts as '' on every row because the insert leaves it out.
    Paper()
    {
        std::string pattern = (fs::temp_directory_path() / "tallyro-bench-XXXXXX").string();
        dir = fs::path(mkdtemp(pattern.data()));
        path = dir / "ksdb.db";
        SQLite::Database db(path.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        db.exec(
            "CREATE TABLE sj (tmbh TEXT PRIMARY KEY, xh INTEGER, fz INTEGER, bzda TEXT, da TEXT DEFAULT '',"
            " kmbh INTEGER)");
        // All 200 inserts run in one transaction and commit together, instead of each insert
        // committing on its own.
        SQLite::Transaction transaction(db);
        SQLite::Statement insert(db, "INSERT INTO sj (tmbh, xh, fz, bzda, kmbh) VALUES (?, ?, 2, 'A', 1)");
        for (int i = 0; i < kQuestions; ++i) {
            insert.bind(1, Tmbh(i));
            insert.bind(2, i + 1);
            insert.exec();
            // The reset lets the same prepared insert be bound again for the next row.
            insert.reset();
        }
        transaction.commit();
    }
    ~Paper()
    {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    // Keys run from "q1000" to "q1199"; for example, i = 5 gives "q1005". Both benchmarks derive
    // their keys here, so they hit the same rows.
    static std::string Tmbh(int i) { return "q" + std::to_string(1000 + i); }

    fs::path dir;
    fs::path path;
};

void BM_DaKsDBRes(benchmark::State& state)
{
    Paper paper;
    CDaKsDBRes db(paper.path.wstring());
    std::vector<std::wstring> tmbh;
    for (int i = 0; i < kQuestions; ++i) {
        const std::string t = Paper::Tmbh(i);
        // Each byte is widened to one wide character, which keeps the text because the keys are
        // ASCII.
        tmbh.emplace_back(t.begin(), t.end());
    }
    int round = 0;
    for (auto _ : state) {
        // The answer alternates "C", "B", "C" and so on by round, so every write changes the
        // stored value instead of rewriting the same one.
        const std::wstring answer = round++ % 2 ? L"B" : L"C";
        for (const std::wstring& t : tmbh) {
            std::wstring da;
            // A failed write, a failed read or a read-back that differs ends the benchmark with an
            // error.
            if (!db.SetAnswer(t, answer) || !db.GetAnswer(t, da) || da != answer) {
                state.SkipWithError("answer lost");
                return;
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * kQuestions);
}

void BM_RawSqlite(benchmark::State& state)
{
    Paper paper;
    sqlite3* db = nullptr;
    sqlite3_open_v2(paper.path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    // The same durability as the client: every answer on disk before the next question.
    sqlite3_exec(db, "PRAGMA synchronous = FULL;", nullptr, nullptr, nullptr);
    sqlite3_stmt* update = nullptr;
    sqlite3_stmt* select = nullptr;
    sqlite3_prepare_v2(db, "UPDATE sj set da = ?  WHERE tmbh = ?;", -1, &update, nullptr);
    sqlite3_prepare_v2(db, "select da from sj  WHERE tmbh = ?;", -1, &select, nullptr);
    std::vector<std::string> tmbh;
    for (int i = 0; i < kQuestions; ++i) {
        tmbh.push_back(Paper::Tmbh(i));
    }
    int round = 0;
    for (auto _ : state) {
        const char* answer = round++ % 2 ? "B" : "C";
        for (const std::string& t : tmbh) {
            sqlite3_bind_text(update, 1, answer, -1, SQLITE_STATIC);
            sqlite3_bind_text(update, 2, t.c_str(), static_cast<int>(t.size()), SQLITE_STATIC);
            // An UPDATE that finishes reports SQLITE_DONE. An UPDATE matching no row still reports
            // it, so only the read-back below checks the row.
            const bool written = sqlite3_step(update) == SQLITE_DONE;
            sqlite3_reset(update);
            sqlite3_bind_text(select, 1, t.c_str(), static_cast<int>(t.size()), SQLITE_STATIC);
            const bool read =
                sqlite3_step(select) == SQLITE_ROW &&
                std::string(reinterpret_cast<const char*>(sqlite3_column_text(select, 0))) == answer;
            // Both statements are reset before their next bind. SQLITE_STATIC requires the bound
            // text to outlive the step, which holds for the literal and the vector's strings.
            sqlite3_reset(select);
            if (!written || !read) {
                state.SkipWithError("answer lost");
                // This leaves only the inner loop. After SkipWithError the state loop stops, and
                // the statements and connection are still released below.
                break;
            }
        }
    }
    sqlite3_finalize(update);
    sqlite3_finalize(select);
    sqlite3_close(db);
    state.SetItemsProcessed(state.iterations() * kQuestions);
}

// The baseline is registered first, so it runs and prints first.
BENCHMARK(BM_RawSqlite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DaKsDBRes)->Unit(benchmark::kMillisecond);

// Console output plus the ratio of the two runs.
class RatioReporter : public tallyro::bench::TimesReporter
{
public:
    // The base Finalize runs first, so the ratios follow the table. The ratios print only when the
    // baseline has positive times, which avoids dividing by zero.
    void Finalize() override
    {
        TimesReporter::Finalize();
        const Times ours = Find("BM_DaKsDBRes");
        const Times raw = Find("BM_RawSqlite");
        if (raw.realMs > 0 && raw.cpuMs > 0) {
            std::cout << "ratio CDaKsDBRes / raw sqlite3 (real time) = " << ours.realMs / raw.realMs
                      << " (target <= 1.5)\n";
            std::cout << "ratio CDaKsDBRes / raw sqlite3 (cpu time) = " << ours.cpuMs / raw.cpuMs
                      << " (target <= 1.5)\n";
        }
    }
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
