/*
 * Tests CDaKsDBRes, which reads and writes an exam database. It reads per-kind question lists for
 * a subject, built by joining sj with the kind's table, along with exam parameters and sessions,
 * and it writes answers, examinee rows and snapshots. Each test first chooses its data
 * (UseSampleData, or UseHandMadeData with a schema), sets m_context->m_nKmbh where the getters
 * without an argument need a subject, and only then builds CDaKsDBRes. Exec writes rows through
 * its own connection. Dump compares the whole database before and after writes, and LogCapture
 * collects the ERROR lines that failures must produce.
 */
#include "ExamFixture.h"

#include "core/Encoding.h"
#include "examdata/DaKsDBRes.h"
#include "examdata/DaKsPara.h"

#include <fstream>
#include <functional>

namespace tallyro::test {
namespace {

// Holds only the tables and columns the class reads. sj links each tmbh to a subject kmbh and
// carries xh, fz, bzda and da; each kind table is keyed by the same tmbh text. ksxx.zkzh is
// UNIQUE, which the replace in SetKsInfo depends on.
constexpr const char* kMinimalSchema = R"sql(
CREATE TABLE sj (xh INTEGER, fz INTEGER, tmbh TEXT, bzda TEXT, da TEXT, kmbh INTEGER);
CREATE TABLE dxt (tmbh TEXT, tm TEXT, xxa TEXT, xxb TEXT, xxc TEXT, xxd TEXT);
CREATE TABLE pdt (tmbh TEXT, tm TEXT);
CREATE TABLE tkt (tmbh TEXT, tm TEXT, input TEXT);
CREATE TABLE czt (tmbh TEXT, tm TEXT, stwj TEXT, origdoc TEXT, standoc TEXT, zsd TEXT, type TEXT);
CREATE TABLE ksxx (zkzh TEXT UNIQUE, pass TEXT, xm TEXT, sfzh TEXT, kscc INTEGER);
CREATE TABLE kscc (kscc INTEGER, begintime TEXT, endtime TEXT);
CREATE TABLE explan (name TEXT, ksms TEXT, dckssj INTEGER, ksjg INTEGER, exambegintime TEXT,
  examendtime TEXT, autosaveinterval INTEGER, cztautosaveinterval INTEGER, tqjjsj INTEGER,
  xsloginbefore INTEGER, testflags INTEGER);
)sql";

class DaKsDBResTest : public DataTreeTest
{
protected:
    // Runs one statement on the working database with the values bound in order.
    template <typename... Values> void Exec(const std::string& sql, const Values&... values)
    {
        // Each call opens and closes its own read-write connection, so no lock outlives the
        // statement and the connection held by CDaKsDBRes is unaffected.
        SQLite::Database db(WorkingDb().string(), SQLite::OPEN_READWRITE);
        SQLite::Statement statement(db, sql);
        int index = 0;
        (statement.bind(++index, values), ...);
        statement.exec();
    }
};

// The sample paper of subject 1 comes back per kind, in paper order, with every field.
TEST_F(DaKsDBResTest, SamplePaperComesBackInPaperOrder)
{
    UseSampleData();
    // The getters called without a subject use this context value; GetDxt(2) below shows an
    // explicit argument overriding it.
    m_context->m_nKmbh = 1;
    CDaKsDBRes db;
    ASSERT_TRUE(db.IsOpened());

    const DxtList dxt = db.GetDxt();
    ASSERT_EQ(dxt.size(), 20u);
    EXPECT_EQ(dxt[0].xh, 1);
    EXPECT_EQ(dxt[19].xh, 20);
    // The kind is fixed per list: 0 for dxt, 2 for pdt, 1 for tkt and 3 for czt. The score starts
    // at 0 and the given answer starts empty.
    EXPECT_EQ(dxt[0].kind, 0);
    EXPECT_EQ(dxt[0].fz, 2);
    EXPECT_EQ(dxt[0].score, 0);
    EXPECT_EQ(dxt[0].tmbh, L"1dx01");
    EXPECT_EQ(dxt[0].tm, L"计算机中负责运算和控制的部件是：");
    EXPECT_EQ(dxt[0].xxa, L"中央处理器");
    EXPECT_EQ(dxt[0].xxd, L"显示器");
    EXPECT_EQ(dxt[0].bzda, L"A");
    EXPECT_EQ(dxt[0].da, L"");
    EXPECT_EQ(dxt[1].bzda, L"B");

    const PdtList pdt = db.GetPdt();
    ASSERT_EQ(pdt.size(), 10u);
    // xh keeps counting across kinds (single choice 1-20, then 21 onward), so each list is ordered
    // by the shared xh.
    EXPECT_EQ(pdt[0].xh, 21);
    EXPECT_EQ(pdt[2].xh, 23);
    EXPECT_EQ(pdt[0].kind, 2);
    EXPECT_EQ(pdt[0].fz, 1);
    EXPECT_EQ(pdt[1].bzda, L"F");

    // The last fill-in and the operation questions were written before the others.
    const TktList tkt = db.GetTkt();
    ASSERT_EQ(tkt.size(), 6u);
    const wchar_t* const blanks[] = {L"1", L"2", L"3", L"4", L"2", L"1"};
    for (size_t i = 0; i < tkt.size(); ++i) {
        // The xh values are 31 to 36 even though the rows were written out of order, which shows
        // the list is sorted by xh and not by insertion.
        EXPECT_EQ(tkt[i].xh, static_cast<int>(31 + i));
        EXPECT_EQ(tkt[i].input, blanks[i]);
        EXPECT_EQ(tkt[i].kind, 1);
        EXPECT_EQ(tkt[i].fz, 5);
    }
    EXPECT_EQ(tkt[3].bzda, L"硬件;软件;数据;指令");

    const CztList czt = db.GetCzt();
    ASSERT_EQ(czt.size(), 3u);
    EXPECT_EQ(czt[0].tmbh, L"1cz01");
    EXPECT_EQ(czt[1].tmbh, L"1cz02");
    EXPECT_EQ(czt[2].tmbh, L"1cz03");
    EXPECT_EQ(czt[0].kind, 3);
    EXPECT_EQ(czt[0].fz, 10);
    // The type comes from the text in czt.type; OperationTypeTable gives the full mapping.
    EXPECT_EQ(czt[0].type, 0);
    EXPECT_EQ(czt[1].type, 1);
    EXPECT_EQ(czt[2].type, 2);
    EXPECT_EQ(czt[0].stwj, L"1cz01.docx");
    EXPECT_EQ(czt[1].stwj, L"成绩表.xlsx");
    EXPECT_EQ(czt[0].origdoc, L"1cz01_orig.docx");
    EXPECT_EQ(czt[0].standoc, L"1cz01_stand.docx");
    EXPECT_EQ(czt[2].zsd, L"title:s1,bold:s2/title,align:s2/p2");
    EXPECT_EQ(czt[0].bzda, L"");

    // The explicit subject number reads the other paper.
    EXPECT_EQ(db.GetDxt(2).front().tmbh, L"2dx01");
}

TEST_F(DaKsDBResTest, SubjectWithoutRowsGivesFourEmptyLists)
{
    UseSampleData();
    // A subject with no rows gives empty lists, not a failure.
    m_context->m_nKmbh = 7;
    CDaKsDBRes db;
    EXPECT_TRUE(db.GetDxt().empty());
    EXPECT_TRUE(db.GetPdt().empty());
    EXPECT_TRUE(db.GetTkt().empty());
    EXPECT_TRUE(db.GetCzt().empty());
}

TEST_F(DaKsDBResTest, ParametersAndSessionsOfTheSample)
{
    // The session dates in the sample are placed relative to this day.
    UseSampleData("2026-03-15");
    CDaKsDBRes db;
    CDaKsPara para;
    ASSERT_TRUE(db.GetTestPara(para));
    EXPECT_EQ(para.name.Get(), L"2026年学业水平考试（样例）");
    EXPECT_EQ(para.ksms, 1);
    EXPECT_EQ(para.dckssj, 90);
    EXPECT_EQ(para.exambegintime.Get(), L"2026-03-15 08:00:00");
    EXPECT_EQ(para.tqjjsj, 30);
    EXPECT_EQ(para.xsloginbefore, 15);

    KsccList sessions;
    ASSERT_TRUE(db.GetKcXX(sessions));
    ASSERT_EQ(sessions.size(), 3u);
    // Row order is kept: today, tomorrow, yesterday.
    EXPECT_EQ(sessions[0].kscc, 1);
    EXPECT_EQ(sessions[1].kscc, 2);
    EXPECT_EQ(sessions[2].kscc, 3);
    EXPECT_EQ(sessions[0].begintime, L"2026-03-15 00:00:00");
    EXPECT_EQ(sessions[0].tmEnd.wYear, 2026);
    EXPECT_EQ(sessions[0].tmEnd.wMonth, 3);
    EXPECT_EQ(sessions[0].tmEnd.wDay, 15);
    EXPECT_EQ(sessions[0].tmEnd.wHour, 23);
    EXPECT_EQ(sessions[0].tmEnd.wSecond, 59);
    // Session 3 begins the day before the given date.
    EXPECT_EQ(sessions[2].tmBegin.wDay, 14);
    // Appends to what the caller holds.
    ASSERT_TRUE(db.GetKcXX(sessions));
    // GetKcXX appends instead of clearing, so 3 rows become 6; a caller that wants a fresh list
    // must clear it first.
    EXPECT_EQ(sessions.size(), 6u);
}

// Each column is decoded as the client's schema fixes it: UTF-8 or the ANSI code page.
TEST_F(DaKsDBResTest, ColumnsDecodeAsUtf8OrAnsi)
{
    UseHandMadeData(kMinimalSchema);
    // The same ANSI bytes are written as tmbh in sj and in every kind table, so the join matches
    // byte for byte and GetAnswer can find "题1".
    const std::string tmbh = WideToAnsi(L"题1");
    Exec("INSERT INTO sj VALUES (1,5,?,?,?,3)", tmbh, WideToAnsi(L"甲"), WideToAnsi(L"乙"));
    Exec("INSERT INTO dxt VALUES (?,?,?,?,?,?)", tmbh, WideToUtf8(L"题干"), WideToUtf8(L"选项一"), "", "",
         "");
    Exec("INSERT INTO pdt VALUES (?,?)", tmbh, WideToUtf8(L"判断"));
    Exec("INSERT INTO tkt VALUES (?,?,?)", tmbh, WideToUtf8(L"填空"), "2");
    // The type text '1' maps to 0. In czt, stwj is UTF-8 while origdoc, standoc and zsd are ANSI,
    // so one row mixes both encodings.
    Exec("INSERT INTO czt VALUES (?,?,?,?,?,?,'1')", tmbh, WideToUtf8(L"操作"), WideToUtf8(L"作业.docx"),
         WideToAnsi(L"原始.docx"), WideToAnsi(L"标准.docx"), WideToAnsi(L"要点一,要点二"));
    m_context->m_nKmbh = 3;
    CDaKsDBRes db;

    const DxtList dxt = db.GetDxt();
    ASSERT_EQ(dxt.size(), 1u);
    EXPECT_EQ(dxt[0].tmbh, L"题1");
    EXPECT_EQ(dxt[0].tm, L"题干");
    EXPECT_EQ(dxt[0].xxa, L"选项一");
    EXPECT_EQ(dxt[0].bzda, L"甲");
    EXPECT_EQ(dxt[0].da, L"乙");
    // Single-choice and true-false answers in sj are decoded as ANSI.
    EXPECT_EQ(db.GetPdt().at(0).da, L"乙");
    // Fill-in answers are UTF-8: the GBK bytes do not decode.
    EXPECT_NE(db.GetTkt().at(0).da, L"乙");
    const CztList czt = db.GetCzt();
    ASSERT_EQ(czt.size(), 1u);
    EXPECT_EQ(czt[0].stwj, L"作业.docx");
    EXPECT_EQ(czt[0].origdoc, L"原始.docx");
    EXPECT_EQ(czt[0].standoc, L"标准.docx");
    EXPECT_EQ(czt[0].zsd, L"要点一,要点二");
    std::wstring da = L"unchanged";
    // GetAnswer still returns the text, which shows it reads the ANSI bytes that GetTkt would not
    // decode.
    ASSERT_TRUE(db.GetAnswer(L"题1", da));
    EXPECT_EQ(da, L"乙");
}

TEST_F(DaKsDBResTest, NullsReadAsEmptyAndZero)
{
    UseHandMadeData(kMinimalSchema);
    // NULL xh, fz, bzda, da and tm must read as 0 or empty rather than fail.
    Exec("INSERT INTO sj VALUES (NULL,NULL,'p1',NULL,NULL,1)");
    Exec("INSERT INTO pdt VALUES ('p1',NULL)");
    CDaKsDBRes db;
    const PdtList pdt = db.GetPdt(1);
    ASSERT_EQ(pdt.size(), 1u);
    EXPECT_EQ(pdt[0].xh, 0);
    EXPECT_EQ(pdt[0].fz, 0);
    EXPECT_EQ(pdt[0].tm, L"");
    EXPECT_EQ(pdt[0].da, L"");
}

// The paper is the inner join of sj and the kind's table, for the subject, ordered by xh.
TEST_F(DaKsDBResTest, OnlyQuestionsInBothTablesInXhOrder)
{
    UseHandMadeData(kMinimalSchema);
    // Only d1 and d3 survive: 'gone' has no dxt row, 'other' belongs to subject 2, and 'unused'
    // has no sj row. d1 comes first because its xh is 1, even though d3 was inserted first.
    Exec("INSERT INTO sj VALUES (3,1,'d3','A','',1), (1,1,'d1','A','',1), (2,1,'gone','A','',1),"
         " (4,1,'other','A','',2)");
    Exec("INSERT INTO dxt (tmbh,tm) VALUES ('d1','one'), ('d3','three'), ('other','x'), ('unused','y')");
    CDaKsDBRes db;
    const DxtList dxt = db.GetDxt(1);
    ASSERT_EQ(dxt.size(), 2u);
    EXPECT_EQ(dxt[0].tmbh, L"d1");
    EXPECT_EQ(dxt[1].tmbh, L"d3");
}

TEST_F(DaKsDBResTest, OperationTypeTable)
{
    UseHandMadeData(kMinimalSchema);
    // The whole text is compared with no trimming: "1" gives 0, "2" gives 1 and "34" gives 2;
    // empty text and NULL give 3; any other text, such as "3", "12" or " 1", gives 4.
    const std::vector<std::pair<const char*, int>> cases = {{"1", 0}, {"2", 1},    {"34", 2}, {"", 3},
                                                            {"3", 4}, {"4", 4},    {"12", 4}, {" 1", 4},
                                                            {"x", 4}, {nullptr, 3}};
    for (size_t i = 0; i < cases.size(); ++i) {
        const std::string tmbh = "c" + std::to_string(i);
        // xh is set to i, so the czt list comes back in the same order as cases.
        Exec("INSERT INTO sj VALUES (?,10,?,'','',1)", static_cast<int>(i), tmbh);
        if (cases[i].first) {
            Exec("INSERT INTO czt (tmbh,tm,type) VALUES (?,'t',?)", tmbh, cases[i].first);
        } else {
            Exec("INSERT INTO czt (tmbh,tm,type) VALUES (?,'t',NULL)", tmbh);
        }
    }
    CDaKsDBRes db;
    const CztList czt = db.GetCzt(1);
    ASSERT_EQ(czt.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(czt[i].type, cases[i].second) << "type text " << (cases[i].first ? cases[i].first : "NULL");
    }
}

// Reads hold no lock once they return: another connection can take the write lock after each.
TEST_F(DaKsDBResTest, ReadsLeaveNoLockBehind)
{
    UseSampleData();
    CDaKsDBRes db;
    SQLite::Database other(WorkingDb().string(), SQLite::OPEN_READWRITE);
    std::wstring da;
    CDaKsPara para;
    KsccList sessions;
    const std::vector<std::function<void()>> reads = {
        [&] { db.GetDxt(1); },
        [&] { db.GetPdt(1); },
        [&] { db.GetTkt(1); },
        [&] { db.GetCzt(1); },
        [&] { db.GetAnswer(L"1dx01", da); },
        [&] { db.GetTestPara(para); },
        [&] { db.GetKcXX(sessions); },
    };
    for (size_t i = 0; i < reads.size(); ++i) {
        reads[i]();
        // BEGIN EXCLUSIVE fails while any connection still holds a read lock, so a throw here
        // means the preceding read left its statement open.
        EXPECT_NO_THROW(other.exec("BEGIN EXCLUSIVE; ROLLBACK;")) << "read " << i;
    }
}

TEST_F(DaKsDBResTest, GetAnswerOfUnknownQuestionLeavesTheValue)
{
    UseSampleData();
    CDaKsDBRes db;
    std::wstring da = L"keep";
    // Returning true does not mean the question exists: an unknown number leaves da as it was,
    // while a known question with an empty answer clears it.
    EXPECT_TRUE(db.GetAnswer(L"no-such-question", da));
    EXPECT_EQ(da, L"keep");
    EXPECT_TRUE(db.GetAnswer(L"1dx01", da));
    EXPECT_EQ(da, L"");
}

// GetAnswer reads what the wide SetAnswer wrote (UTF-8), and still reads ANSI bytes that are
// not UTF-8; the stored bytes are left as they are.
TEST_F(DaKsDBResTest, GetAnswerReadsUtf8AndFallsBackToAnsi)
{
    UseSampleData();
    CDaKsDBRes db;
    const std::vector<std::pair<std::string, std::wstring>> cases = {
        {WideToUtf8(L"万维网;超文本传输协议"), L"万维网;超文本传输协议"},
        {WideToAnsi(L"万维网;超文本传输协议"), L"万维网;超文本传输协议"},
        {"B", L"B"},
        {" ; ", L" ; "},
    };
    for (const auto& [bytes, text] : cases) {
        ASSERT_TRUE(db.SetAnswer(L"1tk02", bytes));
        std::wstring read;
        ASSERT_TRUE(db.GetAnswer(L"1tk02", read));
        EXPECT_EQ(read, text);
        // A separate connection reads the raw column, so this compares stored bytes, not decoded
        // text.
        SQLite::Database check(WorkingDb().string());
        EXPECT_EQ(check.execAndGet("SELECT da FROM sj WHERE tmbh = '1tk02'").getString(), bytes);
    }
}

// A snapshot is a sound database with the same rows, written over whatever stood at its name;
// without a connection there is none.
TEST_F(DaKsDBResTest, SnapshotCopiesTheWholeDatabase)
{
    UseSampleData();
    CDaKsDBRes db;
    ASSERT_TRUE(db.SetAnswer(L"1tk02", std::wstring(L"万维网;协议")));
    const fs::path copy = m_dir.path() / "snapshot.db";
    // Both the target and a stray journal beside it already exist, so Snapshot must write over
    // them.
    std::ofstream(copy) << "not a database";
    std::ofstream(copy.string() + "-journal") << "stale journal";
    ASSERT_TRUE(db.Snapshot(copy.wstring()));
    SQLite::Database check(copy.string(), SQLite::OPEN_READONLY);
    EXPECT_EQ(check.execAndGet("PRAGMA integrity_check").getString(), "ok");
    const std::vector<std::string> rows = Dump();
    // Putting the copy in place of the working database and dumping again shows the snapshot holds
    // every row, including the answer just written.
    fs::copy_file(copy, WorkingDb(), fs::copy_options::overwrite_existing);
    EXPECT_EQ(Dump(), rows);

    // This file does not exist, so there is no connection; Snapshot then fails without creating
    // the target.
    CDaKsDBRes missing((m_dir.path() / "none.db").wstring());
    EXPECT_FALSE(missing.Snapshot((m_dir.path() / "other.db").wstring()));
    EXPECT_FALSE(fs::exists(m_dir.path() / "other.db"));
}

// Hostile or long answers are stored as they are and nothing else in the database changes.
TEST_F(DaKsDBResTest, AnswersRoundTripLiterallyAndChangeNothingElse)
{
    UseSampleData();
    m_context->m_nKmbh = 1;
    const std::vector<std::wstring> answers = {
        L"it's",
        L"''",
        L"a;b; ;d",
        L"x'; DROP TABLE sj; --",
        L"'); DELETE FROM ksxx; --",
        L"1' OR '1'='1",
        L"中文答案;第二空",
        L"%s %d %n \\ \" `",
        std::wstring(3000, L'长'),
    };
    const std::vector<std::string> before = Dump();
    CDaKsDBRes db;
    for (const std::wstring& answer : answers) {
        ASSERT_TRUE(db.SetAnswer(L"1tk02", answer));
        // at(1) is the second fill-in question by xh, the row written as 1tk02.
        EXPECT_EQ(db.GetTkt().at(1).da, answer);
        // The narrow form stores the bytes as given; GetAnswer reads them back as ANSI.
        ASSERT_TRUE(db.SetAnswer(L"1dx02", WideToAnsi(answer)));
        std::wstring read;
        ASSERT_TRUE(db.GetAnswer(L"1dx02", read));
        EXPECT_EQ(read, answer);
    }
    ASSERT_TRUE(db.SetAnswer(L"1tk02", std::string()));
    ASSERT_TRUE(db.SetAnswer(L"1dx02", std::string()));
    // Both answers are reset to empty bytes, so an equal dump proves the writes touched only those
    // two da fields.
    EXPECT_EQ(Dump(), before);
}

TEST_F(DaKsDBResTest, HostileQuestionNumberMatchesNothing)
{
    UseSampleData();
    const std::vector<std::string> before = Dump();
    CDaKsDBRes db;
    // Numbers are compared exactly, so a trailing space, a '%' or quoted SQL text matches no row.
    // SetAnswer still reports success although nothing changes.
    for (const std::wstring tmbh : {L"1dx01' OR '1'='1", L"x'; DROP TABLE sj; --", L"1dx01 ", L"%"}) {
        EXPECT_TRUE(db.SetAnswer(tmbh, std::wstring(L"B")));
        std::wstring da = L"keep";
        EXPECT_TRUE(db.GetAnswer(tmbh, da));
        EXPECT_EQ(da, L"keep");
    }
    EXPECT_EQ(Dump(), before);
}

// REPLACE: a row with the same admission-ticket number is replaced whole.
TEST_F(DaKsDBResTest, SetKsInfoReplacesTheExamineeRow)
{
    UseSampleData();
    CDaKsDBRes db;
    ASSERT_TRUE(db.SetKsInfo(L"2026010001", 2));
    const std::wstring hostile = L"x'); DROP TABLE ksxx; --";
    ASSERT_TRUE(db.SetKsInfo(hostile, 3));
    // Closes the reader's connection before the check connection below reads the file.
    db.CloseDatabase();

    SQLite::Database check(WorkingDb().string());
    // The count grows by one only, for the new number, so the existing number replaced its row
    // instead of adding one.
    EXPECT_EQ(check.execAndGet("SELECT count(*) FROM ksxx").getInt(), 5);
    SQLite::Statement row(check, "SELECT pass, xm, kscc FROM ksxx WHERE zkzh = '2026010001'");
    ASSERT_TRUE(row.executeStep());
    // The replace writes only the number and the session, so the old pass and xm become NULL.
    EXPECT_TRUE(row.getColumn(0).isNull());
    EXPECT_TRUE(row.getColumn(1).isNull());
    EXPECT_EQ(row.getColumn(2).getInt(), 2);
    SQLite::Statement other(check, "SELECT kscc, typeof(kscc) FROM ksxx WHERE zkzh = ?");
    other.bind(1, WideToAnsi(hostile));
    ASSERT_TRUE(other.executeStep());
    EXPECT_EQ(other.getColumn(0).getInt(), 3);
    // kscc is stored as an integer even though it arrives alongside a text key.
    EXPECT_EQ(other.getColumn(1).getString(), "integer");
}

// Without a usable database every operation fails with its log lines ("*" = the engine's
// text), and the file is neither created nor changed.
TEST_F(DaKsDBResTest, MissingOrCorruptDatabaseFailsEveryOperation)
{
    struct Case
    {
        const char* function;
        std::vector<std::string> messages;
        // Each run checks the operation's own failure sign: false from a bool method, an empty
        // list from a getter, and an unchanged output value where the method has one.
        std::function<bool(CDaKsDBRes&)> run; // true when the operation reported failure
    };
    const std::vector<Case> cases = {
        {"CDaKsDBRes::GetTestPara",
         {"*"},
         [](CDaKsDBRes& db) {
             CDaKsPara p;
             return !db.GetTestPara(p);
         }},
        {"CDaKsDBRes::GetKcXX",
         {"*", "ks write GetKcXX fail"},
         [](CDaKsDBRes& db) {
             KsccList l;
             return !db.GetKcXX(l) && l.empty();
         }},
        {"CDaKsDBRes::GetPdt", {"get ks pdt fail", "*"}, [](CDaKsDBRes& db) { return db.GetPdt(1).empty(); }},
        {"CDaKsDBRes::GetDxt", {"get ks dxt fail", "*"}, [](CDaKsDBRes& db) { return db.GetDxt(1).empty(); }},
        {"CDaKsDBRes::GetTkt", {"get ks tkt fail", "*"}, [](CDaKsDBRes& db) { return db.GetTkt(1).empty(); }},
        {"CDaKsDBRes::GetCzt", {"*"}, [](CDaKsDBRes& db) { return db.GetCzt(1).empty(); }},
        {"CDaKsDBRes::GetAnswer",
         {"*", "ks GetAnswer fail"},
         [](CDaKsDBRes& db) {
             std::wstring da = L"keep";
             return !db.GetAnswer(L"1dx01", da) && da == L"keep";
         }},
        {"CDaKsDBRes::SetAnswer",
         {"*", "ks write answer fail"},
         [](CDaKsDBRes& db) { return !db.SetAnswer(L"1dx01", std::wstring(L"A")); }},
        {"CDaKsDBRes::SetAnswer",
         {"*", "ks write answer fail"},
         [](CDaKsDBRes& db) { return !db.SetAnswer(L"1dx01", std::string("A")); }},
        {"CDaKsDBRes::SetKsInfo",
         {"*", "SetKsInfo fail"},
         [](CDaKsDBRes& db) { return !db.SetKsInfo(L"2026010001", 1); }},
    };
    // 4096 'x' bytes do not form a valid database header, so opening or reading the file fails.
    const std::string garbage(4096, 'x');
    for (bool corrupt : {false, true}) {
        SCOPED_TRACE(corrupt ? "corrupt" : "missing");
        fs::create_directories(WorkingDb().parent_path());
        fs::remove(WorkingDb());
        if (corrupt) {
            std::ofstream(WorkingDb(), std::ios::binary) << garbage;
        }
        m_context->m_strDataDir = DataDir().wstring();
        LogCapture log;
        CDaKsDBRes db;
        // Drops the lines the constructor logged, so each case below counts only its own lines.
        log.Take();
        for (const Case& c : cases) {
            SCOPED_TRACE(c.function);
            EXPECT_TRUE(c.run(db));
            const std::vector<LogLine> lines = log.Take();
            // The order is fixed per operation: most log the engine's text first and then their
            // own message, while GetPdt, GetDxt and GetTkt log their own message first.
            ASSERT_EQ(lines.size(), c.messages.size());
            for (size_t i = 0; i < lines.size(); ++i) {
                EXPECT_EQ(lines[i].level, "ERROR");
                EXPECT_EQ(lines[i].function, c.function);
                if (c.messages[i] == "*") {
                    EXPECT_FALSE(lines[i].message.empty());
                } else {
                    EXPECT_EQ(lines[i].message, c.messages[i]);
                }
            }
        }
        db.CloseDatabase();
        // cases[6] is GetAnswer; after CloseDatabase it must still fail and leave its output
        // unchanged.
        EXPECT_TRUE(cases[6].run(db));
        if (corrupt) {
            std::ifstream in(WorkingDb(), std::ios::binary);
            // The corrupt file keeps its exact bytes, and a missing file is never created.
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), garbage);
        } else {
            EXPECT_FALSE(fs::exists(WorkingDb()));
        }
    }
}

TEST_F(DaKsDBResTest, MissingTableFailsOnlyItsQueries)
{
    // Only sj exists: the open succeeds, a kind query finds no dxt table, GetAnswer needs sj
    // alone, and GetKcXX fails without its own table.
    UseHandMadeData("CREATE TABLE sj (xh INTEGER, fz INTEGER, tmbh TEXT, bzda TEXT, da TEXT, kmbh INTEGER);"
                    "INSERT INTO sj VALUES (1,1,'a','A','B',1);");
    CDaKsDBRes db;
    EXPECT_TRUE(db.IsOpened());
    EXPECT_TRUE(db.GetDxt(1).empty());
    std::wstring da;
    EXPECT_TRUE(db.GetAnswer(L"a", da));
    EXPECT_EQ(da, L"B");
    KsccList sessions;
    EXPECT_FALSE(db.GetKcXX(sessions));
}

// No busy timeout: a write that meets another connection's lock fails at once, and the
// answer is still written once the lock is gone.
TEST_F(DaKsDBResTest, LockedDatabaseFailsWriteAtOnce)
{
    UseSampleData();
    CDaKsDBRes db;
    {
        SQLite::Database other(WorkingDb().string(), SQLite::OPEN_READWRITE);
        // The exclusive lock blocks readers as well as writers, so both GetAnswer and SetAnswer
        // fail below.
        other.exec("BEGIN EXCLUSIVE");
        EXPECT_FALSE(db.SetAnswer(L"1dx01", std::wstring(L"C")));
        std::wstring da;
        EXPECT_FALSE(db.GetAnswer(L"1dx01", da));
        other.exec("ROLLBACK");
    }
    EXPECT_TRUE(db.SetAnswer(L"1dx01", std::wstring(L"C")));
    std::wstring da;
    EXPECT_TRUE(db.GetAnswer(L"1dx01", da));
    EXPECT_EQ(da, L"C");
}

} // namespace
} // namespace tallyro::test
