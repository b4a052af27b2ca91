// Any byte stream, cut into chunks at boundaries taken from the input: the deframer yields
// packs of 1..max bytes that, framed again, are exactly the stream it accepted.
#include "link/PackFrame.h"

#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) {
        return 0;
    }
    const size_t chunk = 1 + data[0] % 64;
    const uint8_t* stream = data + 1;
    const size_t length = size - 1;

    tallyro::PackDeframer deframer;
    std::string reframed;
    size_t consumed = 0;
    bool failed = false;
    for (size_t pos = 0; pos < length && !failed; pos += chunk) {
        size_t n = length - pos < chunk ? length - pos : chunk;
        auto result = deframer.Feed(stream + pos, n, [&](const uint8_t* body, size_t bodySize) {
            if (bodySize < 1 || bodySize > tallyro::kPackMaxLength) {
                std::abort();
            }
            reframed += tallyro::EncodePack(body, bodySize);
            return true;
        });
        failed = result == tallyro::PackDeframer::Result::ProtocolError;
        if (!failed) {
            consumed = pos + n;
        }
    }
    if (!failed) {
        // Everything not yet delivered is an unfinished pack.
        if (reframed.size() > consumed || (reframed.size() < consumed) != deframer.InsidePack()) {
            std::abort();
        }
    }
    // Framing ignores the flag bits: compare lengths and bodies only.
    for (size_t at = 0; at < reframed.size();) {
        size_t bodySize = static_cast<uint8_t>(reframed[at]) | static_cast<uint8_t>(reframed[at + 1]) << 8 |
                          static_cast<size_t>(static_cast<uint8_t>(reframed[at + 2]) & 0x3F) << 16;
        if ((static_cast<size_t>(stream[at]) | static_cast<size_t>(stream[at + 1]) << 8 |
             (static_cast<size_t>(stream[at + 2]) & 0x3F) << 16) != bodySize ||
            reframed.compare(at + 4, bodySize, reinterpret_cast<const char*>(stream) + at + 4, bodySize) !=
                0) {
            std::abort();
        }
        at += 4 + bodySize;
    }
    return 0;
}
