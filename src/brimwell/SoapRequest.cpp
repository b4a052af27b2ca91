/*
 * Builds the bytes of one SOAP call: the envelope with the operation's element and its parameters
 * in the order op.params gives, and the HTTP head for it. Text values are escaped into pure ASCII
 * character data, with characters outside printable ASCII written as hex character references. The
 * head takes the document's length as contentLength, so the document has to be built first.
 */
#include "SoapRequest.h"

#include "ServiceConfig.h"

namespace tallyro {

const char kEnvelopeStartTag[] = "<soap:Envelope"
                                 " xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\""
                                 " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\""
                                 " xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\""
                                 " xmlns:soapenc=\"http://schemas.xmlsoap.org/soap/encoding/\">";

namespace {
// "&#x" and `digits` upper-case hex digits of value, then ";".
void AppendCharRef(std::string& out, unsigned long value, int digits)
{
    static const char kHex[] = "0123456789ABCDEF";
    // Twelve bytes hold "&#x", up to six digits and ';' (3 + 6 + 1 = 10).
    char buf[12] = {'&', '#', 'x'};
    for (int i = 0; i < digits; ++i)
        buf[3 + i] = kHex[(value >> (4 * (digits - 1 - i))) & 0xF];
    buf[3 + digits] = ';';
    out.append(buf, static_cast<std::size_t>(4 + digits));
}
} // namespace

void AppendEncodedText(std::string& out, const char16_t* text)
{
    for (const char16_t* p = text; *p != u'\0'; ++p) {
        const char16_t c = *p;
        if (c == u'&') {
            out += "&amp;";
        } else if (c == u'<') {
            out += "&lt;";
        } else if (c == u'>') {
            out += "&gt;";
        } else if (c >= 0x20 && c <= 0x7E) {
            out.push_back(static_cast<char>(c));
        } else if (c >= 0xD800 && c <= 0xDBFF && p[1] >= 0xDC00 && p[1] <= 0xDFFF) {
            const unsigned long cp =
                0x10000UL + ((static_cast<unsigned long>(c) - 0xD800) << 10) + (p[1] - 0xDC00);
            AppendCharRef(out, cp, 6);
            ++p;
        } else {
            // Controls, non-ASCII BMP units and unpaired surrogates take four digits; 'é' (0xE9)
            // becomes "&#x00E9;".
            AppendCharRef(out, c, 4);
        }
    }
}

std::string BuildRequestDocument(const SoapOperation& op, const SoapValue* values)
{
    std::string doc;
    doc.reserve(512);
    doc += kEnvelopeStartTag;
    doc += "<soap:Body><";
    doc += op.name;
    doc += " xmlns=\"";
    doc += kServiceNamespace;
    doc += "\">";
    // values must hold at least op.count entries; nothing here checks it.
    for (std::size_t i = 0; i < op.count; ++i) {
        const char* name = op.params[i];
        const SoapValue& value = values[i];
        // A null text is sent as a nil element, unlike an empty string, which gives an empty start
        // and end tag pair.
        if (!value.isInt && value.text == nullptr) {
            doc += '<';
            doc += name;
            doc += " xsi:nil=\"1\"/>";
            continue;
        }
        doc += '<';
        doc += name;
        doc += '>';
        if (value.isInt)
            doc += std::to_string(value.number);
        else
            AppendEncodedText(doc, value.text);
        doc += "</";
        doc += name;
        doc += '>';
    }
    doc += "</";
    doc += op.name;
    doc += "></soap:Body></soap:Envelope>";
    return doc;
}

std::string BuildRequestHead(const std::string& target, const std::string& host, const char* operation,
                             std::size_t contentLength)
{
    std::string head;
    head.reserve(256);
    head += "POST ";
    head += target;
    head += " HTTP/1.1\r\nContent-Length: ";
    head += std::to_string(contentLength);
    head += "\r\nContent-Type: text/xml; charset=utf-8\r\nSOAPAction: \"";
    // The operation name is appended with no separator, which relies on kServiceNamespace ending
    // in '/'.
    head += kServiceNamespace;
    head += operation;
    head += "\"\r\nAccept: text/xml\r\nHost: ";
    head += host;
    head += "\r\nUser-Agent: Microsoft-ATL-Native/10.00\r\n\r\n";
    return head;
}

} // namespace tallyro
