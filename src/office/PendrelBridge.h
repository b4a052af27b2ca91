// The bridge to the document server plugin libpendrel.so, loaded by name from the program's
// folder (the folder of the zip plugin). Construction loads it, hands it the settings of the
// section PENDREL and routes its log lines into the client's log; destruction unloads it,
// which also ends an office the caller left running. Without the plugin InitServ reports
// false and the other calls do nothing.
#pragma once

#include "pendrel/Pendrel.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace inifile {
class IniFile;
}

class PendrelBridge
{
public:
    // Settings of section PENDREL from `ini` (or none when null) are passed on as options.
    explicit PendrelBridge(const inifile::IniFile* ini);
    ~PendrelBridge();
    PendrelBridge(const PendrelBridge&) = delete;
    PendrelBridge& operator=(const PendrelBridge&) = delete;

    bool IsLoaded() const { return m_hModule != nullptr; }
    bool InitServ(int32_t type);
    void Open(const std::wstring& path);
    void Close(int32_t type);
    void ExitServ(int32_t type);

    // Options set directly (tests, bench), after those of the settings.
    void SetOption(const std::string& key, const std::string& value);

private:
    void* m_hModule = nullptr;
    PendrelInitServFn m_pfnInitServ = nullptr;
    PendrelOpenFn m_pfnOpen = nullptr;
    PendrelCloseFn m_pfnClose = nullptr;
    PendrelExitServFn m_pfnExitServ = nullptr;
    PendrelSetOptionFn m_pfnSetOption = nullptr;
};

namespace tallyro {

constexpr const char* kPendrelLibraryName = "libpendrel.so";
// The settings keys of section PENDREL the bridge passes on (see the README).
extern const char* const kPendrelOptionKeys[8];

} // namespace tallyro
