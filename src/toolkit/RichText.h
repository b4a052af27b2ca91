// Streaming an RTF file into a rich-edit control.
#pragma once

#include "toolkit/RtfReader.h"

#include <string>

class QTextDocument;
class QTextEdit;

namespace tallyro {

// Replaces the document's content with the parsed text; font sizes are multiplied by scale.
void FillDocument(const RtfText& text, QTextDocument& document, double scale = 1.0);
// Opens the file for binary reading and streams it in as RTF; false when it cannot be opened
// (the control is then left as it was).
bool StreamRtfFile(const std::wstring& path, QTextEdit* edit, double scale = 1.0);

} // namespace tallyro
