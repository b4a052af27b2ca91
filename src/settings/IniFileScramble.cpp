// The scrambled file format: every text byte XOR (length & 0xFF) XOR K, then "zvdq\0" XOR K.
#include "settings/IniFile.h"

#include <cstring>
#include <new>

namespace inifile {
namespace {

// Starting value of the key derivation. Files written by one build can be read only by builds
// that share this value: never change it once settings files are out on the sites.
constexpr uint64_t kScrambleStart = 0x5D1C7A93E04B2F68ULL;
constexpr char kScrambleSeed[] = "qxtmrwb";
constexpr char kTrailer[5] = {'z', 'v', 'd', 'q', '\0'};
constexpr size_t kTrailerSize = sizeof(kTrailer);

// K is derived once, on the first call, and reused by every scramble and unscramble after that.
unsigned char KeyByte()
{
    static const unsigned char key = static_cast<unsigned char>(DeriveScrambleKey() & 0xFF);
    return key;
}

struct FileCloser
{
    void operator()(std::FILE* file) const { std::fclose(file); }
};

} // namespace

// Splits kScrambleStart into two 32-bit halves and folds in the seed's seven characters: the low
// half is XORed with each sign-extended value, while the high half is inverted once per character,
// seven times, and so ends inverted.
uint64_t DeriveScrambleKey()
{
    uint32_t high = static_cast<uint32_t>(kScrambleStart >> 32);
    uint32_t low = static_cast<uint32_t>(kScrambleStart);
    // The bound leaves out the seed's terminating null, so only its seven characters count.
    for (size_t i = 0; i + 1 < sizeof(kScrambleSeed); ++i) {
        // The character with bit 7 set, sign-extended to 32 bits (so always negative).
        const int32_t c = static_cast<int32_t>(static_cast<unsigned char>(kScrambleSeed[i]) | 0x80u) - 0x100;
        low ^= static_cast<uint32_t>(c);
        high ^= c < 0 ? 0xFFFFFFFFu : 0u;
    }
    return (static_cast<uint64_t>(high) << 32) | low;
}

// Output is the n scrambled bytes followed by the five-byte trailer. A null text fails, and an
// empty one yields only the trailer.
bool ScrambleBuffer(const char* text, size_t n, std::string& out)
{
    if (!text) {
        return false;
    }
    // The mask depends on the length. A 300-byte text gives 300 & 0xFF = 44, so each byte is XORed
    // with 44 ^ K. A length of 256 leaves K alone.
    const unsigned char mask = static_cast<unsigned char>((n & 0xFF) ^ KeyByte());
    out.resize(n + kTrailerSize);
    for (size_t i = 0; i < n; ++i) {
        out[i] = static_cast<char>(static_cast<unsigned char>(text[i]) ^ mask);
    }
    for (size_t i = 0; i < kTrailerSize; ++i) {
        out[n + i] = static_cast<char>(static_cast<unsigned char>(kTrailer[i]) ^ KeyByte());
    }
    return true;
}

// Reverses ScrambleBuffer. The trailer is checked first, and then the mask is rebuilt from the
// text length, which is the size minus five.
bool UnscrambleBuffer(const char* data, size_t size, std::string& out)
{
    if (!data || size < kTrailerSize) {
        return false;
    }
    const size_t m = size - kTrailerSize;
    for (size_t i = 0; i < kTrailerSize; ++i) {
        if ((static_cast<unsigned char>(data[m + i]) ^ KeyByte()) !=
            static_cast<unsigned char>(kTrailer[i])) {
            return false;
        }
    }
    // The length is part of the mask, so the bytes come back only when the text length is exactly
    // what was written.
    const unsigned char mask = static_cast<unsigned char>((m & 0xFF) ^ KeyByte());
    out.resize(m);
    for (size_t i = 0; i < m; ++i) {
        out[i] = static_cast<char>(static_cast<unsigned char>(data[i]) ^ mask);
    }
    return true;
}

// Reads the whole file in 16 KiB chunks and then unscrambles it. `text` is changed only on
// success, and FileCloser closes the file on every return.
bool ReadScrambledFile(const std::string& path, std::string& text, std::string& error)
{
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        error = "cannot open file";
        return false;
    }
    try {
        std::string data;
        char chunk[16384];
        size_t got = 0;
        while ((got = std::fread(chunk, 1, sizeof(chunk), file.get())) > 0) {
            data.append(chunk, got);
        }
        if (std::ferror(file.get())) {
            error = "cannot read file";
            return false;
        }
        // Needs at least one byte before the trailer, so a file of exactly five bytes is reported
        // as too short.
        if (data.size() <= kTrailerSize) {
            error = "file too short";
            return false;
        }
        std::string payload;
        if (!UnscrambleBuffer(data.data(), data.size(), payload)) {
            error = "wrong trailer";
            return false;
        }
        text.swap(payload);
        return true;
    } catch (const std::bad_alloc&) {
        error = "not enough memory";
        return false;
    }
}

} // namespace inifile
