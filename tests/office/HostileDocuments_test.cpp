// Documents that are missing, broken or built to exhaust the grader each score 0 for their
// points, with a log line, and leave the other questions graded.
#include "OfficeFixture.h"
#include "PackageWriter.h"

#include "core/Encoding.h"

#include <algorithm>
#include <cstring>
#include <fstream>

namespace tallyro::test {
namespace {

std::string ReadBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Writes the stored uncompressed size of every entry as `size`, in the local headers and the
// central directory: the archive then lies about how much it unpacks to.
void LieAboutSizes(const fs::path& path, uint32_t size)
{
    std::string bytes = ReadBytes(path);
    auto patch = [&](const char* signature, size_t offset) {
        for (size_t at = bytes.find(signature, 0, 4); at != std::string::npos;
             at = bytes.find(signature, at + 4, 4)) {
            std::memcpy(&bytes[at + offset], &size, 4); // little-endian machine
        }
    };
    patch("PK\x03\x04", 22);
    patch("PK\x01\x02", 24);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

TEST_F(GradingTest, HostileAnswerDocumentsScoreZeroWithALogLine)
{
    const fs::path dj = DataDir() / "info" / "dj";
    std::ofstream(dj / "empty.docx").flush();
    std::ofstream(dj / "corrupt.docx") << "PK\x03\x04 this is not really a zip archive";
    {
        std::string truncated = ReadBytes(Doc("1cz01_stand.docx"));
        truncated.resize(truncated.size() / 2);
        std::ofstream(dj / "truncated.docx", std::ios::binary) << truncated;
    }
    WritePackage(dj / "plain.docx", {{"readme.txt", "just a zip"}});
    const std::string billion =
        "<!DOCTYPE w:document [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;\">"
        "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;\">]>";
    WritePackage(
        dj / "entities.docx",
        {{"[Content_Types].xml", kContentTypes},
         {"_rels/.rels", kRels},
         {"word/document.xml", "<?xml version=\"1.0\"?>" + billion + kDocumentHead.substr(21) +
                                   "<w:body><w:p><w:r><w:t>&d;</w:t></w:r></w:p></w:body></w:document>"}});
    WritePackage(
        dj / "dtd.docx",
        {{"[Content_Types].xml", kContentTypes},
         {"_rels/.rels", kRels},
         {"word/document.xml", "<?xml version=\"1.0\"?><!DOCTYPE w:document SYSTEM \"file:///etc/passwd\">" +
                                   kDocumentHead.substr(21) + "<w:body/></w:document>"}});
    // 100 MB of paragraphs in the main part.
    Filler huge{kDocumentHead + "<w:body>", ' ', 100u << 20};
    WritePackage(dj / "huge.docx", {{"[Content_Types].xml", kContentTypes}, {"_rels/.rels", kRels}}, &huge);
    // 160 MB of one byte, packed to a few hundred kilobytes, and then claiming to be small.
    Filler bomb{kDocumentHead, 'a', 160u << 20};
    WritePackage(dj / "bomb.docx", {{"[Content_Types].xml", kContentTypes}, {"_rels/.rels", kRels}}, &bomb);
    LieAboutSizes(dj / "bomb.docx", 4096);

    struct Case
    {
        const char* file;
        const char* logged; // part of the log line
    };
    const Case cases[] = {
        {"missing.docx", "cannot open as a zip archive"},
        {"empty.docx", "cannot open as a zip archive"},
        {"corrupt.docx", "cannot open as a zip archive"},
        {"truncated.docx", "cannot open as a zip archive"},
        {"plain.docx", "not an OOXML package"},
        {"entities.docx", "declares a document type"},
        {"dtd.docx", "declares a document type"},
        {"huge.docx", "too large"},
        {"bomb.docx", "word/document.xml"},
    };
    LogCapture log;
    CztList questions;
    for (const Case& c : cases) {
        questions.push_back(Operation(L"1cz01_stand.docx", Utf8ToWide(c.file), L"text:p2,orientation"));
    }
    questions.push_back(Operation(L"1cz01_stand.docx", L"1cz01.docx", L"text:p2,orientation")); // 1 of 2
    ASSERT_EQ(Grade(questions), kGradingDone);
    const std::vector<LogLine> lines = log.Take();
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(questions[i].score, 0) << cases[i].file;
        const bool found = std::any_of(lines.begin(), lines.end(), [&](const LogLine& l) {
            return l.level == "ERROR" && l.message.find(cases[i].file) != std::string::npos &&
                   l.message.find(cases[i].logged) != std::string::npos;
        });
        EXPECT_TRUE(found) << cases[i].file << " not logged with \"" << cases[i].logged << "\"";
    }
    EXPECT_EQ(questions.back().score, 5);
}

} // namespace
} // namespace tallyro::test
