// Turning an archive entry's stored name into a safe relative path.
#pragma once

#include <string>
#include <vector>

namespace zlibwrap {

// The stored name as UTF-8: kept when it is valid UTF-8, otherwise read as GBK (names
// written by Chinese Windows tools). False when it is neither.
bool EntryNameToUtf8(const std::string& raw, std::string& utf8);

struct EntryPath
{
    std::vector<std::string> parts; // relative path components, never empty, "." or ".."
    bool isDirectory = false;
};

// Splits on '/' and '\'. Refuses absolute names, drive or device prefixes ("C:"), ".."
// components and names with control characters. "." and empty components are dropped;
// a file name with nothing left is refused, a directory name then has no parts.
bool ParseEntryName(const std::string& utf8, EntryPath& path);

} // namespace zlibwrap
