// The request side of a question-bank call: operation descriptions, the SOAP document and the
// HTTP header block, built byte for byte as the service expects them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tallyro {

struct SoapOperation
{
    const char* name;
    const char* const* params; // child element names in the service's order
    std::size_t count;
};

// One request value: a string (null is written as xsi:nil) or a 32-bit integer.
struct SoapValue
{
    static SoapValue Text(const char16_t* text) { return SoapValue{text, 0, false}; }
    static SoapValue Int(std::int32_t number) { return SoapValue{nullptr, number, true}; }
    const char16_t* text;
    std::int32_t number;
    bool isInt;
};

// The start tag of every request envelope.
extern const char kEnvelopeStartTag[];

// Appends the text up to its first zero unit as pure ASCII XML character data.
void AppendEncodedText(std::string& out, const char16_t* text);
// The whole request document; values holds op.count entries in the service's order.
std::string BuildRequestDocument(const SoapOperation& op, const SoapValue* values);
// The HTTP header block of a request, up to and including the empty line.
std::string BuildRequestHead(const std::string& target, const std::string& host, const char* operation,
                             std::size_t contentLength);

} // namespace tallyro
