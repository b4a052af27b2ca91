/*
 * Checks the exam marking helpers: answer splitting on ';', whether an answer counts as given,
 * choice and fill-in marks, and the countdown to the deadline. A `Question` helper builds each
 * record, and every mark test passes the same record to both markers so their results can be
 * compared side by side.
 */
#include "workflow/ExamMarking.h"

#include <gtest/gtest.h>

using namespace tallyro;

namespace {

// Sets only the three fields the markers read; `fz` is what a full match scores.
QuestionRecord Question(int32_t fz, const wchar_t* bzda, const wchar_t* da)
{
    QuestionRecord record;
    record.fz = fz;
    record.bzda = bzda;
    record.da = da;
    return record;
}

} // namespace

TEST(ExamMarking, SplitKeepsEmptyPieces)
{
    // Even an empty answer yields one (empty) piece, so a split result is never empty.
    EXPECT_EQ(SplitAnswer(L""), std::vector<std::wstring>({L""}));
    EXPECT_EQ(SplitAnswer(L"a;;b"), std::vector<std::wstring>({L"a", L"", L"b"}));
    EXPECT_EQ(SplitAnswer(L" ; "), std::vector<std::wstring>({L" ", L" "}));
}

TEST(ExamMarking, AnsweredMeansMoreThanSpacesAndSeparators)
{
    const struct
    {
        const wchar_t* da;
        bool answered;
    } cases[] = {{L"", false}, {L" ", false},  {L" ; ; ", false},    {L";;", false},
                 {L"A", true}, {L" ;x", true}, {L"1cz01.docx", true}};
    for (const auto& c : cases) {
        // The standard answer is empty here, so only `da` decides the result.
        EXPECT_EQ(IsAnswered(Question(2, L"", c.da)), c.answered) << c.da;
    }
}

TEST(ExamMarking, ChoiceAndFillIn)
{
    const struct
    {
        int32_t fz;
        const wchar_t* bzda;
        const wchar_t* da;
        int32_t choice;
        int32_t fillIn;
    } cases[] = {
        {5, L"a;b", L"a;b", 5, 5},
        {5, L"a;b", L"a;c", 0, 2},   // one of two pieces: 5 / 2
        {6, L"a;b;c", L"a;b", 0, 6}, // m = 2 pieces, both equal: 3 + 3
        {2, L"", L"", 0, 0},         // unanswered never scores, even against an empty standard
        {2, L"A", L"a", 0, 0},       // case-sensitive
        {4, L"x; ", L" ; ", 0, 2},   // a blank standard piece meets a blank answer piece
        {3, L"1;2;3;4;5", L"1;2;3;4;5", 3, 3},
    };
    // Choice gives all or nothing, while fill-in scores per matching piece, truncated: for
    // example, 5 / 2 gives 2.
    for (const auto& c : cases) {
        const QuestionRecord record = Question(c.fz, c.bzda, c.da);
        EXPECT_EQ(MarkChoice(record), c.choice) << c.bzda << " / " << c.da;
        EXPECT_EQ(MarkFillIn(record), c.fillIn) << c.bzda << " / " << c.da;
    }
}

TEST(ExamMarking, SecondsLeftCountsToTheDeadline)
{
    // The deadline is 5,400,000 ms (90 minutes). Every time up to 1001 ms reads 5399 seconds, and
    // 2500 ms reads 5398.
    const int64_t deadline = 90 * 60 * 1000;
    EXPECT_EQ(SecondsLeft(deadline, 0, 90), 90 * 60 - 1); // the first value is 89:59
    EXPECT_EQ(SecondsLeft(deadline, 1000, 90), 90 * 60 - 1);
    EXPECT_EQ(SecondsLeft(deadline, 1001, 90), 90 * 60 - 1);
    EXPECT_EQ(SecondsLeft(deadline, 2500, 90), 90 * 60 - 2);
    EXPECT_EQ(SecondsLeft(deadline, deadline - 1, 90), 1);
    EXPECT_EQ(SecondsLeft(deadline, deadline, 90), 0);
    EXPECT_EQ(SecondsLeft(deadline, deadline + 60000, 90), 0); // late ticks still hand in
}
