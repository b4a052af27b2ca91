#include "transfer/ExportArchive.h"

#include "core/Encoding.h"
#include "core/FileTree.h"
#include "transfer/ZipBridge.h"

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace tallyro {
namespace {

// Flushes a file (or a folder's entries) to its disk.
bool SyncPath(const std::string& path, int flags)
{
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const bool ok = ::fsync(fd) == 0;
    return ::close(fd) == 0 && ok;
}

std::string FolderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

} // namespace

std::wstring ExportArchivePath(const std::wstring& folder, const std::wstring& zkzh)
{
    if (zkzh.empty() || zkzh == L"." || zkzh == L".." ||
        zkzh.find_first_of(std::wstring(L"/\0", 2)) != std::wstring::npos) {
        return std::wstring();
    }
    std::wstring path = folder;
    if (path.empty() || path.back() != kPathSep) {
        path += kPathSep;
    }
    return path + zkzh + L".zip";
}

bool CompressAtomically(ZipBridge& bridge, const std::wstring& source, const std::wstring& archive)
{
    const std::wstring partial = archive + L".part";
    const std::string partialPath = WideToUtf8(partial);
    const std::string archivePath = WideToUtf8(archive);
    std::remove(partialPath.c_str());
    bool ok = bridge.Compress(source, partial) && SyncPath(partialPath, O_RDONLY) &&
              std::rename(partialPath.c_str(), archivePath.c_str()) == 0;
    if (!ok) {
        std::remove(partialPath.c_str());
        return false;
    }
    // The rename itself reaches the disk before the examinee is told to take the stick.
    SyncPath(FolderOf(archivePath), O_RDONLY | O_DIRECTORY);
    return true;
}

} // namespace tallyro
