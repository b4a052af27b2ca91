// A small RTF reader for the examination notice: paragraphs of runs with bold, italic,
// underline and font size. Reads \ansicpg (936 decodes \'hh bytes as GBK), \uN with \ucN,
// \par, \line, \tab and the common special characters; skips destinations it does not show
// (font and colour tables, pictures, fields' instructions ...) and every unknown word.
// Malformed or truncated input yields what was read up to the fault. Needs no widgets.
#pragma once

#include <string>
#include <vector>

namespace tallyro {

struct RtfRun
{
    std::wstring text;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    int halfPoints = 24; // \fs: font size in half points
};

struct RtfParagraph
{
    std::vector<RtfRun> runs;
};

struct RtfText
{
    std::vector<RtfParagraph> paragraphs;
    // False when the input did not start with "{\rtf" or ended inside a group.
    bool complete = true;

    std::wstring PlainText() const; // paragraphs joined by '\n'
};

RtfText ParseRtf(const std::string& data);

} // namespace tallyro
