// The exported entry points: wide paths in, non-zero out on success; nothing escapes.
#include "zlibwrap/ZlibWrap.h"

#include "core/WidePath.h"

#include "zlibwrap/ZipCompress.h"
#include "zlibwrap/ZipExtract.h"

#include <string>

namespace {

// Paths reach the file system as UTF-8; wchar_t holds code points here.
std::string PathToUtf8(const wchar_t* wide)
{
    return tallyro::WidePathToUtf8(wide);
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
