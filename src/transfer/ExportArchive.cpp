/*
 * Builds the export archive path from a folder and a ticket number, and writes the archive so that
 * only a complete file ever carries the final name. Example: folder "/media/u" and zkzh "123" give
 * "/media/u/123.zip", and folder "/" gives "/123.zip".
 */
#include "transfer/ExportArchive.h"

#include "core/DurableFile.h"
#include "core/Encoding.h"
#include "core/FileTree.h"
#include "transfer/ZipBridge.h"

#include <cstdio>

namespace tallyro {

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
    // A leftover ".part" from an earlier failed run is removed first.
    std::remove(partialPath.c_str());
    bool ok = bridge.Compress(source, partial) && SyncToDisk(partialPath) &&
              std::rename(partialPath.c_str(), archivePath.c_str()) == 0;
    if (!ok) {
        std::remove(partialPath.c_str());
        return false;
    }
    // The rename itself reaches the disk before the examinee is told to take the stick.
    SyncToDisk(FolderOf(archivePath));
    return true;
}

} // namespace tallyro
