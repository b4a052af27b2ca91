// The bridge to the zip plugin libzlibwrap.so. Each user creates a bridge for one operation:
// construction loads the plugin from the program's own folder and looks up its two entry
// points, destruction frees it again. Without the plugin every operation reports false.
#pragma once

#include "zlibwrap/ZlibWrap.h"

#include <string>

class ZipBridge
{
public:
    ZipBridge();
    ~ZipBridge();
    ZipBridge(const ZipBridge&) = delete;
    ZipBridge& operator=(const ZipBridge&) = delete;

    bool IsLoaded() const { return m_bLoaded; }
    bool Compress(const std::wstring& source, const std::wstring& archive);
    bool Extract(const std::wstring& archive, const std::wstring& destination);

private:
    bool m_bLoaded = false;
    ZWZipCompressFn m_pfnCompress = nullptr;
    ZWZipExtractFn m_pfnExtract = nullptr;
    void* m_hModule = nullptr;
};

namespace tallyro {

constexpr const char* kZipLibraryName = "libzlibwrap.so";

// The folder the plugin is loaded from: the program's own folder unless one was set
// (an empty text restores that).
std::string ZipLibraryDir();
void SetZipLibraryDir(const std::string& dir);

} // namespace tallyro
