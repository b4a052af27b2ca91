// The answer-sheet manager with a transfer of the test's own, for the timing and failure cases
// that a real server would make slow: what is stored, what is uploaded, when, and what is logged.
#include "examdata/LogicSJManager.h"

#include "ExamFixture.h"
#include "core/Encoding.h"
#include "examdata/DaKsDBRes.h"
#include "examdata/ExamDataInUse.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <unistd.h>

using namespace tallyro::test;
using namespace std::chrono_literals;

namespace {

const std::wstring kRemoteDb = L".\\info\\dj\\ksdb.db";

// One call of the transfer: the remote name, when it ended and, for the database, the answers
// the sent file held.
struct Sent
{
    std::wstring remote;
    std::chrono::steady_clock::time_point at;
    std::map<std::string, std::string> answers;
};

// The transfer the manager is given: records every call, answers with `result` (true by
// default) and checks that no two calls overlap.
class Transfer
{
public:
    CLogicSJManager::UploadFunction Function()
    {
        return
            [this](const std::wstring& local, const std::wstring& remote) { return Upload(local, remote); };
    }
    std::function<bool(const std::wstring& remote)> result;

    std::vector<Sent> Calls()
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_calls;
    }
    size_t Count(const std::wstring& remote)
    {
        size_t n = 0;
        for (const Sent& s : Calls()) {
            n += s.remote == remote;
        }
        return n;
    }
    int MostAtOnce() const { return m_most; }

private:
    bool Upload(const std::wstring& local, const std::wstring& remote)
    {
        const int now = ++m_busy;
        int most = m_most;
        while (now > most && !m_most.compare_exchange_weak(most, now)) {
        }
        Sent sent{remote, {}, {}};
        if (remote == kRemoteDb) {
            SQLite::Database db(tallyro::WideToUtf8(local), SQLite::OPEN_READONLY);
            EXPECT_EQ(db.execAndGet("PRAGMA integrity_check").getString(), "ok");
            SQLite::Statement all(db, "SELECT tmbh, da FROM sj");
            while (all.executeStep()) {
                sent.answers[all.getColumn(0).getString()] = all.getColumn(1).getString();
            }
        }
        const bool ok = result ? result(remote) : true;
        sent.at = std::chrono::steady_clock::now();
        --m_busy;
        std::lock_guard<std::mutex> guard(m_mutex);
        m_calls.push_back(sent);
        return ok;
    }

    std::mutex m_mutex;
    std::vector<Sent> m_calls;
    std::atomic<int> m_busy{0};
    std::atomic<int> m_most{0};
};

class ManagerTest : public DataTreeTest
{
protected:
    void SetUp() override
    {
        UseSampleData();
        m_context->m_nKmbh = 1;
        m_context->m_nCztUpTime = 60000;
        // Copies look just edited; each test says which documents are recent.
        for (const char* name : {"1cz01.docx", "成绩表.xlsx", "1cz03.pptx"}) {
            Age(name, std::chrono::seconds(600));
        }
    }

    fs::path Document(const std::string& name) const { return DataDir() / "info" / "dj" / name; }

    // Sets a document's last write to `age` before now.
    void Age(const std::string& name, std::chrono::seconds age) const
    {
        const auto when = fs::file_time_type::clock::now() - age;
        fs::last_write_time(Document(name), when);
    }

    // Commits by other connections since the last call, as SQLite counts them.
    int64_t CommitsSinceLastLook()
    {
        const int64_t version = m_watch->execAndGet("PRAGMA data_version").getInt64();
        const int64_t commits = version - m_version;
        m_version = version;
        return commits;
    }
    void StartWatching()
    {
        m_watch = std::make_unique<SQLite::Database>(WorkingDb().string(), SQLite::OPEN_READONLY);
        CommitsSinceLastLook();
    }

    LogCapture m_log;
    Transfer m_transfer;

private:
    std::unique_ptr<SQLite::Database> m_watch;
    int64_t m_version = 0;
};

TEST_F(ManagerTest, LoadsThePaperOfTheSubject)
{
    CLogicSJManager manager(m_transfer.Function());
    ASSERT_EQ(manager.Dxt().size(), 20u);
    EXPECT_EQ(manager.Dxt()[0].tmbh, L"1dx01");
    EXPECT_EQ(manager.Pdt().size(), 10u);
    EXPECT_EQ(manager.Tkt().size(), 6u);
    ASSERT_EQ(manager.Czt().size(), 3u);
    EXPECT_EQ(manager.Czt()[0].stwj, L"1cz01.docx");
    EXPECT_TRUE(CExamDataInUse::IsSet());
}

TEST_F(ManagerTest, ReleasesTheWorkingDataWithItsLifetime)
{
    {
        CLogicSJManager manager(m_transfer.Function());
        EXPECT_TRUE(CExamDataInUse::IsSet());
    }
    EXPECT_FALSE(CExamDataInUse::IsSet());
}

// A registration swaps the data tree only while no exam holds it, and an exam that starts
// during the swap waits for it rather than open a tree being replaced.
TEST(ExamDataInUseTest, ReplacementsRunOnlyUnmarkedAndAMarkWaitsForThem)
{
    std::atomic<bool> marked{false};
    std::thread exam;
    const bool replaced = CExamDataInUse::ReplaceUnlessSet([&]() {
        exam = std::thread([&]() {
            CExamDataInUse mark;
            marked = true;
        });
        std::this_thread::sleep_for(50ms);
        return !marked; // the mark must not be taken while the swap runs
    });
    exam.join();
    EXPECT_TRUE(replaced);
    EXPECT_TRUE(marked);

    CExamDataInUse mark;
    bool ran = false;
    EXPECT_FALSE(CExamDataInUse::ReplaceUnlessSet([&]() { return ran = true; }));
    EXPECT_FALSE(ran);
}

// The same answer twice: one write, one upload; also an unchanged Chinese fill-in answer,
// which is stored as UTF-8 and must be read back as such.
TEST_F(ManagerTest, SameAnswerTwiceWritesAndUploadsOnce)
{
    const std::vector<std::pair<std::wstring, std::wstring>> cases = {
        {L"1dx02", L"B"}, {L"1tk02", L"万维网;超文本传输协议"}, {L"1tk01", L" "}, {L"1tk03", L"it's;'';x"}};
    for (const auto& [tmbh, answer] : cases) {
        SCOPED_TRACE(tallyro::WideToUtf8(tmbh));
        Transfer transfer;
        CLogicSJManager manager(transfer.Function());
        StartWatching();
        ASSERT_TRUE(manager.WriteAnswer(tmbh, answer));
        ASSERT_TRUE(WaitFor([&] { return transfer.Count(kRemoteDb) == 1; }, 2000ms));
        EXPECT_EQ(CommitsSinceLastLook(), 1);
        ASSERT_TRUE(manager.WriteAnswer(tmbh, answer));
        std::this_thread::sleep_for(600ms); // a second upload would have begun by now
        EXPECT_EQ(transfer.Count(kRemoteDb), 1u);
        EXPECT_EQ(CommitsSinceLastLook(), 0);
        // Stored exactly, and in the list the dialogs read.
        std::wstring stored;
        CDaKsDBRes db(WorkingDb().wstring());
        ASSERT_TRUE(db.GetAnswer(tmbh, stored));
        EXPECT_EQ(stored, answer);
        EXPECT_EQ(transfer.Calls().at(0).answers.at(tallyro::WideToUtf8(tmbh)), tallyro::WideToUtf8(answer));
    }
}

// Two quick changes start one worker; the second goes out with its upload when the upload has
// not begun, and in any case reaches the server without a third change.
TEST_F(ManagerTest, TwoQuickChangesBothReachTheServer)
{
    CLogicSJManager manager(m_transfer.Function());
    ASSERT_TRUE(manager.WriteAnswer(L"1dx01", std::wstring(L"A")));
    ASSERT_TRUE(manager.WriteAnswer(L"1pd01", std::wstring(L"F")));
    ASSERT_TRUE(WaitFor(
        [&] {
            auto calls = m_transfer.Calls();
            return !calls.empty() && calls.back().answers["1dx01"] == "A" &&
                   calls.back().answers["1pd01"] == "F";
        },
        2000ms));
    std::this_thread::sleep_for(500ms);
    EXPECT_LE(m_transfer.Count(kRemoteDb), 2u);
    EXPECT_EQ(manager.Dxt()[0].da, L"A");
    EXPECT_EQ(manager.Pdt()[0].da, L"F");
}

// A change made while the upload of the previous one is under way is not left behind.
TEST_F(ManagerTest, ChangeDuringAnUploadGoesOutAfterIt)
{
    std::atomic<bool> release{false};
    m_transfer.result = [&](const std::wstring&) {
        while (!release) {
            std::this_thread::sleep_for(5ms);
        }
        return true;
    };
    CLogicSJManager manager(m_transfer.Function());
    ASSERT_TRUE(manager.WriteAnswer(L"1dx01", std::wstring(L"A")));
    std::this_thread::sleep_for(100ms); // the first upload holds its snapshot
    ASSERT_TRUE(manager.WriteAnswer(L"1dx01", std::wstring(L"D")));
    release = true;
    EXPECT_TRUE(WaitFor(
        [&] {
            auto calls = m_transfer.Calls();
            return !calls.empty() && calls.back().answers["1dx01"] == "D";
        },
        2000ms));
    EXPECT_EQ(m_transfer.Calls().at(0).answers["1dx01"], "A");
}

// A worker that finds no idle moment gives up; the database is still sent as soon as the
// long document upload ends, and every upload had the transfer to itself.
TEST_F(ManagerTest, DirtyDatabaseGoesOutAfterALongDocumentUpload)
{
    m_context->m_nCztUpTime = 1000;
    std::atomic<bool> documentStarted{false};
    m_transfer.result = [&](const std::wstring& remote) {
        if (remote != kRemoteDb) {
            documentStarted = true;
            std::this_thread::sleep_for(5s); // longer than the worker's 21 checks
        }
        return true;
    };
    Age("成绩表.xlsx", 120s);
    CLogicSJManager manager(m_transfer.Function());
    Age("1cz01.docx", 0s);
    ASSERT_TRUE(WaitFor([&] { return documentStarted.load(); }, 3000ms));
    ASSERT_TRUE(manager.WriteAnswer(L"1tk01", std::wstring(L"1024")));
    ASSERT_TRUE(WaitFor([&] { return m_transfer.Count(kRemoteDb) == 1; }, 8000ms));
    const auto calls = m_transfer.Calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].remote, L".\\\\info\\dj\\1cz01.docx");
    EXPECT_EQ(calls[1].answers.at("1tk01"), "1024");
    EXPECT_LT(calls[1].at - calls[0].at, 2s);
    // A later change starts a new worker at once.
    ASSERT_TRUE(manager.WriteAnswer(L"1tk01", std::wstring(L"2048")));
    EXPECT_TRUE(WaitFor([&] { return m_transfer.Count(kRemoteDb) == 2; }, 1000ms));
    EXPECT_EQ(m_transfer.MostAtOnce(), 1);
}

// Failed uploads leave the database marked; it is retried every few seconds until the server
// takes it, without another answer change.
TEST_F(ManagerTest, FailedDatabaseUploadIsRetriedUntilItSucceeds)
{
    std::atomic<int> failuresLeft{5};
    m_transfer.result = [&](const std::wstring&) { return failuresLeft-- <= 0; };
    CLogicSJManager manager(m_transfer.Function());
    ASSERT_TRUE(manager.WriteAnswer(L"1dx03", std::wstring(L"C")));
    ASSERT_TRUE(WaitFor([&] { return m_transfer.Count(kRemoteDb) == 6; }, 8000ms));
    std::this_thread::sleep_for(2500ms);
    EXPECT_EQ(m_transfer.Count(kRemoteDb), 6u); // nothing more once it went out
    const auto lines = m_log.Take();
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                         LogLine{"INFO", "upload ksdb fail", "CLogicSJManager::Savekgt"}),
              5);
}

// Edited 10 s ago: sent by the next pass; edited 2 min ago: not sent.
TEST_F(ManagerTest, DocumentsChangedWithinThePeriodAreSent)
{
    Age("1cz01.docx", 120s);
    Age("成绩表.xlsx", 10s);
    CLogicSJManager manager(m_transfer.Function());
    EXPECT_FALSE(manager.CztFileNeedSend(tallyro::Utf8ToWide(Document("1cz01.docx").string())));
    EXPECT_TRUE(manager.CztFileNeedSend(tallyro::Utf8ToWide(Document("成绩表.xlsx").string())));
    EXPECT_TRUE(manager.SaveSpecialTX());
    const auto calls = m_transfer.Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].remote, L".\\\\info\\dj\\成绩表.xlsx");
    EXPECT_TRUE(m_log.Take().empty());
}

// A document held by the office application is skipped with an ERROR line.
TEST_F(ManagerTest, DocumentHeldOpenForWritingIsSkipped)
{
    CLogicSJManager manager(m_transfer.Function());
    const std::wstring path = tallyro::Utf8ToWide(Document("1cz01.docx").string());
    const LogLine skipped{"ERROR", "get czt file hander fail", "CLogicSJManager::CztFileNeedSend"};
    Age("1cz01.docx", 0s);
    ASSERT_TRUE(manager.CztFileNeedSend(path));

    const fs::path lockFile = Document(".~lock.1cz01.docx#");
    std::ofstream(lockFile) << ",host,user,12.12.2026 20:00,file:///home/user/.config/libreoffice/4;";
    EXPECT_FALSE(manager.CztFileNeedSend(path));
    EXPECT_EQ(m_log.Take(), std::vector<LogLine>{skipped});
    fs::remove(lockFile);

    const int fd = ::open(Document("1cz01.docx").c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    struct flock lock
    {
    };
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    ASSERT_EQ(::fcntl(fd, F_SETLK, &lock), 0);
    EXPECT_FALSE(manager.CztFileNeedSend(path));
    EXPECT_EQ(m_log.Take(), std::vector<LogLine>{skipped});
    ::close(fd);
    EXPECT_TRUE(manager.CztFileNeedSend(path));
    EXPECT_FALSE(manager.CztFileNeedSend(tallyro::Utf8ToWide(Document("missing.docx").string())));
    EXPECT_EQ(m_log.Take(), std::vector<LogLine>{skipped});
}

// The whole-second test misses an edit whose time it cannot see (with a period under a second,
// anything written in an earlier second); size and nanosecond write time still catch it, also
// an edit stamped with the very time of the copy already sent.
TEST_F(ManagerTest, ChangeTheSecondsTestMissesStillCounts)
{
    m_context->m_nCztUpTime = 500; // a pass about every 400 ms, looking back 0 whole seconds
    Age("1cz01.docx", 120s);
    Age("成绩表.xlsx", 120s);
    const std::wstring remote = L".\\\\info\\dj\\1cz01.docx";
    CLogicSJManager manager(m_transfer.Function());
    const fs::path doc = Document("1cz01.docx");
    std::ofstream(doc, std::ios::app) << "edit";
    ASSERT_TRUE(WaitFor([&] { return m_transfer.Count(remote) == 1; }, 3000ms));
    const auto sentTime = fs::last_write_time(doc);

    std::ofstream(doc, std::ios::app) << "more";
    Age("1cz01.docx", 2s);
    ASSERT_TRUE(WaitFor([&] { return m_transfer.Count(remote) == 2; }, 3000ms));

    std::ofstream(doc, std::ios::app) << "again";
    fs::last_write_time(doc, sentTime);
    ASSERT_TRUE(WaitFor([&] { return m_transfer.Count(remote) == 3; }, 3000ms));
    std::this_thread::sleep_for(1200ms); // unchanged since: not sent again
    EXPECT_EQ(m_transfer.Count(remote), 3u);
    EXPECT_EQ(m_transfer.Count(L".\\\\info\\dj\\成绩表.xlsx"), 0u);
}

// A document edited while the office application held it is sent once it is let go, however
// long ago the last edit was.
TEST_F(ManagerTest, DocumentEditedWhileHeldIsSentWhenReleased)
{
    m_context->m_nCztUpTime = 1000; // a pass every second, looking back one second
    Age("1cz01.docx", 120s);
    Age("成绩表.xlsx", 120s);
    const fs::path lockFile = Document(".~lock.1cz01.docx#");
    std::ofstream(lockFile) << ",host,user,12.12.2026 20:00,file:///home/user;";
    CLogicSJManager manager(m_transfer.Function());
    std::ofstream(Document("1cz01.docx"), std::ios::app) << "edited in the office application";
    const LogLine skipped{"ERROR", "get czt file hander fail", "CLogicSJManager::CztFileNeedSend"};
    ASSERT_TRUE(WaitFor(
        [&] {
            const auto lines = m_log.Take();
            return std::count(lines.begin(), lines.end(), skipped) > 0;
        },
        3000ms));
    std::this_thread::sleep_for(2100ms); // the edit is now older than the period
    EXPECT_TRUE(m_transfer.Calls().empty());
    fs::remove(lockFile);
    EXPECT_TRUE(WaitFor([&] { return m_transfer.Count(L".\\\\info\\dj\\1cz01.docx") == 1; }, 3000ms));
    EXPECT_EQ(m_transfer.Count(L".\\\\info\\dj\\成绩表.xlsx"), 0u);
}

// SaveCzt stops at the first document that fails three times; the next pass tries again.
TEST_F(ManagerTest, SaveCztStopsAtTheFirstFailingDocument)
{
    Age("1cz01.docx", 5s);
    Age("成绩表.xlsx", 5s);
    m_transfer.result = [](const std::wstring& remote) { return remote != L".\\\\info\\dj\\1cz01.docx"; };
    CLogicSJManager manager(m_transfer.Function());
    EXPECT_FALSE(manager.SaveSpecialTX());
    EXPECT_EQ(m_transfer.Count(L".\\\\info\\dj\\1cz01.docx"), 3u);
    EXPECT_EQ(m_transfer.Count(L".\\\\info\\dj\\成绩表.xlsx"), 0u);
    const LogLine failed{"INFO", "upload czt fail", "CLogicSJManager::SaveCzt"};
    EXPECT_EQ(m_log.Take(), (std::vector<LogLine>{
                                failed,
                                failed,
                                failed,
                                {"ERROR", "upload czt all file fail", "CLogicSJManager::SaveSpecialTX"}}));
    m_transfer.result = nullptr;
    EXPECT_TRUE(manager.SaveSpecialTX());
    EXPECT_EQ(m_transfer.Count(L".\\\\info\\dj\\成绩表.xlsx"), 1u);
}

// The final save with the server down: three database attempts, no document, false; the
// periodic thread runs again afterwards.
TEST_F(ManagerTest, SaveAllWithTheServerDown)
{
    Age("1cz01.docx", 5s);
    m_transfer.result = [](const std::wstring&) { return false; };
    CLogicSJManager manager(m_transfer.Function());
    EXPECT_FALSE(manager.SaveAll());
    EXPECT_EQ(m_transfer.Calls().size(), 3u);
    EXPECT_EQ(m_transfer.Count(kRemoteDb), 3u);
    const LogLine failed{"INFO", "upload ksdb fail", "CLogicSJManager::Savekgt"};
    EXPECT_EQ(m_log.Take(), (std::vector<LogLine>{failed, failed, failed}));

    m_transfer.result = nullptr;
    EXPECT_TRUE(manager.SaveAll());
    EXPECT_EQ(m_transfer.Count(kRemoteDb), 4u);
    EXPECT_EQ(m_transfer.Count(L".\\\\info\\dj\\1cz01.docx"), 1u);
}

// Operation answers are stored and uploaded, but their record is not searched.
TEST_F(ManagerTest, OperationAnswerIsStoredButNotFoundInTheLists)
{
    CLogicSJManager manager(m_transfer.Function());
    EXPECT_FALSE(manager.WriteAnswer(L"1cz01", std::wstring(L"1cz01.docx")));
    EXPECT_EQ(m_log.Take(),
              (std::vector<LogLine>{{"ERROR", "ks SaveLocalStruct fail", "CLogicSJManager::WriteAnswer"}}));
    EXPECT_TRUE(WaitFor([&] { return m_transfer.Count(kRemoteDb) == 1; }, 2000ms));
    EXPECT_EQ(m_transfer.Calls().at(0).answers.at("1cz01"), "1cz01.docx");
    // The narrow form only stores; the server still gets the change.
    EXPECT_TRUE(manager.WriteAnswer(L"1cz01", std::string()));
    EXPECT_TRUE(WaitFor([&] { return m_transfer.Count(kRemoteDb) == 2; }, 2000ms));
    EXPECT_EQ(m_transfer.Calls().at(1).answers.at("1cz01"), "");
}

// An unreadable working database: empty paper, failures logged, nothing crashes.
TEST_F(ManagerTest, UnopenableDatabaseGivesAnEmptyPaper)
{
    fs::remove(WorkingDb());
    CLogicSJManager manager(m_transfer.Function());
    EXPECT_TRUE(manager.Dxt().empty());
    EXPECT_TRUE(manager.Czt().empty());
    EXPECT_FALSE(manager.WriteAnswer(L"1dx01", std::wstring(L"A")));
    const auto lines = m_log.Take();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), (LogLine{"ERROR", "ks GetAnswer fail", "CLogicSJManager::WriteAnswer"}));
}

// A document name from the paper that leads out of the working folder is never read or sent.
TEST_F(ManagerTest, DocumentNameOutsideTheWorkingFolderIsRefused)
{
    {
        SQLite::Database db(WorkingDb().string(), SQLite::OPEN_READWRITE);
        db.exec("UPDATE czt SET stwj = '../st/1cz01.docx' WHERE tmbh = '1cz01'");
        db.exec("UPDATE czt SET stwj = '..' WHERE tmbh = '1cz02'");
    }
    CLogicSJManager manager(m_transfer.Function());
    ASSERT_EQ(manager.Czt().size(), 3u);
    EXPECT_TRUE(manager.SaveSpecialTX());
    EXPECT_TRUE(m_transfer.Calls().empty());
    const LogLine refused{"ERROR", "get czt file hander fail", "CLogicSJManager::SaveCzt"};
    EXPECT_EQ(m_log.Take(), (std::vector<LogLine>{refused, refused}));
}

// Uploads never overlap, however the document passes and answer changes meet.
TEST_F(ManagerTest, UploadsExcludeEachOther)
{
    m_context->m_nCztUpTime = 0; // a document pass at every step
    m_transfer.result = [](const std::wstring&) {
        std::this_thread::sleep_for(3ms);
        return true;
    };
    CLogicSJManager manager(m_transfer.Function());
    const auto until = std::chrono::steady_clock::now() + 2500ms;
    int n = 0;
    while (std::chrono::steady_clock::now() < until) {
        std::ofstream(Document(n % 2 ? "1cz01.docx" : "成绩表.xlsx"), std::ios::app) << n;
        ASSERT_TRUE(manager.WriteAnswer(L"1tk01", std::to_wstring(n++)));
        std::this_thread::sleep_for(2ms);
    }
    ASSERT_TRUE(WaitFor(
        [&] {
            auto calls = m_transfer.Calls();
            for (auto it = calls.rbegin(); it != calls.rend(); ++it) {
                if (it->remote == kRemoteDb) {
                    return it->answers["1tk01"] == std::to_string(n - 1);
                }
            }
            return false;
        },
        2000ms));
    EXPECT_GT(m_transfer.Count(L".\\\\info\\dj\\1cz01.docx"), 1u);
    EXPECT_EQ(m_transfer.MostAtOnce(), 1);
}

} // namespace
