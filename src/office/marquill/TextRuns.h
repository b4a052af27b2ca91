// Paragraphs as a reader sees them: runs merged by formatting, with the formatting resolved
// through document defaults and style chains (text documents) or read from the runs
// (presentations).
#pragma once

#include "Document.h"
#include "XmlAccess.h"

#include <libxml/tree.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace marquill {

inline std::string Points(const std::string& value, double divisor)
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

inline std::string Align(const std::string& v)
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

// The fonts a theme names (w:asciiTheme="minorHAnsi" ...), as the writing program shows
// them: the theme's Latin font, and its East Asian font or else its font for the script of the
// document's East Asian language.
class ThemeFonts
{
public:
    ThemeFonts() = default;
    ThemeFonts(xmlDoc* theme, const std::string& eastAsianLanguage);
    // The font a theme name stands for; empty when the theme does not say.
    std::string Resolve(const std::string& themeName) const;

private:
    std::map<std::string, std::string> m_fonts; // "minorHAnsi" -> "Calibri"
};

class WordStyles
{
public:
    explicit WordStyles(xmlDoc* styles, ThemeFonts theme = ThemeFonts()) : m_theme(std::move(theme))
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

    void ApplyRun(const xmlNode* rPr, RawFormat& f) const
    {
        // A theme font, when the theme names one, stands before the font written beside it.
        const auto font = [this](const xmlNode* c, const char* themeAttr,
                                 const char* fontAttr) -> std::optional<std::string> {
            if (auto theme = Attr(c, kW, themeAttr)) {
                const std::string resolved = m_theme.Resolve(*theme);
                if (!resolved.empty()) {
                    return resolved;
                }
            }
            return Attr(c, kW, fontAttr);
        };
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
                if (auto v = font(c, "asciiTheme", "ascii") ? font(c, "asciiTheme", "ascii")
                                                            : font(c, "hAnsiTheme", "hAnsi")) {
                    f.latin = *v;
                }
                if (auto v = font(c, "eastAsiaTheme", "eastAsia")) {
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
    ThemeFonts m_theme;
    RawFormat m_defaults;
    std::string m_defaultParagraph;
    std::map<std::string, xmlNode*> m_styles;
};

// The paragraphs of a text document's body (tables included) in reading order.
void CollectWordParagraphs(xmlNode* n, std::vector<xmlNode*>& out);
Paragraph WordParagraph(const xmlNode* p, const WordStyles& styles);
// The paragraphs of a slide, noting where the title's are.
void CollectSlideParagraphs(const xmlNode* n, bool inTitle, SlideText& slide);

} // namespace marquill
