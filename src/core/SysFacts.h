// The workstation facts the heartbeat reports.
#pragma once

#include <cstdint>
#include <string>

namespace tallyro {

// Workstation facts reported by the heartbeat.
std::wstring GetMemoryText();
std::wstring GetOsName();
// The Windows version table as a pure function (productType 1 = workstation, arch 9 = AMD64).
std::wstring OsNameFromVersion(uint32_t major, uint32_t minor, uint32_t platformId, uint32_t productType,
                               uint32_t processorArch, int serverR2Metric);
std::wstring GetDriveList();
// The drive text for the given /proc/self/mounts content (see the mapping where it is defined).
std::wstring DriveListFromMounts(const std::string& mounts);
std::wstring GetMacAddress();
std::wstring GetMainVersion();
std::wstring GetFileListVersion();
std::wstring GetOperVersion();
std::wstring GetWbVersion();
std::wstring GetScreenText();

} // namespace tallyro
