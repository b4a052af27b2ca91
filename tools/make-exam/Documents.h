// The files of the sample exam besides the database: small Word documents (OOXML) for the
// operation questions and the examination notice as RTF in the GBK code page.
#pragma once

#include "SampleExam.h"

#include <string>

namespace tallyro {

// Writes a minimal but complete .docx: content types, package relationships, main part.
bool WriteDocx(const std::string& path, const SampleDocument& document, std::string& error);

// The notice (UTF-8, paragraphs separated by '\n') as RTF with \ansicpg936 and GBK escapes.
std::string NoticeRtf(const std::string& noticeUtf8);

} // namespace tallyro
