// Writes small OOXML packages for the grading tests, optionally with one part streamed from a
// generator so that very large parts never sit in memory.
#pragma once

#include <gtest/gtest.h>
#include <zip.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace tallyro::test {

inline const std::string kDocumentHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
    "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">";
inline const std::string kContentTypes =
    "<?xml version=\"1.0\"?><Types "
    "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"/>";
inline const std::string kRels =
    "<?xml version=\"1.0\"?><Relationships "
    "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
    "officeDocument\" Target=\"word/document.xml\"/></Relationships>";

// `size` bytes of `fill` after `head`, produced while libzip compresses, never held whole.
struct Filler
{
    std::string head;
    char fill;
    uint64_t size;
    uint64_t at = 0;
};

inline zip_int64_t FillerSource(void* state, void* data, zip_uint64_t len, zip_source_cmd_t cmd)
{
    auto* f = static_cast<Filler*>(state);
    switch (cmd) {
    case ZIP_SOURCE_OPEN:
        f->at = 0;
        return 0;
    case ZIP_SOURCE_READ: {
        const uint64_t n = std::min<uint64_t>(len, f->size - f->at);
        char* out = static_cast<char*>(data);
        for (uint64_t i = 0; i < n; ++i, ++f->at) {
            out[i] = f->at < f->head.size() ? f->head[f->at] : f->fill;
        }
        return static_cast<zip_int64_t>(n);
    }
    case ZIP_SOURCE_CLOSE:
        return 0;
    case ZIP_SOURCE_STAT: {
        auto* st = static_cast<zip_stat_t*>(data);
        zip_stat_init(st);
        st->size = f->size;
        st->valid |= ZIP_STAT_SIZE;
        return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
        return 2 * sizeof(int);
    case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                              ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, -1);
    default:
        return -1;
    }
}

// A package with the given small parts and, when `big` is set, word/document.xml streamed from it.
inline void WritePackage(const std::filesystem::path& path,
                         const std::vector<std::pair<std::string, std::string>>& parts, Filler* big = nullptr)
{
    int error = 0;
    zip_t* zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(zip, nullptr);
    for (const auto& [name, data] : parts) {
        zip_source_t* src = zip_source_buffer(zip, data.data(), data.size(), 0);
        ASSERT_GE(zip_file_add(zip, name.c_str(), src, 0), 0);
    }
    if (big) {
        zip_source_t* src = zip_source_function(zip, FillerSource, big);
        ASSERT_GE(zip_file_add(zip, "word/document.xml", src, 0), 0);
    }
    ASSERT_EQ(zip_close(zip), 0);
}

// A text document as Word writes one, complete enough for an office program to open: its
// fonts are named by the theme (the document defaults take the minor fonts), and the theme's
// East Asian fonts are chosen by the language in the settings. Major fonts: "DejaVu Serif"
// and, for Chinese, 黑体; minor: "DejaVu Sans", 宋体 for Chinese and "MS Mincho" for Japanese.
inline std::vector<std::pair<std::string, std::string>>
WordWithThemeFonts(const std::string& body, const std::string& eastAsianLanguage)
{
    const std::string w = "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"";
    const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
    const std::string type = "application/vnd.openxmlformats-officedocument.";
    return {
        {"[Content_Types].xml",
         "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
         "<Default Extension=\"rels\" "
         "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
         "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
         "<Override PartName=\"/word/document.xml\" ContentType=\"" +
             type +
             "wordprocessingml.document.main+xml\"/><Override PartName=\"/word/styles.xml\" ContentType=\"" +
             type +
             "wordprocessingml.styles+xml\"/><Override PartName=\"/word/settings.xml\" ContentType=\"" +
             type +
             "wordprocessingml.settings+xml\"/><Override PartName=\"/word/theme/theme1.xml\" ContentType=\"" +
             type + "theme+xml\"/></Types>"},
        {"_rels/.rels", kRels},
        {"word/_rels/document.xml.rels",
         "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
         "<Relationship Id=\"rId1\" Type=\"" +
             rel + "styles\" Target=\"styles.xml\"/><Relationship Id=\"rId2\" Type=\"" + rel +
             "settings\" Target=\"settings.xml\"/><Relationship Id=\"rId3\" Type=\"" + rel +
             "theme\" Target=\"theme/theme1.xml\"/></Relationships>"},
        {"word/document.xml", "<w:document " + w + "><w:body>" + body + "</w:body></w:document>"},
        {"word/styles.xml", "<w:styles " + w +
                                "><w:docDefaults><w:rPrDefault><w:rPr><w:rFonts w:asciiTheme=\"minorHAnsi\" "
                                "w:hAnsiTheme=\"minorHAnsi\" w:eastAsiaTheme=\"minorEastAsia\"/></w:rPr>"
                                "</w:rPrDefault></w:docDefaults></w:styles>"},
        {"word/settings.xml", "<w:settings " + w + "><w:themeFontLang w:val=\"en-US\" w:eastAsia=\"" +
                                  eastAsianLanguage + "\"/></w:settings>"},
        {"word/theme/theme1.xml",
         "<a:theme xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" name=\"T\">"
         "<a:themeElements><a:fontScheme name=\"F\"><a:majorFont><a:latin typeface=\"DejaVu Serif\"/>"
         "<a:ea typeface=\"\"/><a:cs typeface=\"\"/><a:font script=\"Hans\" typeface=\"黑体\"/></a:majorFont>"
         "<a:minorFont><a:latin typeface=\"DejaVu Sans\"/><a:ea typeface=\"\"/><a:cs typeface=\"\"/>"
         "<a:font script=\"Jpan\" typeface=\"MS Mincho\"/><a:font script=\"Hans\" typeface=\"宋体\"/>"
         "</a:minorFont></a:fontScheme></a:themeElements></a:theme>"}};
}

} // namespace tallyro::test
