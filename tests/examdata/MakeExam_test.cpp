/*
 * Tests of the make-exam tool, driven through the fixture's RunMakeExam, which returns the tool's
 * standard output (empty when the run is refused). The tests cover repeatable output for a given
 * date, the layout of the data tree and its zip package, unpacking the package into a working
 * tree, rejection of bad arguments, the shape of the generated papers, and sessions placed around
 * the moment of the run. ReadAll and Files turn an output folder into a map from relative path to
 * bytes, so that whole trees compare with a single EXPECT_EQ. Before a test constructs CDaKsDBRes,
 * it points the context at the data directory and copies the info/st tree into info/dj.
 */
#include "ExamFixture.h"

#include "core/Encoding.h"
#include "core/FileTree.h"
#include "core/SysTime.h"
#include "examdata/DaKsDBRes.h"
#include "examdata/DaKsPara.h"
#include "transfer/ZipBridge.h"

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

namespace tallyro::test {
namespace {

// Reads in binary mode so that the bytes compare exactly, with no newline translation.
std::string ReadAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream data;
    data << in.rdbuf();
    return data.str();
}

// Only regular files are collected, so empty folders do not affect the comparison. Keys are
// relative to root, so trees generated in different folders can still compare equal.
std::map<std::string, std::string> Files(const fs::path& root)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_regular_file()) {
            files[fs::relative(entry.path(), root).string()] = ReadAll(entry.path());
        }
    }
    return files;
}

// Same date, separate folders: identical standard output and identical files. A rerun into an
// existing folder rewrites the same bytes. A different date changes the package.
TEST(MakeExamTest, SameDateSameBytes)
{
    TempDir dir;
    const std::string out = RunMakeExam(dir.path() / "a", "2026-01-31");
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(RunMakeExam(dir.path() / "b", "2026-01-31"), out);
    const auto a = Files(dir.path() / "a");
    EXPECT_EQ(Files(dir.path() / "b"), a);
    // Running again into the same folder rewrites the same bytes.
    ASSERT_FALSE(RunMakeExam(dir.path() / "a", "2026-01-31").empty());
    EXPECT_EQ(Files(dir.path() / "a"), a);

    ASSERT_FALSE(RunMakeExam(dir.path() / "c", "2026-02-01").empty());
    // Only the package is compared for the second date, which checks that the date reaches
    // jsdata.zip.
    EXPECT_NE(Files(dir.path() / "c").at("jsdata.zip"), a.at("jsdata.zip"));
}

TEST(MakeExamTest, WritesTheDataTreeAndThePackage)
{
    TempDir dir;
    const std::string out = RunMakeExam(dir.path(), "2026-12-31");
    // One line per examinee: number, password, name; one password holds a quote.
    std::istringstream lines(out);
    std::string line;
    int examinees = 0;
    bool quoted = false;
    while (std::getline(lines, line)) {
        ++examinees;
        EXPECT_EQ(std::count(line.begin(), line.end(), '\t'), 2) << line;
        quoted = quoted || line.find('\'') != std::string::npos;
    }
    EXPECT_GE(examinees, 3);
    EXPECT_TRUE(quoted);

    const fs::path info = dir.path() / "info";
    const std::string rtf = ReadAll(info / "other" / "ksxz.rtf");
    // rfind with a start position of 0 acts as a starts-with test.
    EXPECT_EQ(rtf.rfind("{\\rtf1\\ansi\\ansicpg936", 0), 0u);
    EXPECT_NE(rtf.find("\\'bf\\'bc\\'c9\\'fa"), std::string::npos); // 考生 in GBK
    const std::pair<const char*, const char*> documents[] = {
        {"st/1cz01.docx", "word/document.xml"},         {"dj/1cz01.docx", "word/document.xml"},
        {"doc/1cz01_orig.docx", "word/document.xml"},   {"doc/1cz01_stand.docx", "word/document.xml"},
        {"st/成绩表.xlsx", "xl/worksheets/sheet1.xml"}, {"doc/1cz02_stand.xlsx", "xl/sharedStrings.xml"},
        {"st/1cz03.pptx", "ppt/slides/slide2.xml"},     {"doc/1cz03_orig.pptx", "ppt/presentation.xml"},
        {"st/2cz02.docx", "word/document.xml"}};
    for (const auto& [doc, part] : documents) {
        const std::string data = ReadAll(info / fs::u8path(doc));
        // Each document must begin with the zip local-header signature and contain the name of a
        // part typical of its format. Part names appear as plain text in the zip headers, so a
        // byte search finds them.
        EXPECT_EQ(data.rfind("PK\x03\x04", 0), 0u) << doc;
        EXPECT_NE(data.find(part), std::string::npos) << doc;
    }
    // The operation questions of subject 1 change type between neighbours in paper order.
    {
        SQLite::Database db((info / "st" / "ksdb.db").string());
        // Joins the paper (sj) to the operation questions, in paper order (xh), for subject 1
        // only.
        SQLite::Statement types(db, "SELECT czt.type FROM czt, sj WHERE sj.tmbh = czt.tmbh AND sj.kmbh = 1 "
                                    "ORDER BY sj.xh");
        std::vector<std::string> order;
        while (types.executeStep()) {
            order.push_back(types.getColumn(0).getString());
        }
        EXPECT_EQ(order, (std::vector<std::string>{"1", "2", "34"}));
    }
    EXPECT_TRUE(fs::is_directory(info / "dj"));

    // The package carries the tree with its folders, the working folder empty.
    const std::string zip = ReadAll(dir.path() / "jsdata.zip");
    for (const char* name : {"info/dj/", "info/st/ksdb.db", "info/st/1cz01.docx", "info/doc/2cz02_stand.docx",
                             "info/other/ksxz.rtf"}) {
        EXPECT_NE(zip.find(name), std::string::npos) << name;
    }
    // No entry such as info/dj/ksdb.db may follow the folder entry, so the working folder travels
    // empty.
    EXPECT_EQ(zip.find("info/dj/k"), std::string::npos);

    // Sessions: the whole given day, the day after, the day before, in that row order.
    SQLite::Database db((info / "st" / "ksdb.db").string());
    // The query has no ORDER BY, so the checks below rely on the order in which the rows were
    // stored.
    SQLite::Statement sessions(db, "select kscc,begintime,endtime from kscc;");
    std::vector<std::string> rows;
    while (sessions.executeStep()) {
        rows.push_back(sessions.getColumn(1).getString() + " - " + sessions.getColumn(2).getString());
    }
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0], "2026-12-31 00:00:00 - 2026-12-31 23:59:59");
    // For the following two sessions only the date part is checked: the day after, then the day
    // before.
    EXPECT_EQ(rows[1].substr(0, 10), "2027-01-01");
    EXPECT_EQ(rows[2].substr(0, 10), "2026-12-30");
    // Without a --duration option, dckssj is 90.
    EXPECT_EQ(db.execAndGet("SELECT dckssj FROM explan").getInt(), 90);
    // The admission-ticket number is unique.
    SQLite::Database write((info / "st" / "ksdb.db").string(), SQLite::OPEN_READWRITE);
    // The generated data already holds this admission-ticket number, so a second insert must fail
    // on the uniqueness rule.
    EXPECT_THROW(write.exec("INSERT INTO ksxx (zkzh) VALUES ('2026010001')"), SQLite::Exception);
}

// The package unpacks as the registration does it: extracted into the data directory, the
// pristine tree copied to the working tree, and the exam data read from there.
TEST(MakeExamTest, PackageUnpacksIntoAWorkingDataTree)
{
    TempDir dir;
    ASSERT_FALSE(RunMakeExam(dir.path() / "site", "2026-03-15").empty());
    const fs::path data = dir.path() / "res" / "xsinfo";
    fs::create_directories(data);
    // The zip library directory is set only around the extraction and reset right afterwards.
    SetZipLibraryDir(TALLYRO_BIN_DIR);
    {
        ZipBridge zip;
        ASSERT_TRUE(zip.Extract((dir.path() / "site" / "jsdata.zip").wstring(), data.wstring()));
    }
    SetZipLibraryDir("");
    ASSERT_TRUE(fs::is_directory(data / "info" / "dj"));
    // The package holds info/dj as an empty folder. The pristine st tree is then copied into it;
    // both paths end in kPathSep.
    EXPECT_TRUE(fs::is_empty(data / "info" / "dj"));
    ASSERT_TRUE(
        CopyTree((data / "info" / "st").wstring() + kPathSep, (data / "info" / "dj").wstring() + kPathSep));

    ScopedContext context;
    context->m_strDataDir = data.wstring();
    context->m_nKmbh = 2;
    // Subject 2 is chosen and the parameters are loaded from the unpacked tree, which holds three
    // sessions.
    ASSERT_TRUE(context->m_para.init());
    EXPECT_EQ(context->m_para.GetKsccList()->size(), 3u);
    CDaKsDBRes db;
    ASSERT_TRUE(db.IsOpened());
    const CztList czt = db.GetCzt();
    ASSERT_EQ(czt.size(), 2u);
    // Each operation question of subject 2 must name a working document in dj and an original and
    // a standard document in doc.
    for (const CztRecord& q : czt) {
        EXPECT_TRUE(fs::is_regular_file(data / "info" / "dj" / q.stwj));
        EXPECT_TRUE(fs::is_regular_file(data / "info" / "doc" / q.origdoc));
        EXPECT_TRUE(fs::is_regular_file(data / "info" / "doc" / q.standoc));
    }
    EXPECT_TRUE(fs::is_regular_file(data / "info" / "other" / "ksxz.rtf"));
}

TEST(MakeExamTest, RefusesBadArguments)
{
    TempDir dir;
    // Each date is refused, with empty output: an impossible day, month 13, a two-digit year and a
    // word. No package is written.
    for (const char* date : {"2026-02-30", "2026-13-01", "26-01-01", "today"}) {
        EXPECT_TRUE(RunMakeExam(dir.path() / "x", date).empty()) << date;
    }
    EXPECT_FALSE(fs::exists(dir.path() / "x" / "jsdata.zip"));
    for (const char* options : {"--duration 0", "--duration x", "--duration", "--no-such-option"}) {
        EXPECT_TRUE(RunMakeExam(dir.path() / "x", "2026-01-01", options).empty()) << options;
    }
}

// Subject 1 is a full paper with uniform marks per kind, 100 in all.
TEST(MakeExamTest, FullerPaperOfSubjectOne)
{
    TempDir dir;
    ASSERT_FALSE(RunMakeExam(dir.path(), "2026-03-15").empty());
    SQLite::Database db((dir.path() / "info" / "st" / "ksdb.db").string());
    // substr(tmbh,2,2) takes the kind from the question number, e.g. "1dx01" gives "dx". Kinds are
    // listed in the order of their first question in the paper.
    SQLite::Statement kinds(db, "SELECT substr(tmbh,2,2), count(*), min(fz), max(fz) FROM sj WHERE kmbh=1 "
                                "GROUP BY substr(tmbh,2,2) ORDER BY min(xh)");
    std::vector<std::string> rows;
    while (kinds.executeStep()) {
        rows.push_back(kinds.getColumn(0).getString() + " " + kinds.getColumn(1).getString() + " " +
                       kinds.getColumn(2).getString() + "-" + kinds.getColumn(3).getString());
    }
    EXPECT_EQ(rows, (std::vector<std::string>{"dx 20 2-2", "pd 10 1-1", "tk 6 5-5", "cz 3 10-10"}));
    // 20×2 + 10×1 + 6×5 + 3×10 = 40 + 10 + 30 + 30 = 110.
    EXPECT_EQ(db.execAndGet("SELECT sum(fz) FROM sj WHERE kmbh=1").getInt(), 110);
    EXPECT_EQ(db.execAndGet("SELECT count(*) FROM tjxx").getInt(), 2);
    // Fill-in questions with two and three blanks and Chinese standard answers.
    EXPECT_EQ(
        db.execAndGet("SELECT count(*) FROM tkt JOIN sj USING (tmbh) WHERE kmbh=1 AND input IN ('2','3') "
                      "AND bzda GLOB '*[^ -~]*'")
            .getInt(),
        3);
}

// The edge-case subjects and a short duration, on request.
TEST(MakeExamTest, EdgeCaseSubjectsAndDuration)
{
    TempDir dir;
    const std::string options = "--edge-case-subjects --duration 2";
    ASSERT_FALSE(RunMakeExam(dir.path() / "a", "2026-03-15", options).empty());
    ASSERT_FALSE(RunMakeExam(dir.path() / "b", "2026-03-15", options).empty());
    // The edge-case options are also repeatable: two runs give identical trees.
    EXPECT_EQ(Files(dir.path() / "a"), Files(dir.path() / "b"));

    const fs::path data = dir.path() / "a";
    // Copying st over dj makes the working tree that CDaKsDBRes opens.
    fs::copy(data / "info" / "st", data / "info" / "dj",
             fs::copy_options::overwrite_existing | fs::copy_options::recursive);
    ScopedContext context;
    context->m_strDataDir = data.wstring();
    CDaKsDBRes db;
    ASSERT_TRUE(db.IsOpened());
    SQLite::Database sql((data / "info" / "st" / "ksdb.db").string());
    EXPECT_EQ(sql.execAndGet("SELECT dckssj FROM explan").getInt(), 2);
    EXPECT_EQ(sql.execAndGet("SELECT group_concat(kmbh) FROM tjxx").getString(), "1,2,3,4,5,6");

    struct Shape
    {
        int kmbh;
        size_t dx, pd, tk, cz;
    };
    // Expected question counts per subject and kind (single choice, true/false, fill-in,
    // operation). Subject 6 has none in any kind; subject 5 has only operation questions.
    for (const Shape& s :
         {Shape{3, 25, 22, 22, 0}, Shape{4, 2, 0, 4, 0}, Shape{5, 0, 0, 0, 2}, Shape{6, 0, 0, 0, 0}}) {
        SCOPED_TRACE(s.kmbh);
        EXPECT_EQ(db.GetDxt(s.kmbh).size(), s.dx);
        EXPECT_EQ(db.GetPdt(s.kmbh).size(), s.pd);
        EXPECT_EQ(db.GetTkt(s.kmbh).size(), s.tk);
        EXPECT_EQ(db.GetCzt(s.kmbh).size(), s.cz);
    }
    const TktList tkt = db.GetTkt(4);
    // Subject 4 holds fill-in inputs of "0" and "6" and empty standard answers, both fill-in and
    // single-choice.
    EXPECT_EQ(tkt[0].input, L"0");
    EXPECT_EQ(tkt[1].input, L"6");
    EXPECT_EQ(tkt[2].bzda, L"");
    EXPECT_EQ(db.GetDxt(4)[1].bzda, L"");
    for (const CztRecord& q : db.GetCzt(5)) {
        EXPECT_TRUE(fs::is_regular_file(data / "info" / "dj" / q.stwj));
    }
    // Paper order follows the question numbers within each kind.
    const DxtList long_dx = db.GetDxt(3);
    EXPECT_EQ(long_dx.front().tmbh, L"3dx01");
    EXPECT_EQ(long_dx.back().tmbh, L"3dx25");
}

// Sessions around the moment of the run, for the end screen's wait: one running, one opening
// within the log-in window, one that ended ten minutes ago; the last row is not the last to end.
TEST(MakeExamTest, SessionsAroundNow)
{
    TempDir dir;
    // Runs the binary directly through the shell, paths in single quotes and output discarded,
    // because --sessions-around is passed here rather than a date.
    const std::string command = std::string("'") + TALLYRO_BIN_DIR + "/make-exam' '" + dir.path().string() +
                                "' --sessions-around now > /dev/null";
    // The time is taken before the run, so each offset is the number of seconds from this moment
    // to a session's begin or end. A positive offset lies after the run started.
    const SystemTime before = GetLocalTimeNow();
    ASSERT_EQ(std::system(command.c_str()), 0);
    SQLite::Database db((dir.path() / "info" / "st" / "ksdb.db").string());
    const int loginBefore = db.execAndGet("SELECT xsloginbefore FROM explan").getInt();
    SQLite::Statement q(db, "SELECT kscc, begintime, endtime FROM kscc");
    std::vector<std::pair<int, int>> offsets; // begin and end, seconds from the run
    while (q.executeStep()) {
        SystemTime begin;
        SystemTime end;
        ASSERT_TRUE(ParseDateTime(Utf8ToWide(q.getColumn(1).getString()), begin));
        ASSERT_TRUE(ParseDateTime(Utf8ToWide(q.getColumn(2).getString()), end));
        offsets.emplace_back(DiffSeconds(before, begin), DiffSeconds(before, end));
    }
    ASSERT_EQ(offsets.size(), 3u);
    // xsloginbefore is multiplied by 60 here to compare with the offsets in seconds.
    EXPECT_LT(offsets[0].first, -loginBefore * 60); // running, began before any log-in window
    EXPECT_GT(offsets[0].second, 0);
    EXPECT_GT(offsets[1].first, 0); // opens within the log-in window
    EXPECT_LE(offsets[1].first, loginBefore * 60);
    // A five-second tolerance absorbs the time between this reading and the tool's own clock.
    EXPECT_NEAR(offsets[2].second, -600, 5); // ended ten minutes ago
}

} // namespace
} // namespace tallyro::test
