/*
 * Tests that CDaKsPara::init reads the exam parameters from table explan and the sessions from
 * table kscc of the fixture's working database, and hands out the session list as a shared
 * pointer. Each test first builds that database, either make-exam's sample set or a hand-made
 * schema, and the fixture points the context's data directory at the tree before init runs. The
 * cases cover the sample values, lists that outlive a reload, empty tables, reading ksms from
 * text, failed loads with their log lines, and a reader thread racing reloads.
 */
#include "ExamFixture.h"

#include "examdata/DaKsPara.h"

#include <atomic>
#include <thread>

namespace tallyro::test {
namespace {

// Both tables init reads, with no rows; ksms is TEXT so the parsing test can store any string in
// it.
constexpr const char* kParaSchema =
    "CREATE TABLE explan (name TEXT, ksms TEXT, dckssj INTEGER, ksjg INTEGER, exambegintime TEXT,"
    " examendtime TEXT, autosaveinterval INTEGER, cztautosaveinterval INTEGER, tqjjsj INTEGER,"
    " xsloginbefore INTEGER, testflags INTEGER);"
    "CREATE TABLE kscc (kscc INTEGER, begintime TEXT, endtime TEXT);";

using DaKsParaTest = DataTreeTest;

TEST_F(DaKsParaTest, InitLoadsParametersAndSessions)
{
    // The date is passed explicitly because the expected examendtime below is built from it.
    UseSampleData("2026-03-15");
    CDaKsPara& para = m_context->m_para;
    ASSERT_TRUE(para.init());
    EXPECT_EQ(para.dckssj, 90);
    EXPECT_EQ(para.tqjjsj, 30);
    EXPECT_EQ(para.xsloginbefore, 15);
    EXPECT_EQ(para.examendtime.Get(), L"2026-03-15 18:00:00");
    const auto sessions = para.GetKsccList();
    ASSERT_EQ(sessions->size(), 3u);
    EXPECT_EQ(sessions->at(0).kscc, 1);
    EXPECT_EQ(sessions->at(1).kscc, 2);
    EXPECT_EQ(sessions->at(2).kscc, 3);
}

// A reader that took the list keeps it across later loads; the object holds only the new one.
TEST_F(DaKsParaTest, ReaderKeepsTheListItTookAcrossInit)
{
    UseSampleData();
    CDaKsPara& para = m_context->m_para;
    // Before any load the list is empty rather than null, so a reader can always dereference it.
    EXPECT_TRUE(para.GetKsccList()->empty());
    ASSERT_TRUE(para.init());
    const CDaKsPara::SharedKsccList first = para.GetKsccList();
    {
        SQLite::Database db(WorkingDb().string(), SQLite::OPEN_READWRITE);
        // Keeps session 2 and adds session 9, so the second load yields two rows that differ from
        // the first three.
        db.exec("DELETE FROM kscc WHERE kscc <> 2; INSERT INTO kscc VALUES (9, '2030-1-1 8:00:00', '2030-1-1 "
                "9:00:00')");
    }
    ASSERT_TRUE(para.init());
    const CDaKsPara::SharedKsccList second = para.GetKsccList();
    // The first list still holds three rows, so the reload built a new list instead of changing
    // the one already handed out.
    ASSERT_EQ(first->size(), 3u);
    EXPECT_EQ(first->at(0).kscc, 1);
    ASSERT_EQ(second->size(), 2u);
    EXPECT_EQ(second->at(0).kscc, 2);
    EXPECT_EQ(second->at(1).kscc, 9);
    // The year comes from '2030-1-1 8:00:00', whose month, day and hour have a single digit.
    EXPECT_EQ(second->at(1).tmBegin.wYear, 2030);
}

TEST_F(DaKsParaTest, EmptyTablesLoadWithoutChangingTheFields)
{
    UseHandMadeData(kParaSchema);
    CDaKsPara& para = m_context->m_para;
    // Preset to 7 so the test can show that an explan table without rows leaves the field
    // untouched.
    para.tqjjsj = 7;
    EXPECT_TRUE(para.init());
    EXPECT_EQ(para.tqjjsj, 7);
    EXPECT_EQ(para.name.Get(), L"");
    EXPECT_TRUE(para.GetKsccList()->empty());
}

TEST_F(DaKsParaTest, KsmsIsReadFromItsLeadingDigits)
{
    UseHandMadeData(kParaSchema);
    // Leading digits count and trailing text is dropped; empty or non-digit text gives 0; a
    // leading space is skipped; a minus sign is kept; eleven digits stop at the int maximum
    // 2147483647.
    const std::vector<std::pair<std::string, int>> cases = {
        {"3", 3}, {"12abc", 12}, {"", 0}, {"abc", 0}, {" 42", 42}, {"-5", -5}, {"99999999999", 2147483647}};
    for (const auto& [text, value] : cases) {
        {
            SQLite::Database db(WorkingDb().string(), SQLite::OPEN_READWRITE);
            db.exec("DELETE FROM explan");
            SQLite::Statement insert(db, "INSERT INTO explan (ksms) VALUES (?)");
            insert.bind(1, text);
            insert.exec();
        }
        // Reset to -1 so each case proves that init wrote the value.
        m_context->m_para.ksms = -1;
        ASSERT_TRUE(m_context->m_para.init());
        EXPECT_EQ(m_context->m_para.ksms, value) << "ksms '" << text << "'";
    }
}

// An unreadable database keeps the fields of the last load and empties the session list; a
// missing kscc table fails the load after the parameters were read.
TEST_F(DaKsParaTest, FailedLoads)
{
    UseSampleData();
    CDaKsPara& para = m_context->m_para;
    ASSERT_TRUE(para.init());
    const auto held = para.GetKsccList();

    LogCapture log;
    // With the file gone, init can no longer open the database.
    fs::remove(WorkingDb());
    EXPECT_FALSE(para.init());
    std::vector<LogLine> lines = log.Take();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), (LogLine{"ERROR", "CDaTestPara GetTestPara", "CDaKsPara::init"}));
    // dckssj keeps 90 from the earlier load and the object's list is emptied, but the list taken
    // earlier still has its three rows.
    EXPECT_EQ(para.dckssj, 90);
    EXPECT_TRUE(para.GetKsccList()->empty());
    EXPECT_EQ(held->size(), 3u);

    // An explan row with no kscc table: the parameters can be read but the sessions cannot.
    UseHandMadeData("CREATE TABLE explan (name TEXT, ksms TEXT, dckssj INTEGER, ksjg INTEGER,"
                    " exambegintime TEXT, examendtime TEXT, autosaveinterval INTEGER,"
                    " cztautosaveinterval INTEGER, tqjjsj INTEGER, xsloginbefore INTEGER, testflags INTEGER);"
                    "INSERT INTO explan (dckssj) VALUES (45);");
    EXPECT_FALSE(para.init());
    lines = log.Take();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1], (LogLine{"ERROR", "ks write GetKcXX fail", "CDaKsDBRes::GetKcXX"}));
    EXPECT_EQ(lines[2], (LogLine{"ERROR", "CDaTestPara GetKcXX", "CDaKsPara::init"}));
    // 45 shows that the parameters were stored before the session step failed.
    EXPECT_EQ(para.dckssj, 45);
    EXPECT_TRUE(para.GetKsccList()->empty());
}

// Readers on another thread take and walk the list while loads replace it.
TEST_F(DaKsParaTest, ConcurrentReadersSeeWholeLists)
{
    UseSampleData();
    CDaKsPara& para = m_context->m_para;
    ASSERT_TRUE(para.init());
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    // Every list taken must be whole (three rows, the last with kscc 3), and xsloginbefore must
    // stay 15 because each reload reads the same data.
    std::thread reader([&] {
        while (!stop) {
            const auto list = para.GetKsccList();
            if (list->size() != 3 || list->at(2).kscc != 3 || para.xsloginbefore != 15) {
                ++bad;
            }
        }
    });
    for (int i = 0; i < 20; ++i) {
        EXPECT_TRUE(para.init());
    }
    // The flag must be set before join, or the reader loop never ends.
    stop = true;
    reader.join();
    EXPECT_EQ(bad, 0);
}

} // namespace
} // namespace tallyro::test
