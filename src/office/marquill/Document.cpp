/*
 * Opens an OOXML package, picks its main part from the root relationships and classifies the
 * document as text, spreadsheet or presentation by the root element. Body paragraphs and slides
 * load lazily, and each load is attempted only once behind a tried flag. Single paragraphs and
 * slides are then built on first request and cached in maps by index, so returned pointers stay
 * valid as long as the Document lives. Orientation reads the section page size, the slide size or
 * a sheet's page setup, depending on the kind.
 */
#include "Document.h"

#include "MqLog.h"
#include "TextRuns.h"
#include "XmlAccess.h"

#include <cstdlib>

namespace marquill {

Document::Document(const std::string& path) : m_package(path)
{
    if (!m_package.IsOpen()) {
        Log(kLogError, path + ": " + m_package.Error());
        return;
    }
    const auto rels = m_package.Relationships("");
    // The first ".xml" target is only a fallback. Any of the three well-known main parts among the
    // root relationships replaces it.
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

// The package's error takes precedence. An open package of unrecognised kind gets its own message,
// and a readable document gives "".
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
    // A second call repeats the first outcome without reparsing. After a failure m_body stays
    // empty, so BodySize gives nothing.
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
    const std::map<std::string, std::string> rels = m_package.Relationships(m_mainPart);
    // Resolves a part of the main part's relationships by name suffix. It yields null when there
    // is no such relationship or the package lacks the part, so styles and theme may be absent.
    const auto part = [&](const char* suffix) {
        const std::string name = FindTarget(rels, suffix);
        return name.empty() || !m_package.Has(name) ? nullptr : m_package.Xml(name);
    };
    xmlDoc* settings = part("settings.xml");
    // The themeFontLang eastAsia language from the settings, or "" without one, chooses the
    // theme's East Asian font.
    const std::string eastAsian =
        Attr(Child(settings ? xmlDocGetRootElement(settings) : nullptr, kW, "themeFontLang"), kW, "eastAsia")
            .value_or("");
    m_styles = std::make_unique<WordStyles>(part("styles.xml"), ThemeFonts(part("theme1.xml"), eastAsian));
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
        // A paragraph is built from its body node and the styles on first request only. Later
        // calls return the cached one.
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
    // Slides follow sldIdLst order, each r:id resolved through the main part's relationships. Ids
    // without a relationship are skipped, so slide numbers count only resolved slides.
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
    // A slide part that fails to parse returns null without caching, so a later call tries again.
    xmlDoc* doc = m_package.Xml(m_slideParts[static_cast<size_t>(n - 1)]);
    if (!doc) {
        return nullptr;
    }
    SlideText& slide = m_slides[n];
    CollectSlideParagraphs(xmlDocGetRootElement(doc), false, slide);
    return &slide;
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
        // An explicit orient attribute wins. Any value other than "landscape" counts as portrait.
        if (auto orient = Attr(size, kW, "orient")) {
            return *orient == "landscape" ? "landscape" : "portrait";
        }
        const double w = std::strtod(Attr(size, kW, "w").value_or("0").c_str(), nullptr);
        const double h = std::strtod(Attr(size, kW, "h").value_or("0").c_str(), nullptr);
        // Missing sizes read as 0, so a page without pgSz, or a square one, is portrait.
        return w > h ? "landscape" : "portrait";
    }
    if (m_kind == DocKind::Slides) {
        const xmlNode* size = Child(xmlDocGetRootElement(m_package.Xml(m_mainPart)), kP, "sldSz");
        const double cx = std::strtod(Attr(size, nullptr, "cx").value_or("0").c_str(), nullptr);
        const double cy = std::strtod(Attr(size, nullptr, "cy").value_or("0").c_str(), nullptr);
        // Unlike text pages, equal sizes count as landscape. A missing sldSz gives 0 >= 0, which
        // is landscape.
        return cx >= cy ? "landscape" : "portrait";
    }
    SheetData* data = FindSheet(sheet);
    xmlDoc* doc = data ? m_package.Xml(data->part) : nullptr;
    if (!doc) {
        return std::nullopt;
    }
    const std::string v =
        Attr(Child(xmlDocGetRootElement(doc), kX, "pageSetup"), nullptr, "orientation").value_or("");
    // A sheet without pageSetup or an orientation attribute reads as portrait.
    return v == "landscape" ? "landscape" : "portrait";
}

} // namespace marquill
