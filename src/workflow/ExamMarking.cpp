/*
 * Marks objective answers and computes the countdown value; each function reads only the record or
 * the times it is given.
 */
#include "workflow/ExamMarking.h"

#include "core/TextSplit.h"

#include <algorithm>

namespace tallyro {

std::vector<std::wstring> SplitAnswer(const std::wstring& answer)
{
    return SplitText(answer, L';');
}

bool IsAnswered(const QuestionRecord& record)
{
    // For example " ; " holds only spaces and separators, so it counts as unanswered.
    return record.da.find_first_not_of(L" ;") != std::wstring::npos;
}

int32_t MarkChoice(const QuestionRecord& record)
{
    return !record.da.empty() && record.da == record.bzda ? record.fz : 0;
}

int32_t MarkFillIn(const QuestionRecord& record)
{
    if (record.da.empty()) {
        return 0;
    }
    if (record.da == record.bzda) {
        return record.fz;
    }
    const std::vector<std::wstring> given = SplitAnswer(record.da);
    const std::vector<std::wstring> standard = SplitAnswer(record.bzda);
    // Integer division drops the remainder: fz 10 over three pieces with two equal gives 2 × 3 =
    // 6, and only an exact match earns 10. When either side splits into no pieces, the loop does
    // not run.
    const size_t m = std::min(given.size(), standard.size());
    int32_t score = 0;
    for (size_t k = 0; k < m; ++k) {
        if (given[k] == standard[k]) {
            score += record.fz / static_cast<int32_t>(m);
        }
    }
    return score;
}

int64_t SecondsLeft(int64_t deadlineMs, int64_t nowMs, int32_t durationMinutes)
{
    const int64_t leftMs = deadlineMs - nowMs;
    if (leftMs <= 0) {
        return 0;
    }
    // 1500 ms left rounds up to 2 s; a fresh 60-minute deadline gives 3600, capped to 3599.
    const int64_t seconds = (leftMs + 999) / 1000;
    return std::min<int64_t>(seconds, int64_t{durationMinutes} * 60 - 1);
}

} // namespace tallyro
