// The calling contract of the zip plugin libzlibwrap.so: two C functions taking
// zero-terminated wide paths and returning non-zero on success.
#pragma once

#include <cstdint>

#if defined(__GNUC__)
#define ZW_EXPORT __attribute__((visibility("default")))
#else
#define ZW_EXPORT
#endif

extern "C" {
// Packs the folder (or single file) `source` into the archive `archive`; `level` is unused.
ZW_EXPORT int32_t ZWZipCompress(const wchar_t* source, const wchar_t* archive, int32_t level);
// Unpacks `archive` into the folder `destination`, refusing entries that would land outside it.
ZW_EXPORT int32_t ZWZipExtract(const wchar_t* archive, const wchar_t* destination);
}

using ZWZipCompressFn = int32_t (*)(const wchar_t*, const wchar_t*, int32_t);
using ZWZipExtractFn = int32_t (*)(const wchar_t*, const wchar_t*);
