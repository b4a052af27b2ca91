/*
 * Builds a grader by opening the standard and answer documents once.
 */
#include "Grader.h"

namespace marquill {

Grader::Grader(const std::string& standardPath, const std::string& answerPath)
    : m_standard(standardPath), m_answer(answerPath)
{
}

} // namespace marquill
