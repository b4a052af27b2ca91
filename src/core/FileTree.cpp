// File and directory tests and the recursive tree helpers. File names are UTF-8 on disk.
#include "core/FileTree.h"
#include "core/Encoding.h"

#include <cerrno>
#include <climits>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tallyro {
namespace {

std::string Native(const std::wstring& path)
{
    return WideToUtf8(path);
}

bool IsDirectory(const std::string& path)
{
    struct stat info
    {
    };
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool CreateTree(std::string path)
{
    if (path.empty()) {
        return false;
    }
    if (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    if (path == "/" || IsDirectory(path)) {
        return true;
    }
    size_t slash = path.rfind('/');
    if (slash != std::string::npos) {
        std::string parent = slash == 0 ? std::string("/") : path.substr(0, slash);
        if (!CreateTree(parent)) {
            return false;
        }
    }
    // A directory that appeared in between makes this fail, as the tree was not created here.
    return mkdir(path.c_str(), 0777) == 0;
}

std::string WithSep(std::string path)
{
    if (path.empty() || path.back() != '/') {
        path += '/';
    }
    return path;
}

// The entries of a directory except dot-named ones; false when the walk cannot start.
// `complete` tells whether the walk ended normally.
bool ListEntries(const std::string& dirPath, std::vector<std::string>& names, bool& complete)
{
    DIR* dir = opendir(dirPath.c_str());
    if (dir == nullptr) {
        return false;
    }
    errno = 0;
    while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] != '.') {
            names.emplace_back(entry->d_name);
        }
        errno = 0;
    }
    complete = errno == 0;
    closedir(dir);
    return true;
}

// Symbolic links count as files, so a walk never leaves the tree through a link.
bool IsRealDirectory(const std::string& path)
{
    struct stat info
    {
    };
    return lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// A copy keeps the source's modification time, as the platform's copy does: the upload of
// changed documents tells an untouched copy from an edited one by it.
bool CopyFileKeepingTime(const std::string& src, const std::string& dst)
{
    std::error_code ec;
    std::filesystem::copy_file(src, dst, std::filesystem::copy_options::overwrite_existing, ec);
    if (ec) {
        return false;
    }
    struct stat info
    {
    };
    if (stat(src.c_str(), &info) != 0) {
        return false;
    }
    const timespec times[2] = {{0, UTIME_OMIT}, info.st_mtim};
    return utimensat(AT_FDCWD, dst.c_str(), times, 0) == 0;
}

bool CopyFiles(const std::string& src, const std::string& dst)
{
    if (src == dst) {
        return true;
    }
    std::vector<std::string> names;
    bool complete = true;
    if (!ListEntries(src, names, complete)) {
        return false;
    }
    bool ok = true;
    for (const std::string& name : names) {
        if (IsRealDirectory(src + name)) {
            ok = CopyFiles(src + name + "/", dst + name + "/") && ok;
        } else {
            ok = CopyFileKeepingTime(src + name, dst + name) && ok;
        }
    }
    return ok;
}

bool RemoveTree(std::string path, bool removeSelf, bool missingResult)
{
    if (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    std::vector<std::string> names;
    bool complete = true;
    if (!ListEntries(path, names, complete)) {
        return missingResult;
    }
    bool last = true;
    for (const std::string& name : names) {
        const std::string full = path + "/" + name;
        if (IsRealDirectory(full)) {
            chmod(full.c_str(), 0700); // the counterpart of clearing the read-only attribute
            RemoveTree(full, true, false);
            last = !IsRealDirectory(full);
        } else {
            last = unlink(full.c_str()) == 0;
        }
    }
    if (!complete) {
        return last;
    }
    if (removeSelf) {
        rmdir(path.c_str()); // a remaining dot-named entry keeps the directory
    }
    return true;
}

} // namespace

bool FileExists(const std::wstring& path)
{
    struct stat info
    {
    };
    return stat(Native(path).c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

bool DirectoryExists(const std::wstring& path)
{
    return IsDirectory(Native(path));
}

bool GetFileWriteTime(const std::wstring& path, SystemTime& st)
{
    int fd = open(Native(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    struct stat info
    {
    };
    bool ok = fstat(fd, &info) == 0 && !S_ISDIR(info.st_mode);
    close(fd);
    if (!ok) {
        return false;
    }
    st = LocalTimeFromUnix(info.st_mtim.tv_sec, static_cast<int>(info.st_mtim.tv_nsec / 1000000));
    return true;
}

std::wstring GetCurrentDir()
{
    char buf[PATH_MAX];
    if (getcwd(buf, sizeof(buf)) == nullptr) {
        return L"";
    }
    return Utf8ToWide(buf);
}

bool CreateDirectoryTree(const std::wstring& path)
{
    return CreateTree(Native(path));
}

bool CopyTree(const std::wstring& src, const std::wstring& dst)
{
    if (src == dst) {
        return true;
    }
    return CopyFiles(WithSep(Native(src)), WithSep(Native(dst)));
}

bool DeleteTree(const std::wstring& path)
{
    return RemoveTree(Native(path), true, false);
}

bool EmptyTree(const std::wstring& path)
{
    return RemoveTree(Native(path), false, true);
}

} // namespace tallyro
