// Date-time texts and arithmetic, and the workstation clock.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace tallyro {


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

} // namespace tallyro
