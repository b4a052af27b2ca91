#include "Documents.h"

#include "ZipWriter.h"
#include "core/Encoding.h"

#include <cstdio>

namespace tallyro {
namespace {

constexpr const char* kContentTypes =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
    "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
    "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
    "<Override PartName=\"/word/document.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
    "</Types>";

constexpr const char* kPackageRels =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
    "Target=\"word/document.xml\"/>"
    "</Relationships>";

std::string XmlEscape(const std::string& text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string DocumentXml(const SampleDocument& document)
{
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                      "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
                      "<w:body>";
    for (const SampleParagraph& p : document) {
        xml += "<w:p><w:r>";
        if (p.bold) {
            xml += "<w:rPr><w:b/></w:rPr>";
        }
        xml += "<w:t>" + XmlEscape(p.text) + "</w:t></w:r></w:p>";
    }
    xml += "<w:sectPr/></w:body></w:document>";
    return xml;
}

} // namespace

bool WriteDocx(const std::string& path, const SampleDocument& document, std::string& error)
{
    ZipWriter zip(path);
    bool ok = zip.AddFile("[Content_Types].xml", kContentTypes) && zip.AddFile("_rels/.rels", kPackageRels) &&
              zip.AddFile("word/document.xml", DocumentXml(document)) && zip.Close();
    if (!ok) {
        error = zip.Error();
    }
    return ok;
}

std::string NoticeRtf(const std::string& noticeUtf8)
{
    std::string rtf =
        "{\\rtf1\\ansi\\ansicpg936\\deff0{\\fonttbl{\\f0\\fnil\\fcharset134 \\'cb\\'ce\\'cc\\'e5;}}\n"
        "\\viewkind4\\uc1\\pard\\f0\\fs28 ";
    const std::string gbk = Utf8ToAnsi(noticeUtf8);
    for (unsigned char c : gbk) {
        if (c == '\n') {
            rtf += "\\par\n";
        } else if (c == '\\' || c == '{' || c == '}') {
            rtf += '\\';
            rtf += static_cast<char>(c);
        } else if (c >= 0x80) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\'%02x", c);
            rtf += escaped;
        } else {
            rtf += static_cast<char>(c);
        }
    }
    rtf += "\\par\n}\n";
    return rtf;
}

} // namespace tallyro
