// Workstation facts reported by the heartbeat, read from the kernel's figures on Linux.
#include "core/Encoding.h"
#include "core/SysFacts.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <ifaddrs.h>
#include <net/if.h>
#include <netpacket/packet.h>
#include <set>
#include <sstream>
#include <sys/resource.h>
#include <vector>

namespace tallyro {
namespace {

// Whole mebibytes by dropping the low 20 bits, clamped to INT_MAX so the %d in GetMemoryText never
// goes negative; 8589934592 bytes gives 8192.
int ToMiB(uint64_t bytes)
{
    uint64_t mib = bytes >> 20;
    return mib > static_cast<uint64_t>(INT_MAX) ? INT_MAX : static_cast<int>(mib);
}

// Reads /proc/meminfo as key and number pairs and returns MemTotal in bytes; the getline drops the
// rest of each line, the "kB" unit. A line whose second field is not a number ends the loop, and 0
// comes back then or when the file is missing.
uint64_t PhysicalMemoryBytes()
{
    std::ifstream in("/proc/meminfo");
    std::string key;
    uint64_t kib = 0;
    std::string unit;
    while (in >> key >> kib) {
        std::getline(in, unit);
        if (key == "MemTotal:") {
            return kib * 1024;
        }
    }
    return 0;
}

// The process's address-space limit when one is set; otherwise the size of the user address
// space, found as the top of the highest mapping (the stack) rounded up to a power of two.
uint64_t VirtualAddressSpaceBytes()
{
    rlimit limit{};
    // A limit set with setrlimit (or ulimit -v) wins; RLIM_INFINITY means there is none.
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        return limit.rlim_cur;
    }
    std::ifstream in("/proc/self/maps");
    std::string line;
    uint64_t top = 0;
    while (std::getline(in, line)) {
        if (line.find("[vsyscall]") != std::string::npos) {
            continue; // the kernel's fixed page above the user address space
        }
        size_t dash = line.find('-');
        size_t space = line.find(' ', dash);
        if (dash == std::string::npos || space == std::string::npos) {
            continue;
        }
        // Each maps line starts "start-end perms ..."; the end address is the hex text between the
        // dash and the first space.
        uint64_t end = std::strtoull(line.substr(dash + 1, space - dash - 1).c_str(), nullptr, 16);
        top = std::max(top, end);
    }
    uint64_t size = 1;
    // Doubles up to the first power of two at or above top, stopping at 2^63; a stack ending at
    // 0x7ffd12345000 gives 2^47.
    while (size < top && size < (uint64_t(1) << 63)) {
        size <<= 1;
    }
    return top == 0 ? 0 : size;
}

std::string Unquote(std::string value)
{
    // Strips one pair of matching quotes, then drops each backslash and keeps the character after
    // it, so 'x\'y' becomes x'y; a trailing lone backslash stays.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
        value = value.substr(1, value.size() - 2);
    }
    std::string out;
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '\\' && i + 1 < value.size()) {
            ++i;
        }
        out += value[i];
    }
    return out;
}

// Widens a UTF-8 byte text through Utf8ToWide; the fixed version and screen texts below go through
// it.
std::wstring Narrow(const char* text)
{
    return Utf8ToWide(text);
}

} // namespace

std::wstring GetMemoryText()
{
    wchar_t buf[64];
    std::swprintf(buf, sizeof(buf) / sizeof(buf[0]), L"mem:%dM,vmem:%dM", ToMiB(PhysicalMemoryBytes()),
                  ToMiB(VirtualAddressSpaceBytes()));
    return buf;
}

std::wstring GetOsName()
{
    // The first os-release file that opens decides the result: its PRETTY_NAME value, unquoted, or
    // empty when it has none; the second path is read only when the first cannot be opened.
    for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
        std::ifstream in(path);
        if (!in) {
            continue;
        }
        std::string line;
        while (std::getline(in, line)) {
            if (line.rfind("PRETTY_NAME=", 0) == 0) {
                return Utf8ToWide(Unquote(line.substr(12)));
            }
        }
        return L"";
    }
    return L"";
}

std::wstring OsNameFromVersion(uint32_t major, uint32_t minor, uint32_t platformId, uint32_t productType,
                               uint32_t processorArch, int serverR2Metric)
{
    const bool workstation = productType == 1;
    // A known major version with an unknown minor gives an empty text; only an unknown major gives
    // the default text.
    switch (major) {
    case 4:
        if (minor == 0 && platformId == 2) {
            return L"Microsoft Windows NT 4.0";
        }
        if (minor == 0 && platformId == 1) {
            return L"Microsoft Windows 95";
        }
        if (minor == 10) {
            return L"Microsoft Windows 98";
        }
        if (minor == 90) {
            return L"Microsoft Windows Me";
        }
        return L"";
    case 5:
        if (minor == 0) {
            return L"Microsoft Windows 2000";
        }
        if (minor == 1) {
            return L"Microsoft Windows XP";
        }
        if (minor == 2) {
            // 5.2 on a workstation with processorArch 9 is the x64 edition; any other 5.2 is
            // Server 2003, and R2 when serverR2Metric is non-zero.
            if (workstation && processorArch == 9) {
                return L"Microsoft Windows XP Professional x64 Edition";
            }
            return serverR2Metric == 0 ? L"Microsoft Windows Server 2003"
                                       : L"Microsoft Windows Server 2003 R2";
        }
        return L"";
    case 6:
        if (minor == 0) {
            return workstation ? L"Microsoft Windows Vista" : L"Microsoft Windows Server 2008";
        }
        if (minor == 1) {
            return workstation ? L"Microsoft Windows 7" : L"Microsoft Windows Server 2008 R2";
        }
        return L"";
    default:
        return L"\u672A\u77E5\u64CD\u4F5C\u7CFB\u7EDF"; // 未知操作系统
    }
}

// Drives on Linux: the root file system is drive C; every further mount point backed by a
// block device ("/dev/..." other than loop devices), in mount order, takes the next letter up
// to Z. Pseudo, network and overlay file systems other than the root are not drives.
std::wstring DriveListFromMounts(const std::string& mounts)
{
    std::string text = "Available drives are: \n";
    std::istringstream in(mounts);
    std::string line;
    // The root is seeded as drive C, so a block-device line mounted on / adds nothing, and a mount
    // point listed twice counts once.
    std::set<std::string> seen{"/"};
    std::vector<std::string> drives{"/"};
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string device;
        std::string mountPoint;
        if (!(fields >> device >> mountPoint)) {
            continue;
        }
        // Only sources under /dev/ count, loop devices excluded, so proc, tmpfs, network and
        // overlay sources drop out here.
        if (device.rfind("/dev/", 0) != 0 || device.rfind("/dev/loop", 0) == 0) {
            continue;
        }
        if (seen.insert(mountPoint).second) {
            drives.push_back(mountPoint);
        }
    }
    char letter = 'C';
    for (size_t i = 0; i < drives.size() && letter <= 'Z'; ++i, ++letter) {
        char entry[8];
        std::snprintf(entry, sizeof(entry), "%c:\\??", letter);
        text += entry;
    }
    return Utf8ToWide(text);
}

std::wstring GetDriveList()
{
    std::ifstream in("/proc/self/mounts");
    std::stringstream content;
    content << in.rdbuf();
    return DriveListFromMounts(content.str());
}

std::wstring GetMacAddress()
{
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) {
        return L"";
    }
    std::wstring result;
    for (ifaddrs* it = list; it != nullptr; it = it->ifa_next) {
        // Takes the first interface in getifaddrs order that has a link-layer (AF_PACKET) address
        // and is not loopback.
        if (it->ifa_addr == nullptr || it->ifa_addr->sa_family != AF_PACKET ||
            (it->ifa_flags & IFF_LOOPBACK)) {
            continue;
        }
        const auto* link = reinterpret_cast<const sockaddr_ll*>(it->ifa_addr);
        // Addresses that are not six bytes, or that are all zero, are skipped.
        if (link->sll_halen != 6) {
            continue;
        }
        const unsigned char* a = link->sll_addr;
        if ((a[0] | a[1] | a[2] | a[3] | a[4] | a[5]) == 0) {
            continue;
        }
        wchar_t buf[32];
        // Upper-case hex joined by dashes, such as 00-1A-2B-3C-4D-5E.
        std::swprintf(buf, sizeof(buf) / sizeof(buf[0]), L"%02X-%02X-%02X-%02X-%02X-%02X", a[0], a[1], a[2],
                      a[3], a[4], a[5]);
        result = buf;
        // Breaking out of the loop still reaches freeifaddrs; an empty result means no interface
        // qualified.
        break;
    }
    freeifaddrs(list);
    return result;
}

// The version and screen texts are fixed values, not read from the system.
std::wstring GetMainVersion()
{
    return Narrow("1.11");
}
std::wstring GetFileListVersion()
{
    return Narrow("1.22");
}
std::wstring GetOperVersion()
{
    return Narrow("1.23");
}
std::wstring GetWbVersion()
{
    return Narrow("1.24");
}
std::wstring GetScreenText()
{
    return Narrow("600*800");
}

} // namespace tallyro
