/*
 * Writes a file through a flushed temporary beside it and a rename, then flushes the folder so
 * that the rename itself persists; SyncToDisk and FolderOf serve that last step.
 */
#include "core/DurableFile.h"

#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tallyro {

bool SyncToDisk(const std::string& path)
{
    struct stat st
    {
    };
    // A folder must be opened with O_DIRECTORY before its entries can be flushed.
    const bool folder = ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | (folder ? O_DIRECTORY : 0));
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
    // "a/b.txt" gives "a", and "/b" gives "/".
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool WriteFileDurably(const std::string& path, const std::string& bytes)
{
    const std::string temp = path + ".tmp";
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        return false;
    }
    // A short write counts as a failure, and close still runs after a failed fsync.
    bool ok = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    ok = ::fsync(fd) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    if (!ok || std::rename(temp.c_str(), path.c_str()) != 0) {
        std::remove(temp.c_str());
        return false;
    }
    SyncToDisk(FolderOf(path));
    return true;
}

} // namespace tallyro
