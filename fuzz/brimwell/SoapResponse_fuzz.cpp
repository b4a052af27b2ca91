// Feeds arbitrary response bodies to the SOAP response and fault reader.
#include "SoapResponse.h"

#include <cstddef>
#include <cstdint>
#include <string>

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
    return 0;
}
