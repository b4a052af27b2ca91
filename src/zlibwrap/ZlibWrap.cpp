// The exported entry points: wide paths in, non-zero out on success; nothing escapes.
#include "zlibwrap/ZlibWrap.h"

#include "core/WidePath.h"
#include "zlibwrap/ZipCompress.h"
#include "zlibwrap/ZipExtract.h"

#include <string>

// A null path returns 0 before any conversion happens.
extern "C" int32_t ZWZipCompress(const wchar_t* source, const wchar_t* archive, int32_t /*level*/)
{
    if (!source || !archive) {
        return 0;
    }
    // Any exception from the path conversion or the work becomes 0, since none may cross the
    // extern "C" boundary.
    try {
        return zlibwrap::CompressToArchive(tallyro::WidePathToUtf8(source), tallyro::WidePathToUtf8(archive))
                   ? 1
                   : 0;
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
        // Runs with the default ExtractLimits.
        return zlibwrap::ExtractArchive(tallyro::WidePathToUtf8(archive),
                                        tallyro::WidePathToUtf8(destination))
                   ? 1
                   : 0;
    } catch (...) {
        return 0;
    }
}
