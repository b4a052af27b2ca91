/*
 * Tests SoapResponseReader on reply documents. ReadResult finds the named operation's Response and
 * Result elements inside the SOAP Envelope and Body, matching elements by namespace rather than by
 * prefix. ReadFault extracts and classifies a SOAP fault. One reader is created and then reused
 * across many documents, including ones it refuses, and a refused read must leave the output
 * untouched.
 */
#include "SoapResponse.h"
#include "SoapTestServer.h"

#include <gtest/gtest.h>

using namespace tallyro;
using tallyro::test::SoapFaultBody;
using tallyro::test::SoapResultBody;

namespace {
// Declares the SOAP envelope prefix and the xsi prefix, so wrapped test bodies can use xsi:nil
// without building a full document through SoapResultBody.
const char* kEnvOpen = "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\""
                       " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"><s:Body>";
const char* kEnvClose = "</s:Body></s:Envelope>";

std::string Wrap(const std::string& inner)
{
    return kEnvOpen + inner + kEnvClose;
}

// The XML declaration must stay the first thing in a document, so it is cut off through "?>" to
// let a DOCTYPE go in front of the root; the callers pass SoapResultBody output, which always
// starts with a declaration.
std::string WithoutDeclaration(const std::string& document)
{
    return document.substr(document.find("?>") + 2);
}

// Nested(3) gives "<n><n><n></n></n></n>"; the test uses 200 levels, which the reader refuses.
std::string Nested(int depth)
{
    std::string open, close;
    for (int i = 0; i < depth; ++i) {
        open += "<n>";
        close += "</n>";
    }
    return open + close;
}
} // namespace

TEST(SoapResponse, Results)
{
    struct Case
    {
        const char* name;
        std::string body;
        bool ok;
        bool nil;
        std::string text;
    };
    const std::string ns = " xmlns=\"http://brimwell.org/ctk/\"";
    // Successful rows show that entities and numeric references are decoded to UTF-8 and CDATA is
    // unwrapped. A nil value of "true" or "1" yields nil with empty text even when content is
    // present, and a missing Result counts as nil. An unqualified Result is found under a prefixed
    // Response, and header blocks and unknown siblings are skipped. An xmlns="" on Result and a
    // nil attribute in a foreign namespace do not make the result nil. Failing rows cover unbound
    // or rebound prefixes, other operations and namespaces, missing Envelope or Body, faults,
    // child elements, duplicate results, malformed input, any DOCTYPE and deep nesting.
    const Case cases[] = {
        {"plain", SoapResultBody("GetChapterList", "[1,2]"), true, false, "[1,2]"},
        {"entities", SoapResultBody("GetChapterList", "a&amp;b&lt;c&gt;&#x4E2D;&quot;"), true, false,
         "a&b<c>\xE4\xB8\xAD\""},
        {"cdata", SoapResultBody("GetChapterList", "<![CDATA[<x>]]>"), true, false, "<x>"},
        {"empty", SoapResultBody("GetChapterList", ""), true, false, ""},
        {"nil true",
         Wrap("<GetChapterListResponse" + ns +
              "><GetChapterListResult xsi:nil=\"true\"/>"
              "</GetChapterListResponse>"),
         true, true, ""},
        {"nil 1",
         Wrap("<GetChapterListResponse" + ns +
              "><GetChapterListResult xsi:nil=\"1\">x"
              "</GetChapterListResult></GetChapterListResponse>"),
         true, true, ""},
        {"no result element", Wrap("<GetChapterListResponse" + ns + "/>"), true, true, ""},
        {"unqualified result",
         Wrap("<r:GetChapterListResponse xmlns:r=\"http://brimwell.org/ctk/\">"
              "<GetChapterListResult>u</GetChapterListResult></r:GetChapterListResponse>"),
         true, false, "u"},
        {"header and unknown elements",
         "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Header><h>1</h></s:Header>"
         "<s:Body><GetChapterListResponse" +
             ns +
             "><Extra>e</Extra><GetChapterListResult>v"
             "</GetChapterListResult></GetChapterListResponse></s:Body></s:Envelope>",
         true, false, "v"},
        {"redeclared prefixes",
         "<a:Envelope xmlns:a=\"http://schemas.xmlsoap.org/soap/envelope/\"><a:Body xmlns:a=\"urn:other\" "
         "xmlns:b=\"http://schemas.xmlsoap.org/soap/envelope/\"><b:Dummy/></a:Body></a:Envelope>",
         false, false, ""},
        {"default namespace undeclared for the result",
         Wrap("<GetChapterListResponse" + ns +
              "><GetChapterListResult xmlns=\"\">x</GetChapterListResult>"
              "</GetChapterListResponse>"),
         true, false, "x"},
        {"nil of another namespace",
         Wrap("<GetChapterListResponse" + ns +
              "><GetChapterListResult xmlns:n=\"urn:n\" n:nil=\"true\">x"
              "</GetChapterListResult></GetChapterListResponse>"),
         true, false, "x"},
        {"undeclared prefix", Wrap("<q:GetChapterListResponse/>"), false, false, ""},
        {"other operation", SoapResultBody("GetKeypointList", "x"), false, false, ""},
        {"wrong namespace",
         Wrap("<GetChapterListResponse xmlns=\"urn:other\"><GetChapterListResult>x"
              "</GetChapterListResult></GetChapterListResponse>"),
         false, false, ""},
        {"not an envelope", "<GetChapterListResponse/>", false, false, ""},
        {"no body", "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"/>", false, false, ""},
        {"fault instead", SoapFaultBody("soap:Server", "x"), false, false, ""},
        {"element in result", SoapResultBody("GetChapterList", "<b>x</b>"), false, false, ""},
        {"two results",
         Wrap("<GetChapterListResponse" + ns +
              "><GetChapterListResult>1</GetChapterListResult>"
              "<GetChapterListResult>2</GetChapterListResult></GetChapterListResponse>"),
         false, false, ""},
        {"truncated", SoapResultBody("GetChapterList", "x").substr(0, 120), false, false, ""},
        {"unknown entity", SoapResultBody("GetChapterList", "&nbsp;"), false, false, ""},
        {"not xml", "Service Unavailable", false, false, ""},
        {"empty", "", false, false, ""},
        {"doctype",
         "<!DOCTYPE s:Envelope [<!ENTITY a \"aaaa\">]>" +
             WithoutDeclaration(SoapResultBody("GetChapterList", "&a;")),
         false, false, ""},
        {"deep nesting",
         Wrap("<GetChapterListResponse" + ns + ">" + Nested(200) + "</GetChapterListResponse>"), false, false,
         ""},
    };
    // Create runs once; reusing the same reader for every row also checks that nothing carries
    // over from one document to the next.
    SoapResponseReader reader;
    ASSERT_TRUE(reader.Create());
    for (const Case& c : cases) {
        SoapResult result;
        // A sentinel value proves that failed reads never write to the result text.
        result.text = "untouched";
        ASSERT_EQ(reader.ReadResult(c.body, "GetChapterList", result), c.ok) << c.name;
        if (!c.ok) {
            EXPECT_EQ(result.text, "untouched") << c.name;
            continue;
        }
        EXPECT_EQ(result.nil, c.nil) << c.name;
        EXPECT_EQ(result.text, c.text) << c.name;
    }
}

TEST(SoapResponse, EntityExpansionIsRefused)
{
    // l0 is 15 characters and each of l1 to l9 holds ten references to the previous entity, so
    // expanding l9 would produce 10^9 × 15, about 1.5e10 characters.
    std::string dtd = "<!DOCTYPE lol [<!ENTITY l0 \"lollollollollol\">";
    for (int i = 1; i < 10; ++i) {
        dtd += "<!ENTITY l" + std::to_string(i) + " \"";
        for (int k = 0; k < 10; ++k)
            dtd += "&l" + std::to_string(i - 1) + ";";
        dtd += "\">";
    }
    dtd += "]>";
    SoapResponseReader reader;
    ASSERT_TRUE(reader.Create());
    SoapResult result;
    EXPECT_FALSE(reader.ReadResult(dtd + WithoutDeclaration(SoapResultBody("GetChapterList", "&l9;")),
                                   "GetChapterList", result));
    // The reader stays usable after a refused document.
    EXPECT_TRUE(reader.ReadResult(SoapResultBody("GetChapterList", "ok"), "GetChapterList", result));
    // The successful read overwrites the result left behind by the refused one.
    EXPECT_EQ(result.text, "ok");
}

TEST(SoapResponse, Faults)
{
    struct Case
    {
        const char* name;
        std::string body;
        bool ok;
        FaultCategory category;
        const char* code;
    };
    // A faultcode must be a prefixed name whose prefix is bound to the SOAP envelope namespace.
    // The category comes from the local name after surrounding whitespace is trimmed, and code
    // holds the local name without its prefix. A dotted name such as Server.Database falls into
    // kOther. An unprefixed code, a foreign namespace or an unbound prefix makes the read fail, as
    // do documents with no fault at all.
    const Case cases[] = {
        {"server", SoapFaultBody("soap:Server", "boom"), true, FaultCategory::kServer, "Server"},
        {"client", SoapFaultBody("soap:Client", "bad"), true, FaultCategory::kClient, "Client"},
        {"version", SoapFaultBody(" soap:VersionMismatch ", "v"), true, FaultCategory::kVersionMismatch,
         "VersionMismatch"},
        {"must understand", SoapFaultBody("soap:MustUnderstand", "m"), true, FaultCategory::kMustUnderstand,
         "MustUnderstand"},
        {"other name", SoapFaultBody("soap:Server.Database", "d"), true, FaultCategory::kOther,
         "Server.Database"},
        {"no prefix", SoapFaultBody("Server", "x"), false, FaultCategory::kOther, ""},
        {"prefix of another namespace",
         "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\" "
         "xmlns:q=\"urn:q\"><soap:Body>"
         "<soap:Fault><faultcode>q:Server</faultcode><faultstring>x</faultstring></soap:Fault></soap:Body>"
         "</soap:Envelope>",
         false, FaultCategory::kOther, ""},
        {"unbound prefix", SoapFaultBody("zz:Server", "x"), false, FaultCategory::kOther, ""},
        {"no fault", SoapResultBody("GetChapterList", "x"), false, FaultCategory::kOther, ""},
        {"html", "<html><body>error</body></html>", false, FaultCategory::kOther, ""},
    };
    SoapResponseReader reader;
    ASSERT_TRUE(reader.Create());
    for (const Case& c : cases) {
        SoapFault fault;
        // Rows expected to fail only check the return value; the category and code fields are left
        // unchecked.
        ASSERT_EQ(reader.ReadFault(c.body, fault), c.ok) << c.name;
        if (!c.ok)
            continue;
        EXPECT_EQ(fault.category, c.category) << c.name;
        EXPECT_EQ(fault.code, c.code) << c.name;
    }
}

TEST(SoapResponse, FaultFieldsAndLocalPrefix)
{
    // The x prefix is declared on faultcode itself and still counts. faultstring has its entity
    // decoded, and the detail text is the text of all its child elements joined together.
    const std::string body =
        "<e:Envelope xmlns:e=\"http://schemas.xmlsoap.org/soap/envelope/\"><e:Body><e:Fault>"
        "<faultcode xmlns:x=\"http://schemas.xmlsoap.org/soap/envelope/\">x:Client</faultcode>"
        "<faultstring>bad &amp; wrong</faultstring><faultactor>urn:actor</faultactor>"
        "<detail><a>one</a><b>two</b></detail></e:Fault></e:Body></e:Envelope>";
    SoapResponseReader reader;
    ASSERT_TRUE(reader.Create());
    SoapFault fault;
    ASSERT_TRUE(reader.ReadFault(body, fault));
    EXPECT_EQ(fault.category, FaultCategory::kClient);
    EXPECT_EQ(fault.string, "bad & wrong");
    EXPECT_EQ(fault.actor, "urn:actor");
    EXPECT_EQ(fault.detail, "onetwo");
}
