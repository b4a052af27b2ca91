// A zip plugin that lacks ZWZipCompress: the bridge must refuse and free it.
#include <cstdint>

extern "C" __attribute__((visibility("default"))) int32_t ZWZipExtract(const wchar_t*, const wchar_t*)
{
    return 1;
}
