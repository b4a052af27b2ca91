// The response side of a question-bank call: reads a SOAP 1.1 response or fault, plain responses
// with the quick subset reader and all others with expat. Documents with a DTD, elements nested
// deeper than kMaxXmlDepth and malformed XML are refused.
#pragma once

#include "XmlSubset.h"

#include <expat.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tallyro {

struct SoapResult
{
    bool nil = false;
    std::string text; // UTF-8
};

enum class FaultCategory
{
    kVersionMismatch,
    kMustUnderstand,
    kClient,
    kServer,
    kOther
};

struct SoapFault
{
    FaultCategory category = FaultCategory::kOther;
    std::string code;   // local name of faultcode
    std::string string; // faultstring
    std::string actor;  // faultactor
    std::string detail; // text content of detail
};

class SoapResponseReader
{
public:
    SoapResponseReader();
    ~SoapResponseReader();
    SoapResponseReader(const SoapResponseReader&) = delete;
    SoapResponseReader& operator=(const SoapResponseReader&) = delete;

    // Creates the underlying parser; false when it cannot be made.
    bool Create();
    bool IsCreated() const { return m_parser != nullptr && m_walk != nullptr; }

    // The result of operation `operation` from a response body. A response element without a
    // result element gives a null result, as services send a null string.
    bool ReadResult(const std::string& body, const char* operation, SoapResult& out);
    // The SOAP fault of a body; false when there is none or its faultcode lacks the envelope prefix.
    bool ReadFault(const std::string& body, SoapFault& out);

private:
    struct Walk;
    bool Run(const std::string& body, Walk& walk);

    XML_Parser m_parser = nullptr;
    unsigned long m_salt = 0;
    std::unique_ptr<Walk> m_walk; // its buffers serve one document after another
    // Scratch space of the quick reader, kept between documents.
    std::vector<XmlAttribute> m_attributes;
    std::vector<std::string_view> m_open;
};

} // namespace tallyro
