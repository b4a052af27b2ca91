// Feeds arbitrary response bodies to the SOAP response and fault reader, and checks that the quick
// XML reader reads no document that expat refuses.
#include "SoapResponse.h"
#include "XmlSubset.h"

#include <expat.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {
class NoEvents final : public tallyro::XmlEvents
{
public:
    bool StartElement(std::string_view, const tallyro::XmlAttribute*, std::size_t) override { return true; }
    bool EndElement() override { return true; }
    bool Characters(std::string_view) override { return true; }
};

bool ExpatAccepts(const std::string& body)
{
    XML_Parser parser = XML_ParserCreate(nullptr);
    const bool ok = parser != nullptr && body.size() <= INT_MAX &&
                    XML_Parse(parser, body.data(), static_cast<int>(body.size()), XML_TRUE) == XML_STATUS_OK;
    if (parser != nullptr)
        XML_ParserFree(parser);
    return ok;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static tallyro::SoapResponseReader reader;
    if (!reader.IsCreated() && !reader.Create())
        return 0;
    const std::string body(reinterpret_cast<const char*>(data), size);
    tallyro::SoapResult result;
    if (reader.ReadResult(body, "GetChapterList", result) && result.nil && !result.text.empty())
        __builtin_trap(); // a null result carries no text
    tallyro::SoapFault fault;
    reader.ReadFault(body, fault);

    NoEvents events;
    std::vector<tallyro::XmlAttribute> attributes;
    std::vector<std::string_view> open;
    if (tallyro::ReadXmlSubset(body, events, attributes, open) == tallyro::SubsetRead::kRead &&
        !ExpatAccepts(body))
        __builtin_trap(); // the quick reader took a document that is not well-formed
    return 0;
}
