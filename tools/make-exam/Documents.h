// The examination notice of the sample exam as RTF in the GBK code page.
#pragma once

#include <string>

namespace tallyro {

// The notice (UTF-8, paragraphs separated by '\n') as RTF with \ansicpg936 and GBK escapes.
std::string NoticeRtf(const std::string& noticeUtf8);

} // namespace tallyro
