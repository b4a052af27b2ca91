/*
 * Evaluates knowledge-point pieces against a Document and compares two documents piece by piece.
 * EvaluatePoint trims the piece, splits it at its first ':', lowercases the property and maps
 * "colour" to "color". It then handles xpath and orientation directly and sends every other known
 * property, which must have a target, to the text, slide or sheet evaluator chosen by the
 * document's kind. Each evaluator returns its value as text, or nullopt with why set, so
 * ComparePoint only has to compare strings. ExplainDocument walks a document and collects, with
 * their values, the pieces that evaluate.
 */
#include "Points.h"

#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace marquill {
namespace {

std::string Trim(const std::string& s)
{
    // Only space, tab, CR and LF count as blanks, here and in IsBlank.
    const size_t b = s.find_first_not_of(" \t\r\n");
    const size_t e = s.find_last_not_of(" \t\r\n");
    return b == std::string::npos ? "" : s.substr(b, e - b + 1);
}

std::string Lower(std::string s)
{
    for (char& c : s) {
        // The cast to unsigned char keeps bytes above 127, such as UTF-8 text, valid input for
        // tolower.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return s;
}

bool IsBlank(const std::string& s)
{
    return s.find_first_not_of(" \t\r\n") == std::string::npos;
}

bool IsQuoted(const std::string& t)
{
    return t.size() >= 2 && t.front() == '"' && t.back() == '"';
}

// "p3" -> 3; "s2" with letter 's' -> 2; 0 when not of that form.
int Number(const std::string& t, char letter)
{
    // The first character is lowercased before the comparison, so "P3" matches letter 'p'; callers
    // must pass the letter in lowercase.
    if (t.size() < 2 || std::tolower(static_cast<unsigned char>(t[0])) != letter) {
        return 0;
    }
    char* end = nullptr;
    const long n = std::strtol(t.c_str() + 1, &end, 10);
    // The digits must end the string and give 1 to 999999, so "p", "p0" and "p3x" all give 0.
    // strtol also accepts a leading sign or spaces, so "p+3" gives 3.
    return *end == 0 && n > 0 && n < 1000000 ? static_cast<int>(n) : 0;
}

// A byte range [begin, end) within the Text() of one paragraph.
struct Span
{
    const Paragraph* paragraph = nullptr;
    size_t begin = 0, end = 0;
};

Span Whole(const Paragraph& p)
{
    return Span{&p, 0, p.Text().size()};
}

// Returns the first occurrence in the first paragraph that contains the text; a match spanning two
// paragraphs is not found.
std::optional<Span> Find(const std::vector<Paragraph>& paragraphs, const std::string& text)
{
    for (const Paragraph& p : paragraphs) {
        const size_t at = p.Text().find(text);
        if (at != std::string::npos) {
            return Span{&p, at, at + text.size()};
        }
    }
    return std::nullopt;
}

// Joins paragraphs [begin, end) with '\n'. An end past the vector is clamped to its size.
std::string Joined(const std::vector<Paragraph>& ps, size_t begin, size_t end)
{
    std::string text;
    for (size_t i = begin; i < end && i < ps.size(); ++i) {
        text += (i == begin ? "" : "\n") + ps[i].Text();
    }
    return text;
}

// Every property other than the first four is read as color; callers pass only names that IsFormat
// accepts.
std::string FormatValue(const CharFormat& f, const std::string& property)
{
    if (property == "bold") {
        return f.bold ? "true" : "false";
    }
    if (property == "italic") {
        return f.italic ? "true" : "false";
    }
    if (property == "size") {
        return f.size.empty() ? "inherited" : f.size;
    }
    if (property == "font") {
        return f.font.empty() ? "inherited" : f.font;
    }
    return f.color.empty() ? "auto" : f.color;
}

// A formatting property over a span: one value when every visible character agrees.
std::string SpanFormat(const Span& span, const std::string& property)
{
    std::optional<std::string> value;
    std::string first;
    size_t offset = 0;
    // Run offsets are found by adding up run text lengths in order.
    for (const Run& r : span.paragraph->runs) {
        const size_t b = offset, e = offset + r.text.size();
        offset = e;
        // A run that only touches an edge of the span is outside it.
        if (e <= span.begin || b >= span.end) {
            continue;
        }
        const std::string v = FormatValue(r.format, property);
        // Blank runs do not take part in the agreement check, but the first overlapping run is
        // remembered, so a span of only spaces still reports a value. Runs "Hi"(bold) " "(plain)
        // "you"(bold) give "true"; if "you" were plain the result would be "mixed".
        if (first.empty()) {
            first = v;
        }
        if (IsBlank(r.text)) {
            continue;
        }
        if (value && *value != v) {
            return "mixed";
        }
        value = v;
    }
    return value ? *value : first;
}

bool IsFormat(const std::string& p)
{
    return p == "bold" || p == "italic" || p == "size" || p == "font" || p == "color";
}

std::optional<std::string> XPathValue(Document& doc, const std::string& target, std::string& why)
{
    // Splits at the first ':' only, so the expression keeps its own prefixes, as in
    // "word/document.xml:count(//w:b)".
    const size_t colon = target.find(':');
    if (colon == std::string::npos) {
        why = "xpath needs PART:EXPRESSION";
        return std::nullopt;
    }
    const std::string part = target.substr(0, colon);
    // Has is checked first so that a missing part is reported here and not logged by the package.
    xmlDoc* xml = doc.Parts().Has(part) ? doc.Parts().Xml(part) : nullptr;
    if (!xml) {
        why = part + ": missing or unreadable";
        return std::nullopt;
    }
    xmlXPathContext* ctx = xmlXPathNewContext(xml);
    ctx->error = [](void*, xmlErrorPtr) {}; // the reason goes into `why`, not to standard error
    // These five prefixes are the only ones an expression can use.
    const std::pair<const char*, const char*> ns[] = {
        {"w", "http://schemas.openxmlformats.org/wordprocessingml/2006/main"},
        {"a", "http://schemas.openxmlformats.org/drawingml/2006/main"},
        {"p", "http://schemas.openxmlformats.org/presentationml/2006/main"},
        {"x", "http://schemas.openxmlformats.org/spreadsheetml/2006/main"},
        {"r", "http://schemas.openxmlformats.org/officeDocument/2006/relationships"}};
    for (const auto& [prefix, href] : ns) {
        xmlXPathRegisterNs(ctx, BAD_CAST prefix, BAD_CAST href);
    }
    xmlXPathObject* result = xmlXPathEvalExpression(BAD_CAST target.c_str() + colon + 1, ctx);
    std::optional<std::string> value;
    if (!result) {
        why = "not a valid XPath expression";
    } else if (result->type == XPATH_NUMBER) {
        char buf[40];
        std::snprintf(buf, sizeof buf, "%g", result->floatval);
        value = buf;
    } else {
        // Node-sets, booleans and strings go through XPath string conversion, so a node-set yields
        // the text of its first node.
        xmlChar* s = xmlXPathCastToString(result);
        value = s ? reinterpret_cast<const char*>(s) : "";
        xmlFree(s);
    }
    xmlXPathFreeObject(result);
    xmlXPathFreeContext(ctx);
    return value;
}

std::optional<std::string> TextDocumentValue(Document& doc, const std::string& property,
                                             const std::string& target, std::string& why)
{
    const std::optional<size_t> size = doc.BodySize();
    if (!size) {
        why = "the document body cannot be read";
        return std::nullopt;
    }
    std::optional<Span> span;
    if (IsQuoted(target)) {
        const std::string text = target.substr(1, target.size() - 2);
        // A quoted target selects the first body paragraph that contains the text, and the search
        // stops there.
        for (size_t i = 0; i < *size && !span; ++i) {
            const Paragraph* p = doc.BodyParagraph(i);
            const size_t at = p ? p->Text().find(text) : std::string::npos;
            if (at != std::string::npos) {
                span = Span{p, at, at + text.size()};
            }
        }
    } else if (const int n = Number(target, 'p')) {
        // pN counts from 1; a number past the end leaves span empty and is reported as not found.
        if (const Paragraph* p = doc.BodyParagraph(static_cast<size_t>(n - 1))) {
            span = Whole(*p);
        }
    } else {
        why = "target must be pN or \"text\"";
        return std::nullopt;
    }
    if (!span) {
        why = target + " not found";
        return std::nullopt;
    }
    // text returns the whole paragraph, even when a quoted target matched only part of it.
    if (property == "text") {
        return span->paragraph->Text();
    }
    if (property == "align") {
        return span->paragraph->align;
    }
    if (IsFormat(property)) {
        return SpanFormat(*span, property);
    }
    why = property + " does not apply to a text document";
    return std::nullopt;
}

std::optional<std::string> SlidesValue(Document& doc, const std::string& property, const std::string& target,
                                       std::string& why)
{
    std::optional<Span> span;
    std::string text;
    if (IsQuoted(target)) {
        // A quoted target searches the slides in order, and text becomes the whole matching
        // paragraph.
        for (int s = 1; s <= doc.SlideCount() && !span; ++s) {
            if (const SlideText* slide = doc.Slide(s)) {
                span = Find(slide->paragraphs, target.substr(1, target.size() - 2));
            }
        }
        if (span) {
            text = span->paragraph->Text();
        }
    } else {
        const size_t slash = target.find('/');
        // With no '/' the whole target is parsed, so "s2" gives 2 and "s2/p1" gives 2 too.
        const int n = Number(target.substr(0, slash), 's');
        const SlideText* slide = n ? doc.Slide(n) : nullptr;
        if (!slide) {
            why = n ? target + " not found" : "target must be sN, sN/title, sN/pM or \"text\"";
            return std::nullopt;
        }
        const std::string rest = slash == std::string::npos ? "" : Lower(target.substr(slash + 1));
        // "title:sN" and "text:sN/title" both select the title paragraphs. Text joins all of them,
        // while formatting and alignment come from the first one.
        if (property == "title" || rest == "title") {
            if (slide->titleBegin == slide->titleEnd) {
                why = "slide " + std::to_string(n) + " has no title";
                return std::nullopt;
            }
            text = Joined(slide->paragraphs, slide->titleBegin, slide->titleEnd);
            span = Whole(slide->paragraphs[slide->titleBegin]);
        } else if (rest.empty()) {
            // A bare sN gives the whole slide's text but no span, so only text and title work with
            // it.
            text = Joined(slide->paragraphs, 0, slide->paragraphs.size());
        } else if (const int m = Number(rest, 'p'); m && static_cast<size_t>(m) <= slide->paragraphs.size()) {
            span = Whole(slide->paragraphs[static_cast<size_t>(m - 1)]);
            text = span->paragraph->Text();
        }
        // Catches "s1/p9" on a slide with fewer paragraphs and unknown suffixes such as "s1/foo".
        if (text.empty() && !span && !rest.empty()) {
            why = target + " not found";
            return std::nullopt;
        }
    }
    if (property == "text" || property == "title") {
        // A quoted target that matched nothing fails, while a slide whose text is empty returns
        // "".
        if (!span && text.empty() && IsQuoted(target)) {
            why = target + " not found";
            return std::nullopt;
        }
        return text;
    }
    if (!span) {
        why = target + (IsQuoted(target) ? " not found" : ": name one paragraph (sN/pM or sN/title)");
        return std::nullopt;
    }
    if (property == "align") {
        return span->paragraph->align;
    }
    if (IsFormat(property)) {
        return SpanFormat(*span, property);
    }
    why = property + " does not apply to a presentation";
    return std::nullopt;
}

std::optional<std::string> SheetValue(Document& doc, const std::string& property, const std::string& target,
                                      std::string& why)
{
    std::string sheet, ref = target;
    // The last '!' splits sheet from cell, and surrounding single quotes are removed. Dollar signs
    // are dropped and letters uppercased, so "'My Sheet'!$b$6" gives sheet "My Sheet", cell "B6".
    const size_t bang = target.rfind('!');
    if (bang != std::string::npos) {
        sheet = target.substr(0, bang);
        if (sheet.size() >= 2 && sheet.front() == '\'' && sheet.back() == '\'') {
            sheet = sheet.substr(1, sheet.size() - 2);
        }
        ref = target.substr(bang + 1);
    }
    std::string cellRef;
    for (char c : ref) {
        if (c != '$') {
            cellRef += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
    }
    const size_t letters = cellRef.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    // Requires 1 to 3 letters followed only by digits: "B" alone, "AAAA1" and "B6x" are refused.
    if (letters == 0 || letters > 3 || letters == std::string::npos ||
        cellRef.find_first_not_of("0123456789", letters) != std::string::npos) {
        why = "target must be a cell such as B6 or Sheet!B6";
        return std::nullopt;
    }
    // Only a sheet that cannot be found or read fails here; an absent cell comes back as an empty
    // Cell, so its value is "".
    const std::optional<Cell> cell = doc.GetCell(sheet, cellRef);
    if (!cell) {
        why = (sheet.empty() ? std::string("the first sheet") : "sheet " + sheet) + " cannot be read";
        return std::nullopt;
    }
    // For a spreadsheet, "text" is a synonym of "value".
    if (property == "value" || property == "text") {
        return cell->value;
    }
    if (property == "formula") {
        return cell->formula;
    }
    if (IsFormat(property)) {
        if (auto f = doc.CellFormat(cell->style)) {
            return FormatValue(*f, property);
        }
        why = "the styles cannot be read";
        return std::nullopt;
    }
    why = property + " does not apply to a spreadsheet";
    return std::nullopt;
}

} // namespace

std::optional<std::string> EvaluatePoint(Document& doc, const std::string& piece, std::string& why)
{
    if (!doc.IsOpen()) {
        why = doc.Error();
        return std::nullopt;
    }
    const std::string p = Trim(piece);
    // Only the first ':' splits, so the target may contain colons; with no ':' the whole piece is
    // the property.
    const size_t colon = p.find(':');
    std::string property = Lower(Trim(p.substr(0, colon)));
    const std::string target = colon == std::string::npos ? "" : Trim(p.substr(colon + 1));
    if (property == "colour") {
        property = "color";
    }
    if (property.empty()) {
        why = "empty knowledge point";
        return std::nullopt;
    }
    if (property == "xpath") {
        return XPathValue(doc, target, why);
    }
    if (property == "orientation") {
        // Orientation may have an empty target, and Document decides what the target means.
        auto v = doc.Orientation(target);
        if (!v) {
            why = "the page settings cannot be read";
        }
        return v;
    }
    const bool known = property == "text" || property == "align" || property == "value" ||
                       property == "formula" || property == "title" || IsFormat(property);
    if (!known) {
        why = "unknown property " + property;
        return std::nullopt;
    }
    if (target.empty()) {
        why = property + " needs a target";
        return std::nullopt;
    }
    switch (doc.Kind()) {
    case DocKind::Text:
        return TextDocumentValue(doc, property, target, why);
    case DocKind::Slides:
        return SlidesValue(doc, property, target, why);
    case DocKind::Sheet:
        return SheetValue(doc, property, target, why);
    case DocKind::Unknown:
        break;
    }
    // A document of unknown kind reports the document's own error.
    why = doc.Error();
    return std::nullopt;
}

PointOutcome ComparePoint(Document& standard, Document& answer, const std::string& piece)
{
    PointOutcome out;
    // Both sides are always evaluated, so both whys are filled. met needs two values, so two
    // failures never count as a match; a standard of "true" against an answer that cannot be
    // evaluated scores false.
    out.standard = EvaluatePoint(standard, piece, out.standardWhy);
    out.answer = EvaluatePoint(answer, piece, out.answerWhy);
    out.met = out.standard && out.answer && *out.standard == *out.answer;
    return out;
}

std::vector<std::pair<std::string, std::string>> ExplainDocument(Document& doc)
{
    std::vector<std::pair<std::string, std::string>> out;
    // Pieces that fail are dropped silently, so only readable values appear.
    auto add = [&](const std::string& piece) {
        std::string why;
        if (auto v = EvaluatePoint(doc, piece, why)) {
            out.emplace_back(piece, *v);
        }
    };
    if (doc.Kind() == DocKind::Text) {
        // An unreadable body counts as zero paragraphs.
        for (size_t i = 1; i <= doc.BodySize().value_or(0); ++i) {
            const std::string p = "p" + std::to_string(i);
            for (const char* property : {"text", "align", "bold", "italic", "size", "font", "color"}) {
                add(std::string(property) + ":" + p);
            }
        }
    } else if (doc.Kind() == DocKind::Slides) {
        for (int s = 1; s <= doc.SlideCount(); ++s) {
            const std::string slide = "s" + std::to_string(s);
            add("title:" + slide);
            const SlideText* text = doc.Slide(s);
            for (size_t i = 1; text && i <= text->paragraphs.size(); ++i) {
                const std::string p = slide + "/p" + std::to_string(i);
                for (const char* property : {"text", "align", "bold", "italic", "size", "font", "color"}) {
                    add(std::string(property) + ":" + p);
                }
            }
        }
    } else if (doc.Kind() == DocKind::Sheet) {
        for (const std::string& sheet : doc.SheetNames()) {
            const std::map<std::string, Cell>* cells = doc.Cells(sheet);
            // The temporary empty map lives for the whole loop, so a sheet whose cells cannot be
            // read simply adds no cell pieces.
            for (const auto& [ref, cell] : cells ? *cells : std::map<std::string, Cell>{}) {
                // Splitting at the last '!' when reading the piece keeps a sheet name that
                // contains '!' intact.
                const std::string target = sheet + "!" + ref;
                add("value:" + target);
                if (!cell.formula.empty()) {
                    add("formula:" + target);
                }
                add("bold:" + target);
            }
            // Each sheet gets its own orientation piece named by the sheet; other kinds get one
            // untargeted piece below.
            add("orientation:" + sheet);
        }
    }
    if (doc.Kind() != DocKind::Sheet) {
        add("orientation");
    }
    return out;
}

} // namespace marquill
