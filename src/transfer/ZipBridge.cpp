/*
 * Loads the zip plugin with dlopen and calls its compress and extract entry points. The folder is
 * the executable's own folder unless an override was set, and the override is shared under a
 * mutex. A bridge is loaded only when the library opened and both symbols resolved; otherwise
 * Compress and Extract return false.
 */
#include "transfer/ZipBridge.h"

#include <dlfcn.h>
#include <limits.h>
#include <mutex>
#include <unistd.h>

namespace tallyro {
namespace {

std::mutex g_dirMutex;
std::string g_dirOverride;

std::string ProgramDir()
{
    char buf[PATH_MAX];
    // readlink does not add a terminator, so the returned length n is used to build the string.
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) {
        return ".";
    }
    const std::string exe(buf, static_cast<size_t>(n));
    const size_t slash = exe.rfind('/');
    // Example: "/opt/app/bin/x" gives "/opt/app/bin".
    return slash == std::string::npos ? "." : exe.substr(0, slash);
}

} // namespace

std::string ZipLibraryDir()
{
    std::lock_guard<std::mutex> lock(g_dirMutex);
    return g_dirOverride.empty() ? ProgramDir() : g_dirOverride;
}

void SetZipLibraryDir(const std::string& dir)
{
    std::lock_guard<std::mutex> lock(g_dirMutex);
    g_dirOverride = dir;
}

} // namespace tallyro

ZipBridge::ZipBridge()
{
    const std::string path = tallyro::ZipLibraryDir() + "/" + tallyro::kZipLibraryName;
    // RTLD_NOW resolves every symbol at load, so a missing dependency fails here rather than at
    // the first call. RTLD_LOCAL keeps the plugin's symbols out of the global namespace.
    m_hModule = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!m_hModule) {
        return;
    }
    m_pfnCompress = reinterpret_cast<ZWZipCompressFn>(::dlsym(m_hModule, "ZWZipCompress"));
    m_pfnExtract = reinterpret_cast<ZWZipExtractFn>(::dlsym(m_hModule, "ZWZipExtract"));
    // Both entry points are required; with only one, the library is closed again and the bridge
    // stays unloaded.
    if (!m_pfnCompress || !m_pfnExtract) {
        ::dlclose(m_hModule);
        m_hModule = nullptr;
        m_pfnCompress = nullptr;
        m_pfnExtract = nullptr;
        return;
    }
    m_bLoaded = true;
}

ZipBridge::~ZipBridge()
{
    if (m_hModule) {
        m_bLoaded = false;
        ::dlclose(m_hModule);
        m_hModule = nullptr;
    }
}

bool ZipBridge::Compress(const std::wstring& source, const std::wstring& archive)
{
    if (!m_bLoaded) {
        return false;
    }
    // A nonzero return from the plugin counts as success.
    return m_pfnCompress(source.c_str(), archive.c_str(), 0) != 0;
}

bool ZipBridge::Extract(const std::wstring& archive, const std::wstring& destination)
{
    if (!m_bLoaded) {
        return false;
    }
    return m_pfnExtract(archive.c_str(), destination.c_str()) != 0;
}
