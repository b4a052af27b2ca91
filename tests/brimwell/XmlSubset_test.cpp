// The quick XML reader against expat: whatever it reads, expat must accept with the same events.
#include "SoapTestServer.h"
#include "XmlSubset.h"

#include <expat.h>
#include <gtest/gtest.h>

#include <random>
#include <string>

using namespace tallyro;

namespace {

// Events as text; neighbouring texts are merged, as parsers may split them anywhere.
class Recorder final : public XmlEvents
{
public:
    // Flushes pending text first, so text and tags log in document order. Attributes are logged as
    // name=[value] in the order received.
    bool StartElement(std::string_view name, const XmlAttribute* attributes, std::size_t count) override
    {
        Flush();
        log += "<" + std::string(name);
        for (std::size_t i = 0; i < count; ++i)
            log += " " + std::string(attributes[i].name) + "=[" + std::string(attributes[i].value) + "]";
        log += ">";
        return true;
    }
    // Logs no element name. A mismatched close therefore looks the same as a matched one here, and
    // agreement relies on both readers refusing such documents.
    bool EndElement() override
    {
        Flush();
        log += "</>";
        return true;
    }
    // Text is only collected; it reaches the log on the next tag or on Flush, so a run split into
    // pieces logs the same as one whole run.
    bool Characters(std::string_view text) override
    {
        pending += text;
        return true;
    }
    // Wraps the pending text in braces. An empty pending string writes nothing, so "{}" never
    // appears in the log.
    void Flush()
    {
        if (!pending.empty())
            log += "{" + pending + "}";
        pending.clear();
    }
    std::string log;
    std::string pending;
};

// Expat's verdict and events; null when it refuses the document.
bool ExpatEvents(const std::string& document, std::string& log)
{
    // Uses the same Recorder as Quick, so the two logs are directly comparable.
    Recorder recorder;
    // A null encoding argument with no namespace processing, so prefixed names such as
    // soap:Envelope arrive as written.
    XML_Parser parser = XML_ParserCreate(nullptr);
    XML_SetUserData(parser, &recorder);
    XML_SetElementHandler(
        parser,
        [](void* data, const XML_Char* name, const XML_Char** atts) {
            std::vector<XmlAttribute> list;
            // Expat passes attributes as a null-terminated array of alternating names and values.
            for (int i = 0; atts[i] != nullptr; i += 2)
                list.push_back(XmlAttribute{atts[i], atts[i + 1]});
            static_cast<Recorder*>(data)->StartElement(name, list.data(), list.size());
        },
        [](void* data, const XML_Char*) { static_cast<Recorder*>(data)->EndElement(); });
    XML_SetCharacterDataHandler(parser, [](void* data, const XML_Char* s, int len) {
        static_cast<Recorder*>(data)->Characters(std::string_view(s, static_cast<std::size_t>(len)));
    });
    // The whole document is one final buffer, so expat reports any incompleteness in this single
    // call.
    const bool ok =
        XML_Parse(parser, document.data(), static_cast<int>(document.size()), XML_TRUE) == XML_STATUS_OK;
    XML_ParserFree(parser);
    // Writes out any text still pending so the log is complete.
    recorder.Flush();
    log = recorder.log;
    return ok;
}

// The reader needs scratch vectors for attributes and open element names supplied by the caller;
// they are simply discarded after the call.
SubsetRead Quick(const std::string& document, std::string& log)
{
    Recorder recorder;
    std::vector<XmlAttribute> attributes;
    std::vector<std::string_view> open;
    const SubsetRead read = ReadXmlSubset(document, recorder, attributes, open);
    recorder.Flush();
    log = recorder.log;
    return read;
}

// A document the quick reader reads must be one expat accepts, with the same events.
void ExpectAgreement(const std::string& document, int& read)
{
    std::string quick, expat;
    // Documents the quick reader declines are not compared, since it hands those to the full
    // parser.
    if (Quick(document, quick) != SubsetRead::kRead)
        return;
    ++read;
    // Whatever the quick reader read must also be accepted by expat, or the test stops.
    ASSERT_TRUE(ExpatEvents(document, expat)) << document;
    EXPECT_EQ(quick, expat) << document;
}

// Exercises the XML declaration, both quote styles, newline and tab whitespace, named, decimal and
// hex references (one above U+FFFF), raw multibyte UTF-8, a lone ']' in text, '>' in an attribute
// value and an empty element.
const std::string kSample =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope "
    "xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\" xmlns:xsi='urn:x'>\n <soap:Body>"
    "<R xmlns=\"http://brimwell.org/ctk/\"><Result "
    "a=\">\xE4\xB8\xAD\">a&amp;b&lt;&#x4E2D;&#20013;&#x1F600;"
    "\xE4\xB8\xAD\t&quot;&apos;]x</Result><E/></R></soap:Body></soap:Envelope>\n";

} // namespace

TEST(XmlSubset, ReadsServiceResponsesLikeExpat)
{
    const std::string documents[] = {
        kSample,
        test::SoapResultBody("GetChapterList", "[{\"zjdm\":\"0101\"}] &#x7B2C;"),
        test::SoapFaultBody("soap:Server", "broken &amp; gone"),
        "<a/>",
        "<?xml version='1.0'?>\n<a x='1' y=\"'\"></a>\n",
        "<?xml version=\"1.0\" encoding=\"UTF-8\" ?><a/>",
    };
    for (const std::string& document : documents) {
        std::string quick, expat;
        // Each of these must be read fully and give the same event log as expat.
        EXPECT_EQ(Quick(document, quick), SubsetRead::kRead) << document;
        ASSERT_TRUE(ExpatEvents(document, expat)) << document;
        EXPECT_EQ(quick, expat) << document;
    }
}

TEST(XmlSubset, LeavesEverythingElseToTheFullParser)
{
    // Each must be declined, well-formed or not: a BOM, leading whitespace, comments, DOCTYPE,
    // CDATA, processing instructions, CR, unusual references, invalid or noncharacter UTF-8,
    // duplicate or crowded attributes, and declarations beyond version 1.0 with UTF-8 encoding.
    const char* const documents[] = {
        "",
        " ",
        "\xEF\xBB\xBF<a/>",
        "<a>",
        "<a></b>",
        "<a/><b/>",
        "<a/>x",
        "<a/><!-- c -->",
        "<!DOCTYPE a><a/>",
        "<a><![CDATA[x]]></a>",
        "<a><?pi x?></a>",
        "<a>\r\n</a>",
        "<a>]]></a>",
        "<a>&nbsp;</a>",
        "<a>&#0;</a>",
        "<a>&#xD;</a>",
        "<a>&#xFFFE;</a>",
        "<a>&#x110000;</a>",
        "<a>&#xD800;</a>",
        "<a>&#12a;</a>",
        "<a>&amp</a>",
        "<a>\xC0\x80</a>",
        "<a>\xED\xA0\x80</a>",
        "<a>\xEF\xBF\xBF</a>",
        "<a>\xF4\x90\x80\x80</a>",
        "<a>\xE4\xB8</a>",
        "<a>\x01</a>",
        "<a x='1' x='2'/>",
        "<a x='1'y='2'/>",
        "<a x='<'/>",
        "<a x='&amp;'/>",
        "<a x='\t'/>",
        "<a x=1/>",
        "<\xE4\xB8\xAD/>",
        "<1a/>",
        "< a/>",
        "<a/ >",
        "<?xml version='1.1'?><a/>",
        "<?xml version='1.0' encoding='latin1'?><a/>",
        "<?xml version='1.0' standalone='yes'?><a/>",
        " <?xml version='1.0'?><a/>",
        "<?xml version='1.0'?>",
    };
    for (const char* document : documents) {
        std::string log;
        EXPECT_EQ(Quick(document, log), SubsetRead::kNotInSubset) << document;
    }
}

TEST(XmlSubset, AgreesWithExpatOnMutatedDocuments)
{
    // Single-byte changes, insertions and deletions of a response, seeded so that runs repeat.
    const std::string alphabet = "<>/='\"&;#x:?! \t\n\r]a1\x80\xE4\xB8\xAD\xFF";
    // A fixed seed, so any disagreement reproduces on every run.
    std::mt19937 random(20261212);
    int read = 0;
    for (int round = 0; round < 20000; ++round) {
        std::string document = kSample;
        // One to three edits per round.
        const int edits = 1 + static_cast<int>(random() % 3);
        for (int e = 0; e < edits && !document.empty(); ++e) {
            const std::size_t at = random() % document.size();
            const char c = alphabet[random() % alphabet.size()];
            switch (random() % 3) {
            case 0:
                document[at] = c;
                break;
            case 1:
                // The cast gives the iterator offset the signed type it needs.
                document.insert(document.begin() + static_cast<long>(at), c);
                break;
            default:
                // Deletes one to four bytes; erase clamps at the end of the string.
                document.erase(at, 1 + random() % 4);
                break;
            }
        }
        ExpectAgreement(document, read);
        // Stops at the first failure rather than reporting thousands of similar ones.
        if (HasFatalFailure() || HasFailure())
            return;
    }
    // More than 2000 of the 20000 rounds must be read, so the agreement check covers real cases.
    EXPECT_GT(read, 2000); // the quick reader took a good share of them
}
