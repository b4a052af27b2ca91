// Pack framing of the exam-site connection: every pack is a 4-byte little-endian header
// (flag << 22) | length followed by `length` body bytes. The flag is 0 and then not checked;
// a length outside 1..kPackMaxLength is a protocol error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tallyro {

constexpr size_t kPackHeaderSize = 4;
constexpr uint32_t kPackMaxLength = 0x40000;
constexpr uint32_t kPackLengthMask = 0x3FFFFF;

// Header and body of one pack; `length` must be 1..kPackMaxLength.
std::string EncodePack(const void* body, size_t length);

// Splits a byte stream into whole packs.
class PackDeframer
{
public:
    enum class Result
    {
        Ok,            // every byte consumed
        ProtocolError, // a header outside the limits; the stream cannot be used any more
        Stopped,       // the pack handler asked to stop; the rest of the input is dropped
    };

    // Called with each whole pack; returns false to stop consuming.
    template <typename Handler> Result Feed(const uint8_t* data, size_t size, Handler&& onPack);

    // A header or a body is partly read: the peer closing now cuts a pack.
    bool InsidePack() const { return m_failed || m_headerHave > 0 || m_bodyWant > 0; }
    void Reset();

private:
    // Takes header bytes; false on a protocol error.
    bool TakeHeaderByte(uint8_t byte);

    uint8_t m_header[kPackHeaderSize] = {};
    size_t m_headerHave = 0;
    std::vector<uint8_t> m_body;
    size_t m_bodyWant = 0; // body length of the pack being read, 0 between packs
    bool m_failed = false;
};

template <typename Handler>
PackDeframer::Result PackDeframer::Feed(const uint8_t* data, size_t size, Handler&& onPack)
{
    if (m_failed) {
        return Result::ProtocolError;
    }
    size_t pos = 0;
    while (pos < size) {
        if (m_bodyWant == 0) {
            if (!TakeHeaderByte(data[pos++])) {
                return Result::ProtocolError;
            }
            continue;
        }
        size_t need = m_bodyWant - m_body.size();
        size_t avail = size - pos;
        if (m_body.empty() && avail >= need) {
            // The whole body is in the input: hand it over without copying.
            const uint8_t* body = data + pos;
            pos += need;
            m_bodyWant = 0;
            if (!onPack(body, need)) {
                return Result::Stopped;
            }
            continue;
        }
        size_t take = avail < need ? avail : need;
        m_body.insert(m_body.end(), data + pos, data + pos + take);
        pos += take;
        if (m_body.size() == m_bodyWant) {
            std::vector<uint8_t> body;
            body.swap(m_body);
            m_bodyWant = 0;
            if (!onPack(body.data(), body.size())) {
                return Result::Stopped;
            }
        }
    }
    return Result::Ok;
}

} // namespace tallyro
