#include "Document.h"

#include "MqLog.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace marquill {
namespace {

constexpr const char* kW = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
constexpr const char* kA = "http://schemas.openxmlformats.org/drawingml/2006/main";
constexpr const char* kP = "http://schemas.openxmlformats.org/presentationml/2006/main";
constexpr const char* kX = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr const char* kR = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

bool Is(const xmlNode* n, const char* ns, const char* name)
{
    // The short local name first: namespace names are long and mostly equal.
    return n && n->type == XML_ELEMENT_NODE && xmlStrcmp(n->name, BAD_CAST name) == 0 && n->ns &&
           xmlStrcmp(n->ns->href, BAD_CAST ns) == 0;
}

xmlNode* Child(const xmlNode* n, const char* ns, const char* name)
{
    for (xmlNode* c = n ? n->children : nullptr; c; c = c->next) {
        if (Is(c, ns, name)) {
            return c;
        }
    }
    return nullptr;
}

// An attribute in namespace `ns`, or without a namespace when `ns` is null.
std::optional<std::string> Attr(const xmlNode* n, const char* ns, const char* name)
{
    if (!n) {
        return std::nullopt;
    }
    for (const xmlAttr* a = n->properties; a; a = a->next) {
        if (xmlStrcmp(a->name, BAD_CAST name) != 0 ||
            (ns ? !a->ns || xmlStrcmp(a->ns->href, BAD_CAST ns) != 0 : a->ns != nullptr)) {
            continue;
        }
        const xmlNode* text = a->children;
        if (!text) {
            return std::string();
        }
        if (text->type == XML_TEXT_NODE && !text->next) {
            return std::string(reinterpret_cast<const char*>(text->content));
        }
        break;
    }
    xmlChar* v = ns ? xmlGetNsProp(const_cast<xmlNode*>(n), BAD_CAST name, BAD_CAST ns)
                    : xmlGetNoNsProp(const_cast<xmlNode*>(n), BAD_CAST name);
    if (!v) {
        return std::nullopt;
    }
    std::string s(reinterpret_cast<const char*>(v));
    xmlFree(v);
    return s;
}

std::string Content(const xmlNode* n)
{
    if (!n) {
        return "";
    }
    if (n->children && n->children->type == XML_TEXT_NODE && !n->children->next) {
        return reinterpret_cast<const char*>(n->children->content);
    }
    xmlChar* v = xmlNodeGetContent(const_cast<xmlNode*>(n));
    std::string s = v ? reinterpret_cast<const char*>(v) : "";
    xmlFree(v);
    return s;
}

bool IsFalse(const std::string& v)
{
    return v == "0" || v == "false" || v == "off" || v == "none";
}

std::string Upper(std::string s)
{
    for (char& c : s) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return s;
}

// Half points or hundredths of a point to points.
std::string Points(const std::string& value, double divisor)
{
    char* end = nullptr;
    const double v = std::strtod(value.c_str(), &end);
    if (value.empty() || *end) {
        return value;
    }
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", v / divisor);
    return buf;
}

std::string Align(const std::string& v)
{
    if (v == "center" || v == "ctr") {
        return "center";
    }
    if (v == "right" || v == "end" || v == "r") {
        return "right";
    }
    if (v == "both" || v == "just" || v == "distribute" || v == "dist" || v == "justify") {
        return "justify";
    }
    return "left";
}

// Formatting as written at one level; unset fields inherit.
struct RawFormat
{
    std::optional<bool> bold, italic;
    std::optional<std::string> size, latin, eastAsia, color, align;
};

// Splits text at changes between ASCII and other characters, so each piece gets the font of
// its script; the pieces are merged again where the fonts agree.
void AppendText(std::vector<Run>& runs, const std::string& text, const RawFormat& f,
                const std::string& defaultSize)
{
    size_t i = 0;
    while (i < text.size()) {
        const bool ascii = static_cast<unsigned char>(text[i]) < 0x80;
        size_t j = i;
        while (j < text.size() && (static_cast<unsigned char>(text[j]) < 0x80) == ascii) {
            ++j;
        }
        Run run;
        run.text = text.substr(i, j - i);
        run.format.bold = f.bold.value_or(false);
        run.format.italic = f.italic.value_or(false);
        run.format.size = f.size.value_or(defaultSize);
        run.format.font =
            ascii ? f.latin.value_or(f.eastAsia.value_or("")) : f.eastAsia.value_or(f.latin.value_or(""));
        run.format.color = f.color.value_or("");
        if (!runs.empty() && runs.back().format == run.format) {
            runs.back().text += run.text;
        } else {
            runs.push_back(std::move(run));
        }
        i = j;
    }
}

} // namespace

// --- text documents ---

class WordStyles
{
public:
    explicit WordStyles(xmlDoc* styles)
    {
        xmlNode* root = styles ? xmlDocGetRootElement(styles) : nullptr;
        if (!root) {
            return;
        }
        if (xmlNode* defaults = Child(root, kW, "docDefaults")) {
            ApplyRun(Child(Child(defaults, kW, "rPrDefault"), kW, "rPr"), m_defaults);
            ApplyParagraph(Child(Child(defaults, kW, "pPrDefault"), kW, "pPr"), m_defaults);
        }
        for (xmlNode* s = root->children; s; s = s->next) {
            if (!Is(s, kW, "style")) {
                continue;
            }
            const std::string id = Attr(s, kW, "styleId").value_or("");
            m_styles[id] = s;
            if (Attr(s, kW, "type").value_or("") == "paragraph" &&
                Attr(s, kW, "default").value_or("") == "1") {
                m_defaultParagraph = id;
            }
        }
    }

    const RawFormat& Defaults() const { return m_defaults; }
    const std::string& DefaultParagraphStyle() const { return m_defaultParagraph; }

    // Applies a style and the styles it is based on, the base first.
    void ApplyStyle(const std::string& id, RawFormat& f, int depth = 0) const
    {
        auto it = m_styles.find(id);
        if (it == m_styles.end() || depth > 16) {
            return;
        }
        if (auto base = Attr(Child(it->second, kW, "basedOn"), kW, "val")) {
            ApplyStyle(*base, f, depth + 1);
        }
        ApplyParagraph(Child(it->second, kW, "pPr"), f);
        ApplyRun(Child(it->second, kW, "rPr"), f);
    }

    static void ApplyRun(const xmlNode* rPr, RawFormat& f)
    {
        for (xmlNode* c = rPr ? rPr->children : nullptr; c; c = c->next) {
            if (Is(c, kW, "b")) {
                f.bold = !IsFalse(Attr(c, kW, "val").value_or("1"));
            } else if (Is(c, kW, "i")) {
                f.italic = !IsFalse(Attr(c, kW, "val").value_or("1"));
            } else if (Is(c, kW, "sz")) {
                if (auto v = Attr(c, kW, "val")) {
                    f.size = Points(*v, 2);
                }
            } else if (Is(c, kW, "rFonts")) {
                if (auto v = Attr(c, kW, "ascii") ? Attr(c, kW, "ascii") : Attr(c, kW, "hAnsi")) {
                    f.latin = *v;
                }
                if (auto v = Attr(c, kW, "eastAsia")) {
                    f.eastAsia = *v;
                }
            } else if (Is(c, kW, "color")) {
                if (auto v = Attr(c, kW, "val")) {
                    f.color = *v == "auto" ? "" : Upper(*v);
                }
            }
        }
    }

    static void ApplyParagraph(const xmlNode* pPr, RawFormat& f)
    {
        if (auto v = Attr(Child(pPr, kW, "jc"), kW, "val")) {
            f.align = Align(*v);
        }
    }

private:
    RawFormat m_defaults;
    std::string m_defaultParagraph;
    std::map<std::string, xmlNode*> m_styles;
};

namespace {

// Runs of a paragraph, wherever they sit (hyperlinks, fields, insertions), but not deleted
// text and not the paragraphs of text boxes inside it.
void CollectWordRuns(const xmlNode* n, const WordStyles& styles, const RawFormat& paragraph,
                     std::vector<Run>& runs)
{
    for (xmlNode* c = n->children; c; c = c->next) {
        if (c->type != XML_ELEMENT_NODE || Is(c, kW, "p") || Is(c, kW, "pPr") || Is(c, kW, "del") ||
            Is(c, kW, "moveFrom") || Is(c, kW, "txbxContent")) {
            continue;
        }
        if (!Is(c, kW, "r")) {
            CollectWordRuns(c, styles, paragraph, runs);
            continue;
        }
        RawFormat f = paragraph;
        const xmlNode* rPr = Child(c, kW, "rPr");
        if (auto style = Attr(Child(rPr, kW, "rStyle"), kW, "val")) {
            styles.ApplyStyle(*style, f);
        }
        WordStyles::ApplyRun(rPr, f);
        std::string text;
        for (xmlNode* t = c->children; t; t = t->next) {
            if (Is(t, kW, "t")) {
                text += Content(t);
            } else if (Is(t, kW, "tab")) {
                text += '\t';
            } else if (Is(t, kW, "br") || Is(t, kW, "cr")) {
                text += '\n';
            } else if (Is(t, kW, "noBreakHyphen")) {
                text += '-';
            }
        }
        AppendText(runs, text, f, "10");
    }
}

// The body's paragraphs, including those of tables, in document order.
void CollectWordParagraphs(xmlNode* n, std::vector<xmlNode*>& out)
{
    for (xmlNode* c = n->children; c; c = c->next) {
        if (Is(c, kW, "p")) {
            out.push_back(c);
        } else if (c->type == XML_ELEMENT_NODE) {
            CollectWordParagraphs(c, out);
        }
    }
}

Paragraph WordParagraph(const xmlNode* p, const WordStyles& styles)
{
    const xmlNode* pPr = Child(p, kW, "pPr");
    RawFormat f = styles.Defaults();
    const auto style = Attr(Child(pPr, kW, "pStyle"), kW, "val");
    styles.ApplyStyle(style.value_or(styles.DefaultParagraphStyle()), f);
    WordStyles::ApplyParagraph(pPr, f);
    Paragraph para;
    para.align = f.align.value_or("left");
    CollectWordRuns(p, styles, f, para.runs);
    return para;
}

// --- presentations ---

void ApplyDrawingRun(const xmlNode* rPr, RawFormat& f)
{
    if (!rPr) {
        return;
    }
    if (auto v = Attr(rPr, nullptr, "b")) {
        f.bold = !IsFalse(*v);
    }
    if (auto v = Attr(rPr, nullptr, "i")) {
        f.italic = !IsFalse(*v);
    }
    if (auto v = Attr(rPr, nullptr, "sz")) {
        f.size = Points(*v, 100);
    }
    if (auto v = Attr(Child(rPr, kA, "latin"), nullptr, "typeface")) {
        f.latin = *v;
    }
    if (auto v = Attr(Child(rPr, kA, "ea"), nullptr, "typeface")) {
        f.eastAsia = *v;
    }
    if (auto v = Attr(Child(Child(rPr, kA, "solidFill"), kA, "srgbClr"), nullptr, "val")) {
        f.color = Upper(*v);
    }
}

Paragraph DrawingParagraph(const xmlNode* p)
{
    Paragraph para;
    para.align = Align(Attr(Child(p, kA, "pPr"), nullptr, "algn").value_or("l"));
    for (xmlNode* c = p->children; c; c = c->next) {
        if (Is(c, kA, "r") || Is(c, kA, "fld") || Is(c, kA, "br")) {
            RawFormat f;
            ApplyDrawingRun(Child(c, kA, "rPr"), f);
            AppendText(para.runs, Is(c, kA, "br") ? "\n" : Content(Child(c, kA, "t")), f, "");
        }
    }
    return para;
}

bool IsTitleShape(const xmlNode* sp)
{
    const xmlNode* ph = Child(Child(Child(sp, kP, "nvSpPr"), kP, "nvPr"), kP, "ph");
    const std::string type = Attr(ph, nullptr, "type").value_or("");
    return ph && (type == "title" || type == "ctrTitle");
}

void CollectSlideParagraphs(const xmlNode* n, bool inTitle, SlideText& slide)
{
    for (xmlNode* c = n->children; c; c = c->next) {
        if (c->type != XML_ELEMENT_NODE) {
            continue;
        }
        if (Is(c, kA, "p")) {
            slide.paragraphs.push_back(DrawingParagraph(c));
            continue;
        }
        if (Is(c, kP, "sp") && IsTitleShape(c) && slide.titleEnd == 0) {
            slide.titleBegin = slide.paragraphs.size();
            CollectSlideParagraphs(c, true, slide);
            slide.titleEnd = slide.paragraphs.size();
            continue;
        }
        CollectSlideParagraphs(c, inTitle, slide);
    }
}

// --- spreadsheets ---

bool SplitRef(const std::string& ref, std::string& column, long& row)
{
    size_t i = 0;
    column.clear();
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
        index = index * 26 + (c - 'A' + 1);
    }
    return index;
}

std::string InlineText(const xmlNode* n) // <si> or <is>: plain or rich text, phonetic runs left out
{
    std::string text;
    for (xmlNode* c = n ? n->children : nullptr; c; c = c->next) {
        if (Is(c, kX, "t")) {
            text += Content(c);
        } else if (Is(c, kX, "r")) {
            text += Content(Child(c, kX, "t"));
        }
    }
    return text;
}

std::string FindTarget(const std::map<std::string, std::string>& rels, const char* suffix)
{
    const std::string tail(suffix);
    for (const auto& [id, target] : rels) {
        if (target.size() >= tail.size() &&
            target.compare(target.size() - tail.size(), tail.size(), tail) == 0) {
            return target;
        }
    }
    return "";
}

} // namespace

std::string Paragraph::Text() const
{
    std::string text;
    for (const Run& r : runs) {
        text += r.text;
    }
    return text;
}

std::string NormaliseNumber(const std::string& text)
{
    if (text.empty()) {
        return text;
    }
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (*end || std::isspace(static_cast<unsigned char>(text[0]))) {
        return text;
    }
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.15g", v == 0 ? 0.0 : v);
    return buf;
}

std::string ShiftReferences(const std::string& formula, long columns, long rows)
{
    std::string out;
    char quote = 0;
    auto isName = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.'; };
    for (size_t i = 0; i < formula.size();) {
        const char c = formula[i];
        if (quote || c == '"' || c == '\'') {
            quote = quote == c ? 0 : (quote ? quote : c);
            out += formula[i++];
            continue;
        }
        // [$]LETTERS[$]DIGITS, standing alone and not a function name.
        size_t j = i;
        const bool absColumn = formula[j] == '$';
        j += absColumn ? 1 : 0;
        const size_t letters = j;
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
            out.erase(at, 6);
        }
    }
    return out;
}

Document::Document(const std::string& path) : m_package(path)
{
    if (!m_package.IsOpen()) {
        Log(kLogError, path + ": " + m_package.Error());
        return;
    }
    const auto rels = m_package.Relationships("");
    m_mainPart = FindTarget(rels, ".xml");
    for (const auto& [id, target] : rels) {
        if (target == "word/document.xml" || target == "xl/workbook.xml" ||
            target == "ppt/presentation.xml") {
            m_mainPart = target;
        }
    }
    xmlDoc* main = m_mainPart.empty() ? nullptr : m_package.Xml(m_mainPart);
    const xmlNode* root = main ? xmlDocGetRootElement(main) : nullptr;
    if (Is(root, kW, "document")) {
        m_kind = DocKind::Text;
    } else if (Is(root, kX, "workbook")) {
        m_kind = DocKind::Sheet;
    } else if (Is(root, kP, "presentation")) {
        m_kind = DocKind::Slides;
    } else {
        Log(kLogError, path + ": not a text document, spreadsheet or presentation");
    }
}

std::string Document::Error() const
{
    if (!m_package.Error().empty()) {
        return m_package.Error();
    }
    return m_kind == DocKind::Unknown ? "not a text document, spreadsheet or presentation" : "";
}

Document::~Document() = default;

bool Document::LoadBody()
{
    if (m_bodyTried) {
        return m_body.has_value();
    }
    m_bodyTried = true;
    if (m_kind != DocKind::Text) {
        return false;
    }
    xmlDoc* doc = m_package.Xml(m_mainPart);
    xmlNode* body = doc ? Child(xmlDocGetRootElement(doc), kW, "body") : nullptr;
    if (!body) {
        return false;
    }
    const std::string stylesPart = FindTarget(m_package.Relationships(m_mainPart), "styles.xml");
    m_styles = std::make_unique<WordStyles>(
        stylesPart.empty() || !m_package.Has(stylesPart) ? nullptr : m_package.Xml(stylesPart));
    m_body.emplace();
    CollectWordParagraphs(body, *m_body);
    return true;
}

std::optional<size_t> Document::BodySize()
{
    return LoadBody() ? std::optional<size_t>(m_body->size()) : std::nullopt;
}

const Paragraph* Document::BodyParagraph(size_t index)
{
    if (!LoadBody() || index >= m_body->size()) {
        return nullptr;
    }
    auto found = m_paragraphs.find(index);
    if (found == m_paragraphs.end()) {
        found = m_paragraphs.emplace(index, WordParagraph((*m_body)[index], *m_styles)).first;
    }
    return &found->second;
}

bool Document::LoadSlides()
{
    if (m_slidesTried) {
        return !m_slideParts.empty();
    }
    m_slidesTried = true;
    if (m_kind != DocKind::Slides) {
        return false;
    }
    const auto rels = m_package.Relationships(m_mainPart);
    const xmlNode* list = Child(xmlDocGetRootElement(m_package.Xml(m_mainPart)), kP, "sldIdLst");
    for (xmlNode* c = list ? list->children : nullptr; c; c = c->next) {
        if (auto id = Is(c, kP, "sldId") ? Attr(c, kR, "id") : std::nullopt) {
            auto it = rels.find(*id);
            if (it != rels.end()) {
                m_slideParts.push_back(it->second);
            }
        }
    }
    return !m_slideParts.empty();
}

int Document::SlideCount()
{
    return LoadSlides() ? static_cast<int>(m_slideParts.size()) : 0;
}

const SlideText* Document::Slide(int n)
{
    if (n < 1 || n > SlideCount()) {
        return nullptr;
    }
    auto found = m_slides.find(n);
    if (found != m_slides.end()) {
        return &found->second;
    }
    xmlDoc* doc = m_package.Xml(m_slideParts[static_cast<size_t>(n - 1)]);
    if (!doc) {
        return nullptr;
    }
    SlideText& slide = m_slides[n];
    CollectSlideParagraphs(xmlDocGetRootElement(doc), false, slide);
    return &slide;
}

bool Document::LoadWorkbook()
{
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
        if (Is(c, kX, "sheet") && name && id && rels.count(*id)) {
            SheetData data;
            data.part = rels.at(*id);
            m_sheets.emplace_back(*name, std::move(data));
        }
    }
    const std::string sst = FindTarget(rels, "sharedStrings.xml");
    if (!sst.empty() && m_package.Has(sst)) {
        if (xmlDoc* doc = m_package.Xml(sst)) {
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
        if (sheet.empty() || s.first == sheet) {
            data = &s.second;
            break;
        }
    }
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
        if (text.empty() && si && Attr(f, nullptr, "t").value_or("") == "shared") {
            text = SharedFormula(data, *si, column, row);
        }
        cell.formula = NormaliseFormula(text);
    }
    cell.style = static_cast<int>(std::strtol(Attr(c, nullptr, "s").value_or("0").c_str(), nullptr, 10));
    return cell;
}

// A cell of a shared formula holds only its group number; the group's first cell holds the
// formula as written for itself (how one program writes a filled-down column).
std::string Document::SharedFormula(SheetData& data, const std::string& si, long column, long row)
{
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
    if (cached != data->cells.end() || data->complete) {
        return cached == data->cells.end() ? Cell{} : cached->second;
    }
    std::string letters;
    long rowNumber = 0;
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
    const std::string part = FindTarget(m_package.Relationships(m_mainPart), "styles.xml");
    xmlDoc* doc = part.empty() || !m_package.Has(part) ? nullptr : m_package.Xml(part);
    if (!doc) {
        return CharFormat{};
    }
    const xmlNode* root = xmlDocGetRootElement(doc);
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
        f.bold = !IsFalse(Attr(b, nullptr, "val").value_or("1"));
    }
    if (const xmlNode* i = Child(font, kX, "i")) {
        f.italic = !IsFalse(Attr(i, nullptr, "val").value_or("1"));
    }
    f.size = NormaliseNumber(Attr(Child(font, kX, "sz"), nullptr, "val").value_or(""));
    f.font = Attr(Child(font, kX, "name"), nullptr, "val").value_or("");
    const std::string rgb = Upper(Attr(Child(font, kX, "color"), nullptr, "rgb").value_or(""));
    f.color = rgb.size() == 8 ? rgb.substr(2) : rgb; // ARGB
    return f;
}

std::optional<std::string> Document::Orientation(const std::string& sheet)
{
    if (m_kind == DocKind::Text) {
        xmlDoc* doc = m_package.Xml(m_mainPart);
        const xmlNode* body = doc ? Child(xmlDocGetRootElement(doc), kW, "body") : nullptr;
        if (!body) {
            return std::nullopt;
        }
        const xmlNode* size = Child(Child(body, kW, "sectPr"), kW, "pgSz");
        if (auto orient = Attr(size, kW, "orient")) {
            return *orient == "landscape" ? "landscape" : "portrait";
        }
        const double w = std::strtod(Attr(size, kW, "w").value_or("0").c_str(), nullptr);
        const double h = std::strtod(Attr(size, kW, "h").value_or("0").c_str(), nullptr);
        return w > h ? "landscape" : "portrait";
    }
    if (m_kind == DocKind::Slides) {
        const xmlNode* size = Child(xmlDocGetRootElement(m_package.Xml(m_mainPart)), kP, "sldSz");
        const double cx = std::strtod(Attr(size, nullptr, "cx").value_or("0").c_str(), nullptr);
        const double cy = std::strtod(Attr(size, nullptr, "cy").value_or("0").c_str(), nullptr);
        return cx >= cy ? "landscape" : "portrait";
    }
    SheetData* data = FindSheet(sheet);
    xmlDoc* doc = data ? m_package.Xml(data->part) : nullptr;
    if (!doc) {
        return std::nullopt;
    }
    const std::string v =
        Attr(Child(xmlDocGetRootElement(doc), kX, "pageSetup"), nullptr, "orientation").value_or("");
    return v == "landscape" ? "landscape" : "portrait";
}

} // namespace marquill
