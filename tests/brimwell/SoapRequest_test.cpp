/*
 * Pins the exact bytes of the request side: how text values are escaped for XML, the SOAP document
 * built from an operation's parameter names and values, and the HTTP header block sent before it.
 * Expected strings are spelled out in full, so any change in spacing or order fails.
 */
#include "SoapRequest.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace tallyro;

TEST(SoapRequest, EnvelopeStartTagIs227Characters)
{
    // The length is pinned so that any edit to the start tag is caught; the document tests below
    // reuse the constant rather than spelling it out.
    EXPECT_EQ(std::strlen(kEnvelopeStartTag), 227u);
}

TEST(SoapRequest, ValueEncoding)
{
    struct Case
    {
        const char16_t* text;
        const char* wire;
    };
    // Only <, & and > get named escapes; quotes pass through. Control characters, DEL and
    // non-ASCII characters become hex references padded to four digits. A surrogate pair is
    // combined into one six-digit reference, and a lone surrogate is written as its own unit
    // value.
    const Case cases[] = {
        {u"", ""},
        {u"plain ~text", "plain ~text"},
        {u"a<b & c>d", "a&lt;b &amp; c&gt;d"},
        {u"\"quoted\" 'apos'", "\"quoted\" 'apos'"},
        {u"\u4E2D\u6587", "&#x4E2D;&#x6587;"},
        {u"caf\u00E9", "caf&#x00E9;"},
        {u"tab\tline\n", "tab&#x0009;line&#x000A;"},
        {u"del\u007F", "del&#x007F;"},
        {u"\U0001F600", "&#x01F600;"}, // a surrogate pair is one code point
        {u"\xD800x", "&#xD800;x"},     // unpaired high surrogate
        {u"x\xDC00", "x&#xDC00;"},     // unpaired low surrogate
        {u"stop\0hidden", "stop"},     // the text ends at the first zero unit
    };
    for (const Case& c : cases) {
        std::string out;
        AppendEncodedText(out, c.text);
        EXPECT_EQ(out, c.wire) << c.wire;
    }
}

TEST(SoapRequest, DocumentWithStringsIntegersNilAndNoParameters)
{
    const char* const params[] = {"pageindex", "zjname", "missing"};
    // The operation carries its parameter names and their count; the values array is read in the
    // same order and must have at least that many entries.
    const SoapOperation op{"GetZjInfo", params, 3};
    // Int writes decimal digits with the sign, Text escapes its content, and Text(nullptr) becomes
    // a self-closed element with xsi:nil="1".
    const SoapValue values[] = {SoapValue::Int(-12), SoapValue::Text(u"x&y"), SoapValue::Text(nullptr)};
    EXPECT_EQ(BuildRequestDocument(op, values),
              std::string(kEnvelopeStartTag) +
                  "<soap:Body><GetZjInfo xmlns=\"http://brimwell.org/ctk/\"><pageindex>-12</pageindex>"
                  "<zjname>x&amp;y</zjname><missing xsi:nil=\"1\"/></GetZjInfo></soap:Body></soap:Envelope>");

    const SoapOperation none{"GetTkNumInfo", nullptr, 0};
    // With zero parameters the values pointer may be null, and the operation element is still
    // written as an open and close tag pair rather than self-closed.
    EXPECT_EQ(BuildRequestDocument(none, nullptr),
              std::string(kEnvelopeStartTag) +
                  "<soap:Body><GetTkNumInfo xmlns=\"http://brimwell.org/ctk/\"></GetTkNumInfo>"
                  "</soap:Body></soap:Envelope>");
}

TEST(SoapRequest, HeaderBlockOrder)
{
    // The header order is fixed. Content-Length is whatever the caller passes, and SOAPAction is
    // the service namespace followed by the operation name, in quotes.
    EXPECT_EQ(BuildRequestHead("/svc/CTK.asmx?x=1", "bank.example", "Login", 321),
              "POST /svc/CTK.asmx?x=1 HTTP/1.1\r\n"
              "Content-Length: 321\r\n"
              "Content-Type: text/xml; charset=utf-8\r\n"
              "SOAPAction: \"http://brimwell.org/ctk/Login\"\r\n"
              "Accept: text/xml\r\n"
              "Host: bank.example\r\n"
              "User-Agent: Microsoft-ATL-Native/10.00\r\n"
              "\r\n");
}
