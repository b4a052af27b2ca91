/*
 * Turns OOXML paragraphs into text runs with resolved formatting. For text documents,
 * WordParagraph layers the document defaults, the paragraph's style chain and its direct paragraph
 * properties, then CollectWordRuns walks the paragraph's descendants and adds each run's character
 * style and direct properties on top. Presentation paragraphs take their formatting only from each
 * run's own drawing properties. Both paths end in AppendText, which splits text by script, picks a
 * font for each piece and merges neighbours whose formatting matches. ThemeFonts supplies
 * typefaces for theme font names, and CollectSlideParagraphs records where a slide's title
 * paragraphs sit.
 */
#include "TextRuns.h"

#include "XmlAccess.h"

#include <cstdio>
#include <cstdlib>

namespace marquill {
namespace {

// Splits text at changes between ASCII and other characters, so each piece gets the font of
// its script; the pieces are merged again where the fonts agree.
void AppendText(std::vector<Run>& runs, const std::string& text, const RawFormat& f,
                const std::string& defaultSize)
{
    // i and j are byte offsets. Every byte of a multi-byte UTF-8 character is at least 0x80, so a
    // character is never split: "Hi 你好" gives "Hi " as ASCII and "你好" as non-ASCII.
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
        // ASCII pieces take the Latin font and others the East Asian one, each falling back to the
        // other and then to empty.
        run.format.font =
            ascii ? f.latin.value_or(f.eastAsia.value_or("")) : f.eastAsia.value_or(f.latin.value_or(""));
        run.format.color = f.color.value_or("");
        // Only the last run is compared, so when the Latin and East Asian fonts are equal the
        // pieces of mixed text join back into one run.
        if (!runs.empty() && runs.back().format == run.format) {
            runs.back().text += run.text;
        } else {
            runs.push_back(std::move(run));
        }
        i = j;
    }
}

// The script of a theme's <a:font> list for an East Asian language tag.
std::string ScriptOf(const std::string& language)
{
    // Takes the part before the first '-' or '_', so "ja-JP" and "ja_JP" both give "ja"; with no
    // separator the whole tag is kept.
    const std::string lang = language.substr(0, language.find_first_of("-_"));
    if (lang == "ja") {
        return "Jpan";
    }
    if (lang == "ko") {
        return "Hang";
    }
    if (language == "zh-TW" || language == "zh-HK" || language == "zh-MO") {
        return "Hant";
    }
    return "Hans"; // Chinese, and the language of these exams when the document names none
}

} // namespace

ThemeFonts::ThemeFonts(xmlDoc* theme, const std::string& eastAsianLanguage)
{
    // A null theme, or one missing the themeElements/fontScheme path, gives null nodes all the way
    // down, so m_fonts stays empty and Resolve returns "" for every name.
    xmlNode* root = theme ? xmlDocGetRootElement(theme) : nullptr;
    xmlNode* scheme = Child(Child(root, kA, "themeElements"), kA, "fontScheme");
    const std::string script = ScriptOf(eastAsianLanguage);
    for (const char* which : {"major", "minor"}) {
        const xmlNode* fonts = Child(scheme, kA, (std::string(which) + "Font").c_str());
        if (!fonts) {
            continue;
        }
        const std::string latin = Attr(Child(fonts, kA, "latin"), nullptr, "typeface").value_or("");
        std::string eastAsian = Attr(Child(fonts, kA, "ea"), nullptr, "typeface").value_or("");
        // The loop runs only while eastAsian is empty, so a non-empty <a:ea> typeface wins;
        // otherwise the first <a:font> whose script matches is used.
        for (xmlNode* c = fonts->children; c && eastAsian.empty(); c = c->next) {
            if (Is(c, kA, "font") && Attr(c, nullptr, "script").value_or("") == script) {
                eastAsian = Attr(c, nullptr, "typeface").value_or("");
            }
        }
        // Keys such as "minorHAnsi" and "majorEastAsia"; ascii and hAnsi both map to the Latin
        // typeface.
        m_fonts[std::string(which) + "Ascii"] = latin;
        m_fonts[std::string(which) + "HAnsi"] = latin;
        m_fonts[std::string(which) + "EastAsia"] = eastAsian;
    }
}

std::string ThemeFonts::Resolve(const std::string& themeName) const
{
    auto found = m_fonts.find(themeName);
    return found == m_fonts.end() ? std::string() : found->second;
}

namespace {

// Runs of a paragraph, wherever they sit (hyperlinks, fields, insertions), but not deleted
// text and not the paragraphs of text boxes inside it.
void CollectWordRuns(const xmlNode* n, const WordStyles& styles, const RawFormat& paragraph,
                     std::vector<Run>& runs)
{
    // Nested paragraphs, paragraph properties, deleted or moved-from content and text-box content
    // are skipped; any other non-run element is searched recursively for runs.
    for (xmlNode* c = n->children; c; c = c->next) {
        if (c->type != XML_ELEMENT_NODE || Is(c, kW, "p") || Is(c, kW, "pPr") || Is(c, kW, "del") ||
            Is(c, kW, "moveFrom") || Is(c, kW, "txbxContent")) {
            continue;
        }
        if (!Is(c, kW, "r")) {
            CollectWordRuns(c, styles, paragraph, runs);
            continue;
        }
        // Layering order: paragraph-level format, then the run's character style chain, then its
        // direct rPr, each setting only the fields it names.
        RawFormat f = paragraph;
        const xmlNode* rPr = Child(c, kW, "rPr");
        if (auto style = Attr(Child(rPr, kW, "rStyle"), kW, "val")) {
            styles.ApplyStyle(*style, f);
        }
        styles.ApplyRun(rPr, f);
        std::string text;
        // Run children other than these (field codes, drawings and so on) add no text.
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
        // Runs whose size no level sets report "10".
        AppendText(runs, text, f, "10");
    }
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
        // Drawing sizes are in hundredths of a point, so sz="1800" becomes "18".
        f.size = Points(*v, 100);
    }
    if (auto v = Attr(Child(rPr, kA, "latin"), nullptr, "typeface")) {
        f.latin = *v;
    }
    if (auto v = Attr(Child(rPr, kA, "ea"), nullptr, "typeface")) {
        f.eastAsia = *v;
    }
    // Only an sRGB solid fill sets a colour; other fills leave it unset.
    if (auto v = Attr(Child(Child(rPr, kA, "solidFill"), kA, "srgbClr"), nullptr, "val")) {
        f.color = Upper(*v);
    }
}

Paragraph DrawingParagraph(const xmlNode* p)
{
    Paragraph para;
    // With no algn the value "l" is passed, which Align maps to "left".
    para.align = Align(Attr(Child(p, kA, "pPr"), nullptr, "algn").value_or("l"));
    for (xmlNode* c = p->children; c; c = c->next) {
        if (Is(c, kA, "r") || Is(c, kA, "fld") || Is(c, kA, "br")) {
            RawFormat f;
            ApplyDrawingRun(Child(c, kA, "rPr"), f);
            // A line break contributes "\n"; fields are read like runs, from their a:t. Unset
            // sizes stay "".
            AppendText(para.runs, Is(c, kA, "br") ? "\n" : Content(Child(c, kA, "t")), f, "");
        }
    }
    return para;
}

bool IsTitleShape(const xmlNode* sp)
{
    const xmlNode* ph = Child(Child(Child(sp, kP, "nvSpPr"), kP, "nvPr"), kP, "ph");
    const std::string type = Attr(ph, nullptr, "type").value_or("");
    // A shape with no placeholder gets type "", so it is not a title.
    return ph && (type == "title" || type == "ctrTitle");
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

// The body's paragraphs, including those of tables, in document order.
void CollectWordParagraphs(xmlNode* n, std::vector<xmlNode*>& out)
{
    // A found paragraph is not searched further, so paragraphs inside it (such as text-box ones)
    // are not collected; table cells and other containers are.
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
    // Order: document defaults, then the named style chain (or the default paragraph style when
    // the paragraph names none), then the paragraph's own jc.
    RawFormat f = styles.Defaults();
    const auto style = Attr(Child(pPr, kW, "pStyle"), kW, "val");
    styles.ApplyStyle(style.value_or(styles.DefaultParagraphStyle()), f);
    WordStyles::ApplyParagraph(pPr, f);
    Paragraph para;
    para.align = f.align.value_or("left");
    CollectWordRuns(p, styles, f, para.runs);
    return para;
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
        // Only while titleEnd is still 0: once a title shape has yielded paragraphs, later title
        // shapes are read as ordinary content. Example: a title with two paragraphs at the start
        // gives titleBegin 0 and titleEnd 2.
        if (Is(c, kP, "sp") && IsTitleShape(c) && slide.titleEnd == 0) {
            slide.titleBegin = slide.paragraphs.size();
            CollectSlideParagraphs(c, true, slide);
            slide.titleEnd = slide.paragraphs.size();
            continue;
        }
        CollectSlideParagraphs(c, inTitle, slide);
    }
}

} // namespace marquill
