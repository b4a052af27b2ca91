// File and directory helpers. Paths use the native separator; the tree helpers expect
// directory paths to end with it where noted.
#pragma once

#include "core/SysTime.h"

#include <string>

namespace tallyro {


constexpr wchar_t kPathSep = L'/';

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
