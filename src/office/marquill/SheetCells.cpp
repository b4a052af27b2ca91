/*
 * Reads spreadsheet workbooks lazily for Document. LoadWorkbook lists the sheets from the workbook
 * part and its relationships and loads the shared strings once. FindSheet parses a sheet on first
 * use and indexes its rows. GetCell then reads single cells on demand and caches them, while Cells
 * reads a whole sheet once and marks it complete. Values are normalised so that they compare as
 * text: numbers through %.15g, formulas uppercased without spaces or future-function prefixes, and
 * cells of a shared formula rebuilt by shifting the group's first formula.
 */
#include "Document.h"

#include "XmlAccess.h"

#include <cstdio>
#include <cstdlib>

namespace marquill {
namespace {

bool SplitRef(const std::string& ref, std::string& column, long& row)
{
    size_t i = 0;
    column.clear();
    // Letters are uppercased into column and must number 1 to 3, followed by a positive row:
    // "aa12" gives "AA" and 12, while "A" and "A0" fail.
    while (i < ref.size() && std::isalpha(static_cast<unsigned char>(ref[i]))) {
        column += static_cast<char>(std::toupper(static_cast<unsigned char>(ref[i++])));
    }
    if (column.empty() || column.size() > 3 || i == ref.size()) {
        return false;
    }
    char* end = nullptr;
    row = std::strtol(ref.c_str() + i, &end, 10);
    return *end == 0 && row > 0;
}

std::string ColumnName(long index) // 1-based
{
    std::string name;
    // Bijective base 26 from 1: 28 gives 'B' from (28-1)%26 = 1, then 27/26 = 1 gives 'A', so
    // "AB". Zero or less gives "".
    while (index > 0) {
        name.insert(name.begin(), static_cast<char>('A' + (index - 1) % 26));
        index = (index - 1) / 26;
    }
    return name;
}

long ColumnIndex(const std::string& column)
{
    long index = 0;
    for (char c : column) {
        // Expects uppercase A-Z: "AB" gives 1*26 + 2 = 28.
        index = index * 26 + (c - 'A' + 1);
    }
    return index;
}

std::string InlineText(const xmlNode* n) // <si> or <is>: plain or rich text, phonetic runs left out
{
    std::string text;
    for (xmlNode* c = n ? n->children : nullptr; c; c = c->next) {
        // Only <t> children and the <t> of each <r> are read, which leaves phonetic runs out.
        if (Is(c, kX, "t")) {
            text += Content(c);
        } else if (Is(c, kX, "r")) {
            text += Content(Child(c, kX, "t"));
        }
    }
    return text;
}

} // namespace

std::string NormaliseNumber(const std::string& text)
{
    if (text.empty()) {
        return text;
    }
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    // Text with leading whitespace or anything after the number is returned unchanged, so only
    // whole numbers are rewritten: "1.50" becomes "1.5" and "1e3" becomes "1000".
    if (*end || std::isspace(static_cast<unsigned char>(text[0]))) {
        return text;
    }
    char buf[40];
    // Writes -0 as "0", and 15 significant digits keep exact decimals while hiding binary noise in
    // the last digit.
    std::snprintf(buf, sizeof buf, "%.15g", v == 0 ? 0.0 : v);
    return buf;
}

// Moves each relative reference by the given columns and rows and keeps $-anchored parts. "A1+$B2"
// moved by 1 column and 2 rows gives "B3+$B4".
std::string ShiftReferences(const std::string& formula, long columns, long rows)
{
    std::string out;
    char quote = 0;
    auto isName = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.'; };
    for (size_t i = 0; i < formula.size();) {
        const char c = formula[i];
        if (quote || c == '"' || c == '\'') {
            // Inside quotes, only the same quote character closes; either quote character can
            // open, and quoted text is copied unchanged.
            quote = quote == c ? 0 : (quote ? quote : c);
            out += formula[i++];
            continue;
        }
        // [$]LETTERS[$]DIGITS, standing alone and not a function name.
        size_t j = i;
        const bool absColumn = formula[j] == '$';
        j += absColumn ? 1 : 0;
        const size_t letters = j;
        // Up to four letters are read so that a run of four can be rejected as a reference.
        while (j < formula.size() && j - letters < 4 &&
               std::isalpha(static_cast<unsigned char>(formula[j]))) {
            ++j;
        }
        const size_t lettersEnd = j;
        const bool absRow = j < formula.size() && formula[j] == '$';
        j += absRow ? 1 : 0;
        const size_t digits = j;
        while (j < formula.size() && std::isdigit(static_cast<unsigned char>(formula[j]))) {
            ++j;
        }
        // A reference must not follow a name character, has 1 to 3 letters and at least one digit,
        // and must not be followed by a name character or '('. So "LOG10(" is left alone as a
        // function name.
        const bool isRef = (i == 0 || !isName(formula[i - 1])) && lettersEnd > letters &&
                           lettersEnd - letters <= 3 && j > digits &&
                           (j == formula.size() || (!isName(formula[j]) && formula[j] != '('));
        if (!isRef) {
            out += formula[i++];
            continue;
        }
        long column = 0;
        for (size_t k = letters; k < lettersEnd; ++k) {
            column = column * 26 + (std::toupper(static_cast<unsigned char>(formula[k])) - 'A' + 1);
        }
        long row = std::strtol(formula.c_str() + digits, nullptr, 10);
        column += absColumn ? 0 : columns;
        row += absRow ? 0 : rows;
        // A reference moved off the sheet turns the whole formula into "#REF!".
        if (column < 1 || row < 1) {
            return "#REF!";
        }
        out += (absColumn ? "$" : "") + ColumnName(column) + (absRow ? "$" : "") + std::to_string(row);
        i = j;
    }
    return out;
}

std::string NormaliseFormula(const std::string& formula)
{
    std::string out;
    bool quoted = false;
    // Whitespace outside double quotes is dropped and the rest uppercased. "=_xlfn.STDEV.S(a1:a3)"
    // becomes "STDEV.S(A1:A3)".
    for (size_t i = 0; i < formula.size(); ++i) {
        const char c = formula[i];
        if (c == '"') {
            quoted = !quoted;
            out += c;
        } else if (quoted) {
            out += c;
        } else if (!std::isspace(static_cast<unsigned char>(c))) {
            out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
    }
    if (!out.empty() && out[0] == '=') {
        out.erase(0, 1);
    }
    for (const char* prefix : {"_XLFN.", "_XLWS."}) {
        for (size_t at; (at = out.find(prefix)) != std::string::npos;) {
            // Both prefixes are six characters long.
            out.erase(at, 6);
        }
    }
    return out;
}

bool Document::LoadWorkbook()
{
    // Runs only once; later calls just report whether any sheet was found.
    if (m_workbookTried) {
        return !m_sheets.empty();
    }
    m_workbookTried = true;
    if (m_kind != DocKind::Sheet) {
        return false;
    }
    const auto rels = m_package.Relationships(m_mainPart);
    const xmlNode* sheets = Child(xmlDocGetRootElement(m_package.Xml(m_mainPart)), kX, "sheets");
    for (xmlNode* c = sheets ? sheets->children : nullptr; c; c = c->next) {
        const auto name = Attr(c, nullptr, "name");
        const auto id = Attr(c, kR, "id");
        // Only <sheet> elements with a name and an r:id that resolves to a relationship are kept,
        // in workbook order.
        if (Is(c, kX, "sheet") && name && id && rels.count(*id)) {
            SheetData data;
            data.part = rels.at(*id);
            m_sheets.emplace_back(*name, std::move(data));
        }
    }
    const std::string sst = FindTarget(rels, "sharedStrings.xml");
    if (!sst.empty() && m_package.Has(sst)) {
        if (xmlDoc* doc = m_package.Xml(sst)) {
            // Shared strings are kept in <si> order, which is what the index in a type "s" cell
            // refers to.
            for (xmlNode* si = xmlDocGetRootElement(doc)->children; si; si = si->next) {
                if (Is(si, kX, "si")) {
                    m_sharedStrings.push_back(InlineText(si));
                }
            }
        }
    }
    return !m_sheets.empty();
}

std::vector<std::string> Document::SheetNames()
{
    std::vector<std::string> names;
    if (LoadWorkbook()) {
        for (const auto& s : m_sheets) {
            names.push_back(s.first);
        }
    }
    return names;
}

Document::SheetData* Document::FindSheet(const std::string& sheet)
{
    if (!LoadWorkbook()) {
        return nullptr;
    }
    SheetData* data = nullptr;
    for (auto& s : m_sheets) {
        // An empty name selects the first sheet.
        if (sheet.empty() || s.first == sheet) {
            data = &s.second;
            break;
        }
    }
    // A sheet is parsed at most once. One without <sheetData> stays loaded but not ok, so later
    // calls return null without parsing again.
    if (!data || data->loaded) {
        return data && data->ok ? data : nullptr;
    }
    data->loaded = true;
    xmlDoc* doc = m_package.Xml(data->part);
    const xmlNode* sheetData = doc ? Child(xmlDocGetRootElement(doc), kX, "sheetData") : nullptr;
    if (!sheetData) {
        return nullptr;
    }
    // Only the rows are indexed here; cells are read when asked for.
    long rowNumber = 0;
    for (xmlNode* row = sheetData->children; row; row = row->next) {
        if (Is(row, kX, "row")) {
            const auto r = Attr(row, nullptr, "r");
            // A row without an r attribute takes the number after the previous row.
            rowNumber = r ? std::strtol(r->c_str(), nullptr, 10) : rowNumber + 1;
            data->rows.emplace_back(rowNumber, row);
        }
    }
    data->ok = true;
    return data;
}

namespace {

// Calls `visit(column, <c>)` for the cells of a row (columns 1-based) while it returns true.
template <typename Visit> void ForEachCell(const xmlNode* row, Visit visit)
{
    long column = 0;
    for (xmlNode* c = row->children; c; c = c->next) {
        if (!Is(c, kX, "c")) {
            continue;
        }
        std::string letters;
        long r = 0;
        const auto ref = Attr(c, nullptr, "r");
        // A cell without a usable r takes the column after the previous cell.
        column = ref && SplitRef(*ref, letters, r) ? ColumnIndex(letters) : column + 1;
        if (!visit(column, c)) {
            return;
        }
    }
}

} // namespace

Cell Document::ReadCell(SheetData& data, const xmlNode* c, long column, long row)
{
    Cell cell;
    // A missing t attribute means a number. A shared-string index out of range gives "", a boolean
    // gives "TRUE" or "FALSE", and other types keep their raw text.
    const std::string type = Attr(c, nullptr, "t").value_or("n");
    const std::string raw = Content(Child(c, kX, "v"));
    if (type == "s") {
        const long index = std::strtol(raw.c_str(), nullptr, 10);
        cell.value = index >= 0 && static_cast<size_t>(index) < m_sharedStrings.size()
                         ? m_sharedStrings[static_cast<size_t>(index)]
                         : "";
    } else if (type == "inlineStr") {
        cell.value = InlineText(Child(c, kX, "is"));
    } else if (type == "b") {
        cell.value = raw == "1" ? "TRUE" : "FALSE";
    } else if (type == "n") {
        cell.value = NormaliseNumber(raw);
    } else {
        cell.value = raw;
    }
    if (const xmlNode* f = Child(c, kX, "f")) {
        std::string text = Content(f);
        const auto si = Attr(f, nullptr, "si");
        // Only a shared formula with no text of its own is rebuilt from its group.
        if (text.empty() && si && Attr(f, nullptr, "t").value_or("") == "shared") {
            text = SharedFormula(data, *si, column, row);
        }
        cell.formula = NormaliseFormula(text);
    }
    // A cell with no style attribute uses style 0.
    cell.style = static_cast<int>(std::strtol(Attr(c, nullptr, "s").value_or("0").c_str(), nullptr, 10));
    return cell;
}

// A cell of a shared formula holds only its group number; the group's first cell holds the
// formula as written for itself (how one program writes a filled-down column).
std::string Document::SharedFormula(SheetData& data, const std::string& si, long column, long row)
{
    // The first request scans every row of the sheet once for formulas that carry text and an si.
    // emplace keeps the first one per group, along with its column and row.
    if (!data.sharedRead) {
        data.sharedRead = true;
        for (const auto& [number, r] : data.rows) {
            const long rowNumber = number;
            ForEachCell(r, [&](long col, const xmlNode* c) {
                const xmlNode* f = Child(c, kX, "f");
                const auto id = Attr(f, nullptr, "si");
                if (f && id && Attr(f, nullptr, "t").value_or("") == "shared" && !Content(f).empty()) {
                    data.shared.emplace(*id, std::make_pair(Content(f), std::make_pair(col, rowNumber)));
                }
                return true;
            });
        }
    }
    auto it = data.shared.find(si);
    if (it == data.shared.end()) {
        return "";
    }
    // Shifts by the distance from the group's first cell: "A2*2" written in B2 becomes "A5*2" for
    // B5.
    return ShiftReferences(it->second.first, column - it->second.second.first,
                           row - it->second.second.second);
}

std::optional<Cell> Document::GetCell(const std::string& sheet, const std::string& ref)
{
    SheetData* data = FindSheet(sheet);
    if (!data) {
        return std::nullopt;
    }
    auto cached = data->cells.find(ref);
    // Earlier lookups are cached, including cells that were not found, and a complete sheet
    // answers every ref from the map.
    if (cached != data->cells.end() || data->complete) {
        return cached == data->cells.end() ? Cell{} : cached->second;
    }
    std::string letters;
    long rowNumber = 0;
    // A malformed ref gives an empty Cell and is not cached.
    if (!SplitRef(ref, letters, rowNumber)) {
        return Cell{};
    }
    const long wanted = ColumnIndex(letters);
    Cell cell;
    for (const auto& [number, row] : data->rows) {
        if (number == rowNumber) {
            ForEachCell(row, [&](long column, const xmlNode* c) {
                if (column == wanted) {
                    cell = ReadCell(*data, c, column, rowNumber);
                }
                // Stops once the wanted column is reached or passed, which relies on the cells of
                // a row being in column order.
                return column < wanted;
            });
        }
    }
    data->cells[ref] = cell;
    return cell;
}

const std::map<std::string, Cell>* Document::Cells(const std::string& sheet)
{
    SheetData* data = FindSheet(sheet);
    if (!data) {
        return nullptr;
    }
    if (!data->complete) {
        // The map is rebuilt from scratch under canonical keys such as "AB12", replacing cells
        // cached earlier by GetCell.
        data->cells.clear();
        for (const auto& [number, row] : data->rows) {
            const long rowNumber = number;
            ForEachCell(row, [&](long column, const xmlNode* c) {
                data->cells[ColumnName(column) + std::to_string(rowNumber)] =
                    ReadCell(*data, c, column, rowNumber);
                return true;
            });
        }
        data->complete = true;
    }
    return &data->cells;
}

std::optional<CharFormat> Document::CellFormat(int style)
{
    // A workbook with no styles part gives a default format, so every cell reads as not bold, not
    // italic and with empty size, font and color.
    const std::string part = FindTarget(m_package.Relationships(m_mainPart), "styles.xml");
    xmlDoc* doc = part.empty() || !m_package.Has(part) ? nullptr : m_package.Xml(part);
    if (!doc) {
        return CharFormat{};
    }
    const xmlNode* root = xmlDocGetRootElement(doc);
    // Returns the index-th element with that name, counting from 0; a negative index never matches
    // and returns null.
    auto nth = [](const xmlNode* list, const char* name, long index) -> const xmlNode* {
        for (xmlNode* c = list ? list->children : nullptr; c; c = c->next) {
            if (Is(c, kX, name) && index-- == 0) {
                return c;
            }
        }
        return nullptr;
    };
    const xmlNode* xf = nth(Child(root, kX, "cellXfs"), "xf", style);
    const long fontId = std::strtol(Attr(xf, nullptr, "fontId").value_or("0").c_str(), nullptr, 10);
    const xmlNode* font = nth(Child(root, kX, "fonts"), "font", fontId);
    CharFormat f;
    if (const xmlNode* b = Child(font, kX, "b")) {
        // A <b/> without val means bold; a false-like val turns it off.
        f.bold = !IsFalse(Attr(b, nullptr, "val").value_or("1"));
    }
    if (const xmlNode* i = Child(font, kX, "i")) {
        f.italic = !IsFalse(Attr(i, nullptr, "val").value_or("1"));
    }
    f.size = NormaliseNumber(Attr(Child(font, kX, "sz"), nullptr, "val").value_or(""));
    f.font = Attr(Child(font, kX, "name"), nullptr, "val").value_or("");
    const std::string rgb = Upper(Attr(Child(font, kX, "color"), nullptr, "rgb").value_or(""));
    // An 8-character ARGB value drops its alpha, so "FFFF0000" becomes "FF0000".
    f.color = rgb.size() == 8 ? rgb.substr(2) : rgb; // ARGB
    return f;
}

} // namespace marquill
