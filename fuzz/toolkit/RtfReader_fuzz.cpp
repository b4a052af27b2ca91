// Any byte string must parse without a crash, hang or unbounded growth.
#include "toolkit/RtfReader.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const tallyro::RtfText text = tallyro::ParseRtf(std::string(reinterpret_cast<const char*>(data), size));
    (void)text.PlainText();
    return 0;
}
