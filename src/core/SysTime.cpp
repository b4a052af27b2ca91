// Date-time texts and arithmetic, and setting the workstation clock.
#include "core/SysTime.h"

#include <cstdio>
#include <ctime>
#include <cwchar>
#include <mutex>

namespace tallyro {
namespace {

// Seconds between 1601-01-01 and 1970-01-01.
constexpr int64_t kEpochDelta1601 = 11644473600LL;

bool IsLeapYear(int y)
{
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int DaysInMonth(int y, int m)
{
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // m must be 1 to 12; IsConvertible checks the month before it calls this, as && stops early.
    return m == 2 && IsLeapYear(y) ? 29 : kDays[m - 1];
}

// The range a file time can hold; the day of week is not checked.
bool IsConvertible(const SystemTime& st)
{
    // 1601 to 30827 bounds the years that a Windows file time spans.
    return st.wYear >= 1601 && st.wYear <= 30827 && st.wMonth >= 1 && st.wMonth <= 12 && st.wDay >= 1 &&
           st.wDay <= DaysInMonth(st.wYear, st.wMonth) && st.wHour < 24 && st.wMinute < 60 &&
           st.wSecond < 60 && st.wMilliseconds < 1000;
}

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d)
{
    // Counts years from March so the leap day ends the year; 1970-01-01 traces to era 4, year of
    // era 369, day of year 306, day of era 135080, and 4*146097+135080-719468 = 0.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// Whole seconds since 1970 of the date-time taken as it is; a value outside the file-time
// range counts as file time 0 (1601-01-01).
int64_t SecondsSince1970(const SystemTime& st)
{
    if (!IsConvertible(st)) {
        // -11644473600 is 1601-01-01 00:00:00 in seconds since 1970, so an invalid value acts as
        // that moment.
        return -kEpochDelta1601;
    }
    return DaysFromCivil(st.wYear, st.wMonth, st.wDay) * 86400 + st.wHour * 3600 + st.wMinute * 60 +
           st.wSecond;
}

// g_setter is guarded by g_setterLock; an empty setter means DefaultClockSetter is used.
std::mutex g_setterLock;
ClockSetter g_setter;

// Scans six numbers; only a scan that read a whole date (three numbers) is taken.
bool ScanDateTime(const wchar_t* text, const wchar_t* format, int (&v)[6])
{
    int n[6] = {0, 0, 0, 0, 0, 0};
    // swscanf returns how many numbers it matched; fields it did not reach stay 0, so "2024-05-06"
    // alone gives midnight.
    int read = std::swscanf(text, format, &n[0], &n[1], &n[2], &n[3], &n[4], &n[5]);
    if (read < 3) {
        return false;
    }
    for (int i = 0; i < 6; ++i) {
        v[i] = n[i];
    }
    return true;
}

SystemTime FromTm(const std::tm& t, int milliseconds)
{
    SystemTime st;
    // tm_year counts from 1900 and tm_mon from 0; the other fields map one to one.
    st.wYear = static_cast<uint16_t>(t.tm_year + 1900);
    st.wMonth = static_cast<uint16_t>(t.tm_mon + 1);
    st.wDayOfWeek = static_cast<uint16_t>(t.tm_wday);
    st.wDay = static_cast<uint16_t>(t.tm_mday);
    st.wHour = static_cast<uint16_t>(t.tm_hour);
    st.wMinute = static_cast<uint16_t>(t.tm_min);
    st.wSecond = static_cast<uint16_t>(t.tm_sec);
    st.wMilliseconds = static_cast<uint16_t>(milliseconds);
    return st;
}

} // namespace

bool operator==(const SystemTime& a, const SystemTime& b)
{
    return a.wYear == b.wYear && a.wMonth == b.wMonth && a.wDayOfWeek == b.wDayOfWeek && a.wDay == b.wDay &&
           a.wHour == b.wHour && a.wMinute == b.wMinute && a.wSecond == b.wSecond &&
           a.wMilliseconds == b.wMilliseconds;
}

SystemTime LocalTimeFromUnix(int64_t seconds, int milliseconds)
{
    std::time_t t = static_cast<std::time_t>(seconds);
    std::tm local{};
    localtime_r(&t, &local);
    return FromTm(local, milliseconds);
}

SystemTime GetLocalTimeNow()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    // Nanoseconds are truncated to milliseconds: 123456789 ns gives 123.
    return LocalTimeFromUnix(now.tv_sec, static_cast<int>(now.tv_nsec / 1000000));
}

int32_t DiffSeconds(const SystemTime& a, const SystemTime& b)
{
    // For a = 2024/01/01 00:00:00 and b = 2024/01/01 00:01:30 the result is 90; the 64-bit
    // difference is cut to 32 bits.
    return static_cast<int32_t>(SecondsSince1970(b) - SecondsSince1970(a));
}

bool ParseDateTime(const wchar_t* text, SystemTime& st)
{
    if (text == nullptr) {
        return false;
    }
    int v[6] = {0, 0, 0, 0, 0, 0};
    ScanDateTime(text, L"%d-%d-%d %d:%d:%d", v);
    // A slash text fails the dash scan after the year (one number read), which leaves v all zeros,
    // so the slash scan runs; a text that matches neither leaves every field 0 and still returns
    // true.
    if (v[1] == 0 || v[2] == 0) {
        ScanDateTime(text, L"%d/%d/%d %d:%d:%d", v);
    }
    st.wYear = static_cast<uint16_t>(v[0]);
    st.wMonth = static_cast<uint16_t>(v[1]);
    // The day of week is set to 1, not computed from the date.
    st.wDayOfWeek = 1;
    st.wDay = static_cast<uint16_t>(v[2]);
    st.wHour = static_cast<uint16_t>(v[3]);
    st.wMinute = static_cast<uint16_t>(v[4]);
    st.wSecond = static_cast<uint16_t>(v[5]);
    st.wMilliseconds = 0;
    return true;
}

bool ParseDateTime(const std::wstring& text, SystemTime& st)
{
    return ParseDateTime(text.c_str(), st);
}

std::wstring FormatDateTime(const SystemTime& st)
{
    wchar_t buf[64];
    // %4d pads the year with spaces, not zeros; 2024-05-06 07:08:09 prints as 2024/05/06 07:08:09.
    std::swprintf(buf, sizeof(buf) / sizeof(buf[0]), L"%4d/%02d/%02d %02d:%02d:%02d", st.wYear, st.wMonth,
                  st.wDay, st.wHour, st.wMinute, st.wSecond);
    return buf;
}

std::wstring NowText()
{
    return FormatDateTime(GetLocalTimeNow());
}

void SetClockSetter(ClockSetter setter)
{
    std::lock_guard<std::mutex> lock(g_setterLock);
    g_setter = std::move(setter);
}

bool DefaultClockSetter(const SystemTime& st)
{
    if (!IsConvertible(st)) {
        return false;
    }
    std::tm local{};
    local.tm_year = st.wYear - 1900;
    local.tm_mon = st.wMonth - 1;
    local.tm_mday = st.wDay;
    local.tm_hour = st.wHour;
    local.tm_min = st.wMinute;
    local.tm_sec = st.wSecond;
    // tm_isdst -1 lets mktime decide whether daylight saving applies to that local time.
    local.tm_isdst = -1;
    // mktime reads the fields as local time and returns -1 when it cannot represent them.
    std::time_t t = std::mktime(&local);
    if (t == static_cast<std::time_t>(-1)) {
        return false;
    }
    timespec ts{};
    ts.tv_sec = t;
    ts.tv_nsec = static_cast<long>(st.wMilliseconds) * 1000000L;
    // clock_settime on CLOCK_REALTIME fails unless the process has the right to set the clock
    // (CAP_SYS_TIME).
    return clock_settime(CLOCK_REALTIME, &ts) == 0;
}

void SetLocalClock(const std::wstring& text)
{
    int v[6] = {0, 0, 0, 0, 0, 0};
    // Only the slash form is read; "2024-05-06 ..." stops after the year, which leaves month 0, so
    // the check below returns without setting anything.
    std::swscanf(text.c_str(), L"%d/%d/%d %d:%d:%d", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]);
    SystemTime st;
    st.wYear = static_cast<uint16_t>(v[0]);
    st.wMonth = static_cast<uint16_t>(v[1]);
    st.wDay = static_cast<uint16_t>(v[2]);
    st.wHour = static_cast<uint16_t>(v[3]);
    st.wMinute = static_cast<uint16_t>(v[4]);
    st.wSecond = static_cast<uint16_t>(v[5]);
    st.wMilliseconds = 999;
    // The system refuses a date-time that does not exist; the clock then stays as it was.
    if (!IsConvertible(st)) {
        return;
    }
    ClockSetter setter;
    {
        std::lock_guard<std::mutex> lock(g_setterLock);
        setter = g_setter;
    }
    if (setter) {
        setter(st);
    } else {
        DefaultClockSetter(st);
    }
}

} // namespace tallyro
