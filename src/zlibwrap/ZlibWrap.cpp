// The exported entry points: wide paths in, non-zero out on success; nothing escapes.
#include "zlibwrap/ZlibWrap.h"

#include "zlibwrap/ZipCompress.h"
#include "zlibwrap/ZipExtract.h"

#include <string>

namespace {

// Paths reach the file system as UTF-8; wchar_t holds code points here.
std::string PathToUtf8(const wchar_t* wide)
{
    std::string out;
    for (; *wide; ++wide) {
        auto cp = static_cast<uint32_t>(*wide);
        if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            cp = '?';
        }
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

} // namespace

extern "C" int32_t ZWZipCompress(const wchar_t* source, const wchar_t* archive, int32_t /*level*/)
{
    if (!source || !archive) {
        return 0;
    }
    try {
        return zlibwrap::CompressToArchive(PathToUtf8(source), PathToUtf8(archive)) ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

extern "C" int32_t ZWZipExtract(const wchar_t* archive, const wchar_t* destination)
{
    if (!archive || !destination) {
        return 0;
    }
    try {
        return zlibwrap::ExtractArchive(PathToUtf8(archive), PathToUtf8(destination)) ? 1 : 0;
    } catch (...) {
        return 0;
    }
}
