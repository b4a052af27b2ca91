/*
 * Tests QueryExaminees, QueryDuration and QuerySubjects. Each takes the working database path,
 * fills an out-parameter and returns false with the engine's text in error when the database
 * cannot be read. The sample set checks real values, and Dump before and after shows that
 * injection-like numbers change no row. Hand-made tables check which explan row wins and the order
 * of duplicate numbers. The last test shows that a missing file fails every query and leaves its
 * output as it was.
 */
#include "ExamFixture.h"

#include "examdata/DaKsDBRes.h"
#include "examdata/ExamQueries.h"

namespace tallyro::test {
namespace {

using ExamQueriesTest = DataTreeTest;

TEST_F(ExamQueriesTest, SampleExamineesDurationAndSubjects)
{
    UseSampleData();
    const std::wstring db = WorkingDb().wstring();
    std::string error;

    std::vector<ExamineeRow> rows;
    // The number must match exactly; the sample set has one examinee with it.
    ASSERT_TRUE(QueryExaminees(db, L"2026010002", rows, error));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].pass, L"it's-me");
    EXPECT_EQ(rows[0].xm, L"李娜");
    EXPECT_EQ(rows[0].sfzh, L"110101200802022345");

    // Spaces are part of the number; hostile input finds nothing and changes nothing.
    const std::vector<std::string> before = Dump();
    // A leading space, two quote-injection strings and a 2000-digit number.
    const std::vector<std::wstring> hostile = {L" 2026010002", L"' OR '1'='1",
                                               L"2026010002'; DROP TABLE ksxx; --", std::wstring(2000, L'9')};
    for (const std::wstring& zkzh : hostile) {
        rows.clear();
        EXPECT_TRUE(QueryExaminees(db, zkzh, rows, error));
        EXPECT_TRUE(rows.empty());
    }
    EXPECT_EQ(Dump(), before);

    int32_t minutes = 0;
    ASSERT_TRUE(QueryDuration(db, minutes, error));
    EXPECT_EQ(minutes, 90);

    std::vector<SubjectRow> subjects;
    ASSERT_TRUE(QuerySubjects(db, subjects, error));
    ASSERT_EQ(subjects.size(), 2u);
    EXPECT_EQ(subjects[0].kmbh, 1);
    EXPECT_EQ(subjects[0].subject, L"信息技术");
    EXPECT_EQ(subjects[1].subject, L"通用技术");
}

TEST_F(ExamQueriesTest, DurationLastRowWinsAndNoRowKeepsTheValue)
{
    UseHandMadeData("CREATE TABLE explan (dckssj INTEGER);");
    const std::wstring db = WorkingDb().wstring();
    std::string error;
    // Preset to 33: an explan table with no rows still returns true and leaves the value
    // unchanged.
    int32_t minutes = 33;
    ASSERT_TRUE(QueryDuration(db, minutes, error));
    EXPECT_EQ(minutes, 33);
    {
        SQLite::Database write(WorkingDb().string(), SQLite::OPEN_READWRITE);
        // Two rows; the expected 120 is the later of the two.
        write.exec("INSERT INTO explan VALUES (60), (120)");
    }
    ASSERT_TRUE(QueryDuration(db, minutes, error));
    EXPECT_EQ(minutes, 120);
}

TEST_F(ExamQueriesTest, DuplicateNumbersComeInDatabaseOrder)
{
    UseHandMadeData("CREATE TABLE ksxx (zkzh TEXT, pass TEXT, xm TEXT, sfzh TEXT, kscc INTEGER);"
                    "INSERT INTO ksxx VALUES ('7', 'one', 'A', '1', NULL), ('7', NULL, 'B', '2', NULL);");
    std::vector<ExamineeRow> rows;
    std::string error;
    ASSERT_TRUE(QueryExaminees(WorkingDb().wstring(), L"7", rows, error));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].pass, L"one");
    EXPECT_EQ(rows[1].pass, L"");
    EXPECT_EQ(rows[1].xm, L"B");
}

TEST_F(ExamQueriesTest, MissingDatabaseFailsWithTheEngineText)
{
    // Neither data helper runs here, so the database file does not exist.
    const std::wstring db = WorkingDb().wstring();
    std::string error;
    std::vector<ExamineeRow> rows;
    EXPECT_FALSE(QueryExaminees(db, L"1", rows, error));
    EXPECT_FALSE(error.empty());
    int32_t minutes = 5;
    EXPECT_FALSE(QueryDuration(db, minutes, error));
    // On failure the out-parameters keep their earlier contents: 5 minutes and no subjects.
    EXPECT_EQ(minutes, 5);
    std::vector<SubjectRow> subjects;
    EXPECT_FALSE(QuerySubjects(db, subjects, error));
    EXPECT_TRUE(subjects.empty());
    // Failing queries do not create the file.
    EXPECT_FALSE(fs::exists(WorkingDb()));
}

} // namespace
} // namespace tallyro::test
