// The knowledge-point language: one piece names one property that an answer document must
// share with the standard document. A piece is PROPERTY or PROPERTY:TARGET, for example
// "bold:p1", "color:\"个人信息\"", "formula:B6", "title:s1", "orientation",
// "xpath:word/document.xml:count(//w:b)". The README lists every property and target.
#pragma once

#include "Document.h"

#include <optional>
#include <string>
#include <vector>

namespace marquill {

// The property's value in `doc`, or nothing with `why` set (bad piece, missing target,
// unreadable document).
std::optional<std::string> EvaluatePoint(Document& doc, const std::string& piece, std::string& why);

struct PointOutcome
{
    std::optional<std::string> standard, answer;
    std::string standardWhy, answerWhy;
    bool met = false; // both values known and equal
};

PointOutcome ComparePoint(Document& standard, Document& answer, const std::string& piece);

// Candidate pieces of a document with their values, as (piece, value).
std::vector<std::pair<std::string, std::string>> ExplainDocument(Document& doc);

} // namespace marquill
