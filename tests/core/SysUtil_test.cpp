/*
 * Tests the date and time helpers and the texts that describe the machine. Make builds a
 * SystemTime field by field, so tables can compare whole structs, and HasShape checks layout only,
 * for values that change from run to run. RecordingClock replaces the clock setter with one that
 * records each call and reports success, then clears it on destruction, so SetLocalClock is tested
 * without touching the real clock. Functions that take their inputs as arguments (DiffSeconds,
 * OsNameFromVersion, DriveListFromMounts) are tested with exact tables. The Get* functions read
 * the live machine, so only their shape or fixed texts are checked.
 */
#include "core/SysFacts.h"
#include "core/SysTime.h"

#include <gtest/gtest.h>

#include <cwchar>
#include <cwctype>
#include <fstream>
#include <vector>

using namespace tallyro;

namespace {

// Day of week and milliseconds come last and default to 0, so most rows give only the date and the
// time.
SystemTime Make(int y, int mo, int d, int h, int mi, int s, int dow = 0, int ms = 0)
{
    SystemTime st;
    st.wYear = static_cast<uint16_t>(y);
    st.wMonth = static_cast<uint16_t>(mo);
    st.wDayOfWeek = static_cast<uint16_t>(dow);
    st.wDay = static_cast<uint16_t>(d);
    st.wHour = static_cast<uint16_t>(h);
    st.wMinute = static_cast<uint16_t>(mi);
    st.wSecond = static_cast<uint16_t>(s);
    st.wMilliseconds = static_cast<uint16_t>(ms);
    return st;
}

// Whether text has the shape of pattern, where '9' stands for a decimal digit and 'X' for an
// upper-case hexadecimal digit.
bool HasShape(const std::wstring& text, const std::wstring& pattern)
{
    // Unequal lengths fail here, which lets the loop index text and pattern with the same i.
    if (text.size() != pattern.size()) {
        return false;
    }
    for (size_t i = 0; i < text.size(); ++i) {
        const wchar_t c = text[i];
        // 'X' accepts 0-9 and upper-case A-F only, so lower-case hex fails; every other pattern
        // character, such as '/' or '-', must match itself exactly.
        const bool ok = pattern[i] == L'9'   ? std::iswdigit(c) != 0
                        : pattern[i] == L'X' ? std::iswdigit(c) != 0 || (c >= L'A' && c <= L'F')
                                             : c == pattern[i];
        if (!ok) {
            return false;
        }
    }
    return true;
}

// Installs a setter that records instead of touching the machine's clock.
class RecordingClock
{
public:
    RecordingClock()
    {
        // The setter captures this, so the recorder must outlive every SetLocalClock call made
        // while it is installed; the destructor removes the setter before calls is destroyed.
        SetClockSetter([this](const SystemTime& st) {
            calls.push_back(st);
            return true;
        });
    }
    ~RecordingClock() { SetClockSetter(nullptr); }
    std::vector<SystemTime> calls;
};

} // namespace

// Gives b minus a in whole seconds, ignoring milliseconds (100 ms against 900 ms gives 0). Across
// 2016-02-29, one second to midnight plus a full day of 86400 gives 86401. An invalid date counts
// as 1601-01-01 00:00:00, so month 13 is 0 seconds from that date, and 2015-02-29 is 1 second from
// 00:00:01.
TEST(DiffSeconds, Table)
{
    const struct
    {
        SystemTime a;
        SystemTime b;
        int32_t expected;
    } cases[] = {
        {Make(2016, 3, 7, 10, 0, 0, 0, 100), Make(2016, 3, 7, 10, 0, 0, 0, 900), 0},
        {Make(2016, 3, 7, 10, 0, 0), Make(2016, 3, 7, 10, 10, 0), 600},
        {Make(2016, 3, 7, 10, 10, 0), Make(2016, 3, 7, 10, 0, 0), -600},
        {Make(2016, 2, 28, 23, 59, 59), Make(2016, 3, 1, 0, 0, 0), 86401}, // leap day between
        {Make(1970, 1, 1, 0, 0, 0), Make(2038, 1, 19, 3, 14, 7), INT32_MAX},
        {Make(2016, 13, 1, 0, 0, 0), Make(1601, 1, 1, 0, 0, 0), 0}, // no such month: 1601-01-01
        {Make(2015, 2, 29, 0, 0, 0), Make(1601, 1, 1, 0, 0, 1), 1}, // no such day
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DiffSeconds(c.a, c.b), c.expected) << FormatDateTime(c.a).c_str();
    }
}

TEST(ParseDateTime, Table)
{
    const struct
    {
        const wchar_t* text;
        SystemTime expected;
    } cases[] = {
        {L"2016-03-07 08:15:02", Make(2016, 3, 7, 8, 15, 2, 1)},
        {L"2016/03/07 08:15:02", Make(2016, 3, 7, 8, 15, 2, 1)},
        {L"2016/3/7 8:5:2", Make(2016, 3, 7, 8, 5, 2, 1)},
        {L"2016-03-07", Make(2016, 3, 7, 0, 0, 0, 1)},
        {L"2016-03-07 08:15", Make(2016, 3, 7, 8, 15, 0, 1)},
        {L"08:15:02", Make(0, 0, 0, 0, 0, 0, 1)},
        {L"", Make(0, 0, 0, 0, 0, 0, 1)},
        {L"2016-13-40 25:61:61", Make(2016, 13, 40, 25, 61, 61, 1)}, // taken as they are
    };
    for (const auto& c : cases) {
        // Every field is filled with a non-zero value first, so each expected row shows what the
        // parser overwrites. Every row expects day of week 1 and milliseconds 0, including rows
        // where nothing else is parsed.
        SystemTime st = Make(1, 1, 1, 1, 1, 1, 5, 5);
        EXPECT_TRUE(ParseDateTime(c.text, st));
        EXPECT_EQ(st, c.expected) << c.text;
    }
    SystemTime untouched = Make(2000, 1, 2, 3, 4, 5, 6, 7);
    // Null text returns false and leaves the struct exactly as it was.
    EXPECT_FALSE(ParseDateTime(static_cast<const wchar_t*>(nullptr), untouched));
    EXPECT_EQ(untouched, Make(2000, 1, 2, 3, 4, 5, 6, 7));
}

TEST(SetLocalClock, GoesThroughTheSetterWithMilliseconds999)
{
    RecordingClock clock;
    SetLocalClock(L"2016/03/07 8:00:00");
    ASSERT_EQ(clock.calls.size(), 1u);
    // The parsed time reaches the setter with milliseconds forced to 999, while day of week stays
    // 0.
    EXPECT_EQ(clock.calls[0], Make(2016, 3, 7, 8, 0, 0, 0, 999));

    SetLocalClock(L"2016-03-07 08:00:00"); // dashes leave month and day 0: refused
    SetLocalClock(L"2016/02/30 08:00:00"); // no such day
    SetLocalClock(L"");
    // Only the first call reached the setter; the other texts are refused before it.
    EXPECT_EQ(clock.calls.size(), 1u);
}

TEST(DateTimeText, Formats)
{
    // Fields are zero-padded and the date uses slashes, so 8:5:2 prints as 08:05:02.
    EXPECT_EQ(FormatDateTime(Make(2016, 3, 7, 8, 5, 2)), L"2016/03/07 08:05:02");
    EXPECT_TRUE(HasShape(NowText(), L"9999/99/99 99:99:99"));
    SystemTime now = GetLocalTimeNow();
    // wDayOfWeek counts from 0, so 6 is the highest valid value.
    EXPECT_GE(now.wYear, 2020);
    EXPECT_LE(now.wDayOfWeek, 6);
}

// Each row gives major and minor version, platform, product type, architecture and the R2 flag.
// For 5.2, product 1 with architecture 9 selects the x64 workstation name, and otherwise the
// server name is chosen, with R2 added when r2 is non-zero. An unknown combination yields either
// empty text (4.0 on platform 3, 6.2, 5.3) or one fixed non-empty text (10.0, 3.51).
TEST(OsNameFromVersion, Table)
{
    const struct
    {
        uint32_t major, minor, platform, product, arch;
        int r2;
        const wchar_t* expected;
    } cases[] = {
        {4, 0, 2, 1, 0, 0, L"Microsoft Windows NT 4.0"},
        {4, 0, 1, 1, 0, 0, L"Microsoft Windows 95"},
        {4, 0, 3, 1, 0, 0, L""},
        {4, 10, 1, 1, 0, 0, L"Microsoft Windows 98"},
        {4, 90, 1, 1, 0, 0, L"Microsoft Windows Me"},
        {5, 0, 2, 1, 0, 0, L"Microsoft Windows 2000"},
        {5, 1, 2, 1, 0, 0, L"Microsoft Windows XP"},
        {5, 2, 2, 1, 9, 0, L"Microsoft Windows XP Professional x64 Edition"},
        {5, 2, 2, 1, 0, 0, L"Microsoft Windows Server 2003"},
        {5, 2, 2, 3, 9, 1, L"Microsoft Windows Server 2003 R2"},
        {6, 0, 2, 1, 9, 0, L"Microsoft Windows Vista"},
        {6, 0, 2, 3, 9, 0, L"Microsoft Windows Server 2008"},
        {6, 1, 2, 1, 9, 0, L"Microsoft Windows 7"},
        {6, 1, 2, 2, 9, 0, L"Microsoft Windows Server 2008 R2"},
        {6, 2, 2, 1, 9, 0, L""},
        {5, 3, 2, 1, 9, 0, L""},
        {10, 0, 2, 1, 9, 0, L"\u672A\u77E5\u64CD\u4F5C\u7CFB\u7EDF"},
        {3, 51, 2, 1, 0, 0, L"\u672A\u77E5\u64CD\u4F5C\u7CFB\u7EDF"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(OsNameFromVersion(c.major, c.minor, c.platform, c.product, c.arch, c.r2), c.expected)
            << c.major << "." << c.minor;
    }
}

TEST(WorkstationFacts, Texts)
{
    const std::string mounts = "overlay / overlay rw 0 0\n"
                               "proc /proc proc rw 0 0\n"
                               "/dev/sda1 /boot ext4 rw 0 0\n"
                               "tmpfs /tmp tmpfs rw 0 0\n"
                               "/dev/loop3 /snap/core squashfs ro 0 0\n"
                               "/dev/sdb1 /data xfs rw 0 0\n"
                               "/dev/sdb1 /data xfs rw 0 0\n"
                               "server:/export /mnt/nfs nfs rw 0 0\n";
    // The eight mount lines add only D and E after C, so the duplicate line and most other lines
    // add no letter. Empty input still gives C, which is why the live list must always start with
    // the C entry.
    EXPECT_EQ(DriveListFromMounts(mounts), L"Available drives are: \nC:\\??D:\\??E:\\??");
    EXPECT_EQ(DriveListFromMounts(""), L"Available drives are: \nC:\\??");
    EXPECT_EQ(GetDriveList().rfind(L"Available drives are: \nC:\\??", 0), 0u);

    const std::wstring memory = GetMemoryText();
    int mem = 0;
    int vmem = 0;
    int end = 0;
    // swscanf returns 2 only if both numbers parse, and %n records how many characters were
    // consumed, so end equal to the size proves nothing follows "M".
    ASSERT_EQ(std::swscanf(memory.c_str(), L"mem:%dM,vmem:%dM%n", &mem, &vmem, &end), 2) << memory.c_str();
    EXPECT_EQ(static_cast<size_t>(end), memory.size());
    EXPECT_GT(mem, 0);
    EXPECT_GT(vmem, 0);

    const std::wstring mac = GetMacAddress();
    // An empty result is allowed; otherwise it must be six upper-case hex pairs joined by dashes.
    EXPECT_TRUE(mac.empty() || HasShape(mac, L"XX-XX-XX-XX-XX-XX")) << mac.c_str();

    // The OS name is checked only where /etc/os-release exists.
    if (std::ifstream("/etc/os-release")) {
        EXPECT_FALSE(GetOsName().empty());
    }

    // These getters return fixed texts, independent of the machine.
    EXPECT_EQ(GetMainVersion(), L"1.11");
    EXPECT_EQ(GetFileListVersion(), L"1.22");
    EXPECT_EQ(GetOperVersion(), L"1.23");
    EXPECT_EQ(GetWbVersion(), L"1.24");
    EXPECT_EQ(GetScreenText(), L"600*800");
}
