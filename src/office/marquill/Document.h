// What a reader sees in an OOXML document, independent of how the writing program serialised
// it: paragraphs as runs merged by formatting with styles and defaults applied, spreadsheet
// cells with shared strings resolved, slides in presentation order, the page orientation.
#pragma once

#include "Package.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace marquill {

enum class DocKind
{
    Unknown,
    Text,
    Sheet,
    Slides
};

struct CharFormat
{
    bool bold = false;
    bool italic = false;
    std::string size;  // points, "10.5"; empty: inherited from outside the document's text
    std::string font;  // font of the script of the text
    std::string color; // RRGGBB; empty: automatic
    bool operator==(const CharFormat& o) const
    {
        return bold == o.bold && italic == o.italic && size == o.size && font == o.font && color == o.color;
    }
};

struct Run
{
    std::string text;
    CharFormat format;
};

struct Paragraph
{
    std::vector<Run> runs; // neighbours differ in format
    std::string align;     // left, center, right, justify
    std::string Text() const;
};

struct SlideText
{
    std::vector<Paragraph> paragraphs;   // all shapes in tree order
    size_t titleBegin = 0, titleEnd = 0; // the title's paragraphs; empty range: no title
};

struct Cell
{
    std::string value;   // shown value: text, or a number in shortest form
    std::string formula; // as written, without '='
    int style = 0;
};

class WordStyles;

class Document
{
public:
    explicit Document(const std::string& path);
    ~Document();

    bool IsOpen() const { return m_package.IsOpen() && m_kind != DocKind::Unknown; }
    std::string Error() const;
    DocKind Kind() const { return m_kind; }
    Package& Parts() { return m_package; }

    // Text documents: the number of body paragraphs (nothing when unreadable) and paragraph
    // `index` (0-based), built on first use.
    std::optional<size_t> BodySize();
    const Paragraph* BodyParagraph(size_t index);
    // Presentations: slide n (1-based) in presentation order; null when absent.
    const SlideText* Slide(int n);
    int SlideCount();
    // Spreadsheets: sheet names in workbook order; a cell ("" sheet: the first); the font of a style.
    std::vector<std::string> SheetNames();
    std::optional<Cell> GetCell(const std::string& sheet, const std::string& ref);
    std::optional<CharFormat> CellFormat(int style);
    // Every cell of a sheet, for listing.
    const std::map<std::string, Cell>* Cells(const std::string& sheet);
    // "portrait" or "landscape"; spreadsheets read the named (or first) sheet.
    std::optional<std::string> Orientation(const std::string& sheet);

private:
    struct SheetData
    {
        bool loaded = false;
        bool ok = false;
        bool complete = false;                       // every cell is in `cells`
        std::vector<std::pair<long, xmlNode*>> rows; // row number, <row>
        std::map<std::string, Cell> cells;           // the cells read so far
        bool sharedRead = false;
        std::map<std::string, std::pair<std::string, std::pair<long, long>>>
            shared; // si: formula, column, row
        std::string part;
    };
    bool LoadBody();
    bool LoadSlides();
    bool LoadWorkbook();
    SheetData* FindSheet(const std::string& sheet);
    Cell ReadCell(SheetData& data, const xmlNode* c, long column, long row);
    std::string SharedFormula(SheetData& data, const std::string& si, long column, long row);

    Package m_package;
    DocKind m_kind = DocKind::Unknown;
    std::string m_mainPart;
    std::optional<std::vector<xmlNode*>> m_body;
    std::map<size_t, Paragraph> m_paragraphs;
    std::unique_ptr<WordStyles> m_styles;
    bool m_bodyTried = false;
    std::vector<std::string> m_slideParts;
    std::map<int, SlideText> m_slides;
    bool m_slidesTried = false;
    bool m_workbookTried = false;
    std::vector<std::pair<std::string, SheetData>> m_sheets; // name, data
    std::vector<std::string> m_sharedStrings;
};

// A number as text in its shortest exact-enough form ("341", "0.5"); other text unchanged.
std::string NormaliseNumber(const std::string& text);
// A formula written for one cell as it reads in a cell `columns` and `rows` away: relative
// references move, absolute ones ($A$1) stay.
std::string ShiftReferences(const std::string& formula, long columns, long rows);
// A formula as compared: no leading '=', no spaces outside string literals, names upper case,
// the "_xlfn." prefix of newer functions dropped.
std::string NormaliseFormula(const std::string& formula);

} // namespace marquill
