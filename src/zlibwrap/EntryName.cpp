/*
 * Turns an archive entry's stored name bytes into UTF-8 and then into checked relative path
 * components. EntryNameToUtf8 keeps a name as it is when a strict UTF-8 check accepts it, and
 * otherwise converts it from GBK with iconv. ParseEntryName takes that UTF-8 text, splits it on
 * both slash kinds and refuses any name that could reach outside the destination. The two are used
 * in that order, and the result fills an EntryPath.
 */
#include "zlibwrap/EntryName.h"

#include <cerrno>
#include <iconv.h>

namespace zlibwrap {
namespace {

// Strict check: overlong forms, surrogates and values above U+10FFFF are refused. For example, C0
// 80 decodes to 0, which is below minimum[2] = 0x80, so it is refused.
bool IsValidUtf8(const std::string& s)
{
    size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        size_t len = 0;
        unsigned cp = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            len = 2;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4;
            cp = c & 0x07;
        } else {
            return false;
        }
        // A lead byte near the end with too few bytes left after it is a cut-off sequence.
        if (i + len > s.size()) {
            return false;
        }
        for (size_t k = 1; k < len; ++k) {
            const auto cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) {
                return false;
            }
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Indexed by sequence length; entries 0 and 1 are never read.
        const unsigned minimum[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < minimum[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            return false;
        }
        i += len;
    }
    return true;
}

bool GbkToUtf8(const std::string& gbk, std::string& utf8)
{
    iconv_t cd = iconv_open("UTF-8", "GBK");
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        return false;
    }
    // A GBK character of one or two bytes becomes at most three UTF-8 bytes, so three per input
    // byte is enough room. The extra 4 keeps the buffer non-empty for empty input.
    std::string out(gbk.size() * 3 + 4, '\0');
    char* in = const_cast<char*>(gbk.data());
    size_t inLeft = gbk.size();
    char* o = out.data();
    size_t outLeft = out.size();
    // Success needs both no iconv error and all input used; a GBK lead byte cut off at the end
    // leaves iconv failing.
    const bool ok = iconv(cd, &in, &inLeft, &o, &outLeft) != static_cast<size_t>(-1) && inLeft == 0;
    iconv_close(cd);
    if (ok) {
        // outLeft is the unused tail of the buffer. On failure `utf8` is left untouched.
        out.resize(out.size() - outLeft);
        utf8 = out;
    }
    return ok;
}

} // namespace

bool EntryNameToUtf8(const std::string& raw, std::string& utf8)
{
    // Pure ASCII names pass this check, so GBK conversion only runs on names with high bytes that
    // are not valid UTF-8.
    if (IsValidUtf8(raw)) {
        utf8 = raw;
        return true;
    }
    return GbkToUtf8(raw, utf8);
}

bool ParseEntryName(const std::string& utf8, EntryPath& path)
{
    // Reset first, so a refused name leaves no partial parts behind.
    path = EntryPath{};
    if (utf8.empty() || utf8[0] == '/' || utf8[0] == '\\') {
        return false;
    }
    std::string part;
    // Closes the component collected so far; false refuses the whole name.
    auto finishPart = [&]() {
        if (part == "..") {
            return false;
        }
        // "C:" and the like name a drive or a stream on the site's systems.
        if (part.find(':') != std::string::npos) {
            return false;
        }
        // Empty and "." components are dropped, so "a//b" and "a/./b" both give {a, b}.
        if (!part.empty() && part != ".") {
            path.parts.push_back(part);
        }
        part.clear();
        return true;
    };
    for (char ch : utf8) {
        const auto c = static_cast<unsigned char>(ch);
        // A NUL byte inside the std::string falls under this check too.
        if (c < 0x20 || c == 0x7F) {
            return false;
        }
        if (ch == '/' || ch == '\\') {
            if (!finishPart()) {
                return false;
            }
        } else {
            part += ch;
        }
    }
    // utf8 is non-empty here, because it was checked on entry. For example, "dir/" gives parts
    // {dir} and isDirectory true, while "." leaves no parts and is not a directory, so it is
    // refused.
    const char last = utf8.back();
    path.isDirectory = last == '/' || last == '\\';
    // "./" names the destination itself: harmless, nothing to create.
    return finishPart() && (!path.parts.empty() || path.isDirectory);
}

} // namespace zlibwrap
