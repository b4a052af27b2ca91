// Grades one request: opens the standard and the answer document once and compares every
// knowledge point. Shared by the library's exports and the authors' console tool.
#pragma once

#include "Points.h"

#include <string>
#include <vector>

namespace marquill {

class Grader
{
public:
    Grader(const std::string& standardPath, const std::string& answerPath);
    PointOutcome Compare(const std::string& piece) { return ComparePoint(m_standard, m_answer, piece); }

private:
    Document m_standard;
    Document m_answer;
};

} // namespace marquill
