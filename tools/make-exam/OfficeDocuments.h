// Small but complete OOXML documents for the operation questions: a text document (.docx),
// a spreadsheet (.xlsx) and a presentation (.pptx), each described by plain data so that the
// starting and the standard document of a question differ only where the task says.
// Texts are UTF-8.
#pragma once

#include <string>
#include <vector>

namespace tallyro {

// Character formatting of a run; empty or 0 means "as the defaults say".
struct RunFormat
{
    bool bold = false;
    bool italic = false;
    int halfPoints = 0; // font size in half points
    std::string font;   // for Latin and East Asian text alike
    std::string color;  // RRGGBB
};

struct DocRun
{
    std::string text;
    RunFormat format;
};

struct DocParagraph
{
    std::vector<DocRun> runs;
    std::string align; // w:jc value ("center", "right", "both"); empty: left
};

struct TextDocument
{
    std::vector<DocParagraph> paragraphs;
    bool landscape = false;
};

struct SheetCell
{
    std::string ref;     // "B6"
    std::string text;    // a text cell (shared string), or the cached value of a formula
    double number = 0;   // a number cell when text is empty
    std::string formula; // without the leading '='
    bool bold = false;
};

struct Spreadsheet
{
    std::string sheetName;
    std::vector<SheetCell> cells; // row by row, left to right
};

struct SlideParagraph
{
    std::string text;
    bool bold = false;
    std::string align; // a:pPr/@algn ("ctr", "r"); empty: left
};

struct Slide
{
    SlideParagraph title;
    std::vector<SlideParagraph> body;
};

struct Presentation
{
    std::vector<Slide> slides;
};

// One operation document: exactly one of the three is used, chosen by the file name's extension.
struct OfficeDocument
{
    TextDocument text;
    Spreadsheet sheet;
    Presentation slides;
};

// Writes `document` as .docx, .xlsx or .pptx, as the extension of `path` says.
bool WriteOfficeDocument(const std::string& path, const OfficeDocument& document, std::string& error);

} // namespace tallyro
