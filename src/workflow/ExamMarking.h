// Marking of the objective questions at hand-in, and what counts as answered.
#pragma once

#include "examdata/QuestionRecord.h"

#include <string>
#include <vector>

namespace tallyro {

// Pieces of a fill-in answer joined by ";"; empty pieces count.
std::vector<std::wstring> SplitAnswer(const std::wstring& answer);

// An answer is given when `da` holds anything but spaces and separators: passing through a
// fill-in question stores " ; " and that is no answer.
bool IsAnswered(const QuestionRecord& record);

// Single choice and true/false: fz for the standard answer, else 0. An unanswered question
// never scores, even when its standard answer is empty.
int32_t MarkChoice(const QuestionRecord& record);
// Fill-in: fz for the standard answer, else fz / m for each equal piece of the first m
// (the smaller piece count); unanswered scores 0.
int32_t MarkFillIn(const QuestionRecord& record);

// Whole seconds left before `deadlineMs` at `nowMs` for display, rounded up and at most
// duration x 60 - 1, so the first tick shows (duration - 1) minutes 59 seconds; 0 once due.
int64_t SecondsLeft(int64_t deadlineMs, int64_t nowMs, int32_t durationMinutes);

} // namespace tallyro
