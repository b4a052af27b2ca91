// Grading of the operation questions at hand-in, through the grading library libmarquill.so
// loaded by name from the plugins' folder (ZipLibraryDir: the program's own).
//
// The exam dialog's grading thread calls RunGrading once and posts UM_GRADINGDONE with the
// code it returns. RunGrading builds one request per operation question (in list order) with
// the paths under the data directory, drives the library, and writes each question's `score`
// and adds it to `obtained` as each question finishes. `progress` is called on the grading
// thread before each knowledge point (0-based question and point indexes); the dialog posts
// GradingProgressText of them to its UI thread for "text_wait".
#pragma once

#include "examdata/QuestionRecord.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tallyro {

constexpr int kGradingDone = 0;        // wParam of UM_GRADINGDONE: the library ran
constexpr int kGradingUnavailable = 2; // the library is missing, broken or not ready

using GradingProgress = std::function<void(int question, int point)>;

int RunGrading(CztList& questions, const std::wstring& dataDir, int32_t& obtained,
               const GradingProgress& progress = GradingProgress());

// "正在比对第%d道操作题第%d个知识点..." with the 0-based indexes counted from 1.
std::wstring GradingProgressText(int question, int point);

// `zsd` split at ",", empty pieces kept; an empty text has no knowledge points.
std::vector<std::wstring> SplitKnowledgePoints(const std::wstring& zsd);

// Marks of a question of `fz` marks from its per-point results, in single precision: fz times
// the share of points met, halves rounded up, 0 below 1 mark; 0 without points.
int32_t QuestionMarks(int32_t fz, const float* results, int32_t count);

} // namespace tallyro
