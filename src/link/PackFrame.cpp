/*
 * Writes the pack header with EncodePack and reads it back one byte at a time in PackDeframer,
 * which learns each body length from a whole header and then reads that many body bytes.
 */
#include "link/PackFrame.h"

namespace tallyro {

std::string EncodePack(const void* body, size_t length)
{
    // Example: length 300 is 0x12C, written low byte first as 2C 01 00 00, with the flag bits left
    // at zero.
    uint32_t header = static_cast<uint32_t>(length) & kPackLengthMask;
    std::string pack;
    pack.reserve(kPackHeaderSize + length);
    for (size_t i = 0; i < kPackHeaderSize; ++i) {
        pack.push_back(static_cast<char>((header >> (8 * i)) & 0xFF));
    }
    pack.append(static_cast<const char*>(body), length);
    return pack;
}

bool PackDeframer::TakeHeaderByte(uint8_t byte)
{
    m_header[m_headerHave++] = byte;
    if (m_headerHave < kPackHeaderSize) {
        return true;
    }
    m_headerHave = 0;
    uint32_t header = static_cast<uint32_t>(m_header[0]) | static_cast<uint32_t>(m_header[1]) << 8 |
                      static_cast<uint32_t>(m_header[2]) << 16 | static_cast<uint32_t>(m_header[3]) << 24;
    uint32_t length = header & kPackLengthMask;
    // m_failed stays set, so every later Feed returns ProtocolError until Reset is called.
    if (length == 0 || length > kPackMaxLength) {
        m_failed = true;
        return false;
    }
    m_bodyWant = length;
    m_body.clear();
    // The reservation is capped so a large announced length is not allocated before its bytes
    // arrive.
    m_body.reserve(length < 4096 ? length : 4096);
    return true;
}

void PackDeframer::Reset()
{
    m_headerHave = 0;
    m_body.clear();
    m_bodyWant = 0;
    m_failed = false;
}

} // namespace tallyro
