/*
 * Checks how operation questions are graded: how per-point results round into marks, how
 * knowledge-point lists split at commas, a full run through the grading library on real documents,
 * and the unavailable result when that library cannot be loaded. The GradingTest fixture's Grade
 * runs the grading over a question list and returns a grading code. It writes each question's
 * score and fills the fixture's `obtained` total and its `progress` list of (question, point)
 * pairs, which the tests read afterwards. SetZipLibraryDir changes where the next Grade looks for
 * the library.
 */
#include "OfficeFixture.h"

#include <algorithm>
#include <fstream>

namespace tallyro::test {
namespace {

TEST(QuestionMarksTest, SinglePrecisionRoundingHalvesUp)
{
    struct Case
    {
        int32_t fz;
        std::vector<float> results;
        int32_t marks;
    };
    std::vector<float> oneOfTwenty(20, 0.0f);
    oneOfTwenty[7] = 1.0f;
    // The marks are fz times the share of points met. For 3 of 4 points at 10 marks, 7.5 rounds to
    // 8. A result below 1 counts as unmet: 0.99 leaves 2 of 3 points, 6.67, which rounds to 7. An
    // empty list gives 0.
    const Case cases[] = {
        {10, {1, 1, 0, 1}, 8},  // 7.5
        {10, {0, 0, 1, 0}, 3},  // 2.5
        {10, oneOfTwenty, 0},   // 0.5
        {10, {1, 1, 1}, 10},    // 3.333... three times
        {10, {1, 0, 0}, 3},     // 3.33
        {10, {0.99f, 1, 1}, 7}, // results are truncated
        {5, {1, 1, 1, 1, 1}, 5}, {10, {}, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(QuestionMarks(c.fz, c.results.data(), static_cast<int32_t>(c.results.size())), c.marks)
            << c.fz << " marks, " << c.results.size() << " points";
    }
}

TEST(KnowledgePointsTest, SplitAtCommasKeepingEmptyPieces)
{
    // Empty text gives no pieces, while a trailing comma gives a trailing empty piece.
    EXPECT_EQ(SplitKnowledgePoints(L""), std::vector<std::wstring>{});
    EXPECT_EQ(SplitKnowledgePoints(L"bold:p1"), std::vector<std::wstring>{L"bold:p1"});
    EXPECT_EQ(SplitKnowledgePoints(L"a,,b,"), (std::vector<std::wstring>{L"a", L"", L"b", L""}));
    // Indexes are 0-based in the call and 1-based in the text: (0, 2) names question 1, point 3.
    EXPECT_EQ(GradingProgressText(0, 2), L"正在比对第1道操作题第3个知识点...");
}

// The marks table on real documents: the starting document graded against its standard on
// points of which some are unchanged by the task.
TEST_F(GradingTest, MarksFollowTheShareOfPointsMet)
{
    // The answer is a copy of the starting document, so points the task leaves unchanged are met
    // and the others are not.
    fs::copy_file(Doc("1cz01_orig.docx"), Working("answer.docx"));
    std::wstring twenty = L"text:p1";
    for (int i = 0; i < 19; ++i) {
        twenty += L",bold:p1";
    }
    CztList questions = {
        Operation(L"1cz01_stand.docx", L"answer.docx", L"text:p1,text:p2,align:p2,bold:p1"), // 3 of 4
        Operation(L"1cz01_stand.docx", L"answer.docx", L"text:p1,bold:p1,size:p1,align:p1"), // 1 of 4
        Operation(L"1cz01_stand.docx", L"answer.docx", twenty),                              // 1 of 20
        Operation(L"1cz01_stand.docx", L"answer.docx", L""),                                 // no points
    };
    // The scores repeat the rounding cases above: 3/4, 1/4 and 1/20 of 10 give 8, 3 and 0, a total
    // of 11.
    ASSERT_EQ(Grade(questions), kGradingDone);
    EXPECT_EQ(questions[0].score, 8);
    EXPECT_EQ(questions[1].score, 3);
    EXPECT_EQ(questions[2].score, 0);
    EXPECT_EQ(questions[3].score, 0);
    EXPECT_EQ(obtained, 11);
    // One progress call per point, in order, with the question being compared.
    ASSERT_EQ(progress.size(), 28u);
    EXPECT_EQ(progress.front(), std::make_pair(0, 0));
    EXPECT_EQ(progress[4], std::make_pair(1, 0));
    EXPECT_EQ(progress.back(), std::make_pair(2, 19));
}

TEST_F(GradingTest, PaperWithoutOperationQuestionsStillRunsTheLibrary)
{
    // An empty list still runs the grading, returns done and leaves the total at zero with no
    // progress.
    CztList none;
    EXPECT_EQ(Grade(none), kGradingDone);
    EXPECT_EQ(obtained, 0);
    EXPECT_TRUE(progress.empty());
}

TEST_F(GradingTest, MissingOrBrokenLibraryMeansUnavailable)
{
    LogCapture log;
    CztList questions = {Operation(L"1cz01_stand.docx", L"1cz01.docx", L"text:p1")};
    // The library folder is first empty, then holds a file that is no shared object. Both runs are
    // unavailable and each logs the error once. The score stays 0.
    const fs::path empty = m_dir.path() / "nolib";
    fs::create_directories(empty);
    SetZipLibraryDir(empty.string());
    EXPECT_EQ(Grade(questions), kGradingUnavailable);
    std::ofstream(empty / "libmarquill.so") << "not a shared object";
    EXPECT_EQ(Grade(questions), kGradingUnavailable);
    EXPECT_EQ(questions[0].score, 0);
    EXPECT_TRUE(progress.empty());
    const auto lines = log.Take();
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                         LogLine{"ERROR", "grading library unavailable", "tallyro::RunGrading"}),
              2);
}

} // namespace
} // namespace tallyro::test
