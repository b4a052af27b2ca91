// The answer-sheet manager against the site simulator's FTP side: what the examinee stores
// reaches the server's info/dj/ksdb.db as a sound database.
#include "examdata/LogicSJManager.h"

#include "FtpDataTree.h"
#include "core/Encoding.h"
#include "examdata/DaKsDBRes.h"
#include "transfer/DaFtpClient.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

using namespace tallyro::test;
using namespace std::chrono_literals;

namespace {

// The answer of a question in a database file, "<unreadable>" when the file is not a sound
// database (missing, partly written or failing its integrity check).
std::string ServerAnswer(const fs::path& db, const std::string& tmbh)
{
    try {
        SQLite::Database server(db.string(), SQLite::OPEN_READONLY);
        if (server.execAndGet("PRAGMA integrity_check").getString() != "ok") {
            return "<unreadable>";
        }
        SQLite::Statement query(server, "SELECT da FROM sj WHERE tmbh = ?");
        query.bind(1, tmbh);
        return query.executeStep() ? query.getColumn(0).getString() : "<no row>";
    } catch (const std::exception&) {
        return "<unreadable>";
    }
}

class ManagerFtpTest : public FtpDataTreeTest
{
protected:
    void SetUp() override { StartFtpSide(60000); }

    fs::path ServerDb() const { return ServerRoot() / "info" / "dj" / "ksdb.db"; }
};

TEST_F(ManagerFtpTest, AnswerReachesTheServerAsASoundDatabase)
{
    CLogicSJManager manager;
    ASSERT_EQ(manager.Dxt().size(), 20u);
    ASSERT_TRUE(manager.WriteAnswer(L"1dx02", std::wstring(L"B")));
    EXPECT_TRUE(WaitFor([&] { return ServerAnswer(ServerDb(), "1dx02") == "B"; }, 2000ms))
        << ServerAnswer(ServerDb(), "1dx02");
    ASSERT_TRUE(manager.WriteAnswer(L"1tk02", std::wstring(L"万维网;超文本")));
    EXPECT_TRUE(WaitFor([&] { return ServerAnswer(ServerDb(), "1tk02") == "万维网;超文本"; }, 2000ms));
    // The snapshot is removed after the upload.
    EXPECT_TRUE(WaitFor([&] { return !fs::exists(WorkingDb().string() + "t"); }, 1000ms));
}

// The final save sends the database and the recently edited documents under the names the
// server files them by; with the server gone it reports failure and keeps everything.
TEST_F(ManagerFtpTest, FinalSaveSendsDatabaseAndDocuments)
{
    CLogicSJManager manager;
    const fs::path doc = DataDir() / "info" / "dj" / "1cz01.docx";
    std::ofstream(doc, std::ios::app) << "edited";
    ASSERT_TRUE(manager.WriteAnswer(L"1pd02", std::wstring(L"F")));
    ASSERT_TRUE(manager.SaveAll());
    EXPECT_EQ(ServerAnswer(ServerDb(), "1pd02"), "F");
    const fs::path sent = ServerRoot() / "info" / "dj" / "1cz01.docx";
    ASSERT_TRUE(fs::exists(sent));
    EXPECT_EQ(fs::file_size(sent), fs::file_size(doc));

    m_ftp.reset();
    ASSERT_TRUE(manager.WriteAnswer(L"1pd02", std::wstring(L"T")));
    EXPECT_FALSE(manager.SaveAll());
    std::wstring stored;
    CDaKsDBRes db(WorkingDb().wstring());
    ASSERT_TRUE(db.GetAnswer(L"1pd02", stored));
    EXPECT_EQ(stored, L"T");
}

// Answers written in a tight loop while uploads run: every file sent is a sound database
// (checked as it leaves, the server writes in place) and the last answers are on the server.
TEST_F(ManagerFtpTest, TightWriteLoopDuringUploads)
{
    std::atomic<int> sent{0};
    std::atomic<int> torn{0};
    const fs::path copy = m_dir.path() / "as-sent.db";
    CLogicSJManager manager([&](const std::wstring& local, const std::wstring& remote) {
        // The bytes as a plain file copy reads them, which is what goes over the wire.
        fs::copy_file(fs::path(tallyro::WideToUtf8(local)), copy, fs::copy_options::overwrite_existing);
        if (ServerAnswer(copy, "1dx01") == "<unreadable>") {
            ++torn;
        }
        ++sent;
        return UpFtpFile(copy.wstring(), remote, L"2026010001", L"", L"127.0.0.1", m_ftp->WPort());
    });
    const std::wstring options[] = {L"A", L"B", L"C", L"D"};
    const auto until = std::chrono::steady_clock::now() + 1500ms;
    int n = 0;
    while (std::chrono::steady_clock::now() < until) {
        ASSERT_TRUE(manager.WriteAnswer(L"1dx01", options[n % 4]));
        // Long answers of changing length move overflow pages: a copy taken mid-write tears.
        ASSERT_TRUE(manager.WriteAnswer(L"1tk01", std::wstring(1000 + (n % 7) * 1500, L"甲乙丙丁"[n % 4])));
        ++n;
    }
    ASSERT_TRUE(manager.WriteAnswer(L"1dx01", std::wstring(L"C")));
    ASSERT_TRUE(manager.WriteAnswer(L"1tk01", std::wstring(L"last")));
    EXPECT_TRUE(WaitFor(
        [&] {
            return ServerAnswer(ServerDb(), "1dx01") == "C" && ServerAnswer(ServerDb(), "1tk01") == "last";
        },
        3000ms))
        << ServerAnswer(ServerDb(), "1dx01") << " " << ServerAnswer(ServerDb(), "1tk01");
    EXPECT_GT(sent, 2);
    EXPECT_EQ(torn, 0);
}

} // namespace
