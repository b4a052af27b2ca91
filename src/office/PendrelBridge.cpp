/*
 * Loads the document server plugin and resolves four required entry points plus optional option
 * and logger hooks. It then forwards the PENDREL settings to the plugin as options. Each wrapper
 * calls through its function pointer only when that pointer is non-null.
 */
#include "office/PendrelBridge.h"

#include "core/Log.h"
#include "settings/IniFile.h"
#include "transfer/ZipBridge.h"

#include <dlfcn.h>

namespace tallyro {

// The order of these keys is the order in which SetOption passes the settings on.
const char* const kPendrelOptionKeys[8] = {"office",    "helper",    "workdir",    "vclplugin",
                                           "initlimit", "openlimit", "closelimit", "exitlimit"};

} // namespace tallyro

namespace {

void PluginLog(int32_t level, const char* function, const char* message)
{
    tallyro::LogAtCallSite(level, message ? message : "", "libpendrel.so", 0, function ? function : "Pendrel",
                           nullptr);
}

} // namespace

PendrelBridge::PendrelBridge(const inifile::IniFile* ini)
{
    // The plugins share the program's folder.
    const std::string path = tallyro::ZipLibraryDir() + "/" + tallyro::kPendrelLibraryName;
    m_hModule = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!m_hModule) {
        const char* error = ::dlerror();
        TLOG_ERROR("load " + path + " fail: " + (error ? error : ""));
        return;
    }
    m_pfnInitServ = reinterpret_cast<PendrelInitServFn>(::dlsym(m_hModule, "InitServ"));
    m_pfnOpen = reinterpret_cast<PendrelOpenFn>(::dlsym(m_hModule, "Open"));
    m_pfnClose = reinterpret_cast<PendrelCloseFn>(::dlsym(m_hModule, "Close"));
    m_pfnExitServ = reinterpret_cast<PendrelExitServFn>(::dlsym(m_hModule, "ExitServ"));
    m_pfnSetOption = reinterpret_cast<PendrelSetOptionFn>(::dlsym(m_hModule, "PendrelSetOption"));
    auto setLogger = reinterpret_cast<PendrelSetLoggerFn>(::dlsym(m_hModule, "PendrelSetLogger"));
    // A plugin missing any required entry point is unloaded again, so IsLoaded reports false.
    if (!m_pfnInitServ || !m_pfnOpen || !m_pfnClose || !m_pfnExitServ) {
        TLOG_ERROR(path + " lacks an entry point");
        ::dlclose(m_hModule);
        m_hModule = nullptr;
        return;
    }
    if (setLogger) {
        setLogger(PluginLog);
    }
    if (ini) {
        for (const char* key : tallyro::kPendrelOptionKeys) {
            std::string value;
            // Only keys that are found and non-empty are forwarded, so the plugin keeps its own
            // defaults for the others.
            if (ini->getValue("PENDREL", key, value) == 0 && !value.empty()) {
                SetOption(key, value);
            }
        }
    }
}

PendrelBridge::~PendrelBridge()
{
    if (m_hModule) {
        ::dlclose(m_hModule);
    }
}

void PendrelBridge::SetOption(const std::string& key, const std::string& value)
{
    if (m_pfnSetOption) {
        m_pfnSetOption(key.c_str(), value.c_str());
    }
}

bool PendrelBridge::InitServ(int32_t type)
{
    // True only when the entry point exists and the plugin returns a non-zero value.
    return m_pfnInitServ && m_pfnInitServ(type) != 0;
}

void PendrelBridge::Open(const std::wstring& path)
{
    if (m_pfnOpen) {
        m_pfnOpen(path.c_str());
    }
}

void PendrelBridge::Close(int32_t type)
{
    if (m_pfnClose) {
        m_pfnClose(type);
    }
}

void PendrelBridge::ExitServ(int32_t type)
{
    if (m_pfnExitServ) {
        m_pfnExitServ(type);
    }
}
