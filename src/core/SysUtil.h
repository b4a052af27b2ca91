// Small stateless utilities shared by the whole client: date-time texts and arithmetic, the
// workstation clock, the facts the heartbeat reports, and file-tree helpers. Paths use the
// native separator; the tree helpers expect directory paths to end with it where noted.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace tallyro {

constexpr wchar_t kPathSep = L'/';

// A local date-time with the fields and meaning of the Windows SYSTEMTIME.
struct SystemTime
{
    uint16_t wYear = 0;
    uint16_t wMonth = 0;     // 1-12
    uint16_t wDayOfWeek = 0; // 0 = Sunday
    uint16_t wDay = 0;
    uint16_t wHour = 0;
    uint16_t wMinute = 0;
    uint16_t wSecond = 0;
    uint16_t wMilliseconds = 0;
};
bool operator==(const SystemTime& a, const SystemTime& b);
inline bool operator!=(const SystemTime& a, const SystemTime& b)
{
    return !(a == b);
}

// Local time now.
SystemTime GetLocalTimeNow();
// Local time of a moment given as seconds since 1970-01-01 UTC.
SystemTime LocalTimeFromUnix(int64_t seconds, int milliseconds);

// b - a in whole seconds; a value that does not convert counts as 1601-01-01 00:00:00.
int32_t DiffSeconds(const SystemTime& a, const SystemTime& b);
// "%d-%d-%d %d:%d:%d", else "%d/%d/%d %d:%d:%d"; false only for a missing text. Numbers are
// taken only from a scan that read a whole date, so a bare time of day gives all zeros.
bool ParseDateTime(const wchar_t* text, SystemTime& st);
bool ParseDateTime(const std::wstring& text, SystemTime& st);
// Scans "%d/%d/%d %d:%d:%d" and sets the local clock (milliseconds 999); reports nothing.
void SetLocalClock(const std::wstring& text);
// "%4d/%02d/%02d %02d:%02d:%02d" of the local time now.
std::wstring NowText();
std::wstring FormatDateTime(const SystemTime& st);

// Setting the clock goes through a replaceable setter so tests never touch the real clock.
// The default uses clock_settime; it returns false when the time is refused.
using ClockSetter = std::function<bool(const SystemTime&)>;
void SetClockSetter(ClockSetter setter); // an empty setter restores the default
bool DefaultClockSetter(const SystemTime& st);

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

// Files and directories.
bool FileExists(const std::wstring& path);
bool DirectoryExists(const std::wstring& path);
bool GetFileWriteTime(const std::wstring& path, SystemTime& st);
std::wstring GetCurrentDir();
// Creates a directory and its missing parents; a relative path is taken from the working directory.
bool CreateDirectoryTree(const std::wstring& path);
// Copies the files of src into dst (both end with kPathSep); creates no sub-directories;
// dot-named entries are skipped.
bool CopyTree(const std::wstring& src, const std::wstring& dst);
// Removes a directory with its contents (dot-named entries are kept).
bool DeleteTree(const std::wstring& path);
// Removes the contents of a directory and keeps it; a missing directory gives true.
bool EmptyTree(const std::wstring& path);

} // namespace tallyro
