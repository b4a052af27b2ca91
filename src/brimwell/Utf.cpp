/*
 * Converts strictly between UTF-8 and UTF-16 one code point at a time. It refuses overlong forms,
 * surrogate code points, values above U+10FFFF, and truncated or unpaired sequences.
 */
#include "Utf.h"

namespace tallyro {

bool Utf8ToUtf16(const std::string& utf8, std::u16string& out)
{
    // Never more UTF-16 units than UTF-8 bytes: write into room made once, then trim.
    out.resize(utf8.size());
    // For an empty input out is empty; nothing is written and the final resize keeps it empty.
    char16_t* to = &out[0];
    const std::size_t n = utf8.size();
    for (std::size_t i = 0; i < n;) {
        const unsigned char lead = static_cast<unsigned char>(utf8[i]);
        if (lead < 0x80) {
            *to++ = lead;
            ++i;
            continue;
        }
        char32_t cp = 0;
        std::size_t extra = 0;
        char32_t min = 0;
        // The lead byte gives the sequence length and the smallest code point that length may
        // carry; a stray continuation byte or a lead of 0xF8 or above is refused.
        if ((lead & 0xE0) == 0xC0) {
            cp = lead & 0x1F;
            extra = 1;
            min = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            cp = lead & 0x0F;
            extra = 2;
            min = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            cp = lead & 0x07;
            extra = 3;
            min = 0x10000;
        } else {
            // On every error out is cleared before false is returned.
            out.clear();
            return false;
        }
        // The last continuation byte, at index i + extra, must lie inside the input.
        if (i + extra >= n) {
            out.clear();
            return false;
        }
        for (std::size_t k = 1; k <= extra; ++k) {
            const unsigned char c = static_cast<unsigned char>(utf8[i + k]);
            if ((c & 0xC0) != 0x80) {
                out.clear();
                return false;
            }
            cp = (cp << 6) | (c & 0x3F);
        }
        // min catches overlong forms: C0 80 decodes to 0, below 0x80, and is refused.
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            out.clear();
            return false;
        }
        // Example: U+1F600 becomes 0xF600 after the subtraction, giving units D83D and DE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            *to++ = static_cast<char16_t>(0xD800 + (cp >> 10));
            *to++ = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            *to++ = static_cast<char16_t>(cp);
        }
        i += extra + 1;
    }
    out.resize(static_cast<std::size_t>(to - out.data()));
    return true;
}

bool Utf16ToUtf8(const std::u16string& utf16, std::string& out)
{
    out.clear();
    // One byte per unit is a lower bound on the output size. On false, the bytes written so far
    // remain in out.
    out.reserve(utf16.size());
    const std::size_t n = utf16.size();
    for (std::size_t i = 0; i < n; ++i) {
        char32_t cp = utf16[i];
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (i + 1 >= n || utf16[i + 1] < 0xDC00 || utf16[i + 1] > 0xDFFF)
                return false;
            // Example: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, written as four
            // bytes.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            return false;
        }
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return true;
}

} // namespace tallyro
