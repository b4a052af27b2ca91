#include "zlibwrap/ZipExtract.h"

#include "zlibwrap/EntryName.h"

#include <zip.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

namespace zlibwrap {
namespace {

struct ZipCloser
{
    void operator()(zip_t* z) const { zip_discard(z); }
};
using ZipPtr = std::unique_ptr<zip_t, ZipCloser>;

struct ZipFileCloser
{
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};
using ZipFilePtr = std::unique_ptr<zip_file_t, ZipFileCloser>;

class Fd
{
public:
    explicit Fd(int fd = -1) : m_fd(fd) {}
    ~Fd() { Reset(); }
    Fd(Fd&& other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }
    Fd& operator=(Fd&& other) noexcept
    {
        if (this != &other) {
            Reset();
            m_fd = other.m_fd;
            other.m_fd = -1;
        }
        return *this;
    }
    int Get() const { return m_fd; }
    int Release()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }
    bool Valid() const { return m_fd >= 0; }
    void Reset()
    {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
        m_fd = -1;
    }

private:
    int m_fd;
};

struct PlannedEntry
{
    zip_uint64_t index = 0;
    EntryPath path;
    zip_uint64_t size = 0;
};

bool IsLinkOrSpecial(zip_t* za, zip_uint64_t index)
{
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(za, index, 0, &opsys, &attributes) != 0) {
        return true;
    }
    if (opsys != ZIP_OPSYS_UNIX) {
        return false; // DOS attributes carry no file type
    }
    const mode_t type = (attributes >> 16) & S_IFMT;
    return type != 0 && type != S_IFREG && type != S_IFDIR;
}

// Reads every entry's name, type and size; false if any entry is refused.
bool PlanEntries(zip_t* za, uint64_t archiveSize, const ExtractLimits& limits,
                 std::vector<PlannedEntry>& plan)
{
    const zip_int64_t count = zip_get_num_entries(za, 0);
    if (count < 0 || static_cast<uint64_t>(count) > limits.maxEntries) {
        return false;
    }
    uint64_t total = 0;
    for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(count); ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(za, i, ZIP_FL_ENC_RAW, &st) != 0 || !(st.valid & ZIP_STAT_NAME) ||
            !(st.valid & ZIP_STAT_SIZE)) {
            return false;
        }
        if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE) {
            return false;
        }
        std::string name;
        PlannedEntry entry;
        if (!EntryNameToUtf8(st.name, name) || !ParseEntryName(name, entry.path) || IsLinkOrSpecial(za, i)) {
            return false;
        }
        entry.index = i;
        entry.size = entry.path.isDirectory ? 0 : st.size;
        if (entry.path.isDirectory && st.size != 0) {
            return false;
        }
        if (entry.size > limits.maxTotalBytes - total) {
            return false;
        }
        total += entry.size;
        plan.push_back(std::move(entry));
    }
    // A declared size far beyond what the archive can hold is a zip bomb.
    const uint64_t allowed = archiveSize * limits.maxRatio + limits.slackBytes;
    return total <= allowed;
}

bool FitsOnDisk(int dirFd, const std::vector<PlannedEntry>& plan)
{
    struct statvfs vfs;
    if (::fstatvfs(dirFd, &vfs) != 0) {
        return true; // unknown: let the writes tell
    }
    uint64_t total = 0;
    for (const auto& e : plan) {
        total += e.size;
    }
    return total <= static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize;
}

// Opens (creating when missing) the directory `name` inside `parent` without following links.
Fd OpenChildDirectory(int parent, const std::string& name)
{
    if (::mkdirat(parent, name.c_str(), 0755) != 0 && errno != EEXIST) {
        return Fd();
    }
    return Fd(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// The directory holding the entry's last component (or the entry itself for a directory).
Fd OpenEntryDirectory(int root, const EntryPath& path)
{
    Fd current(::fcntl(root, F_DUPFD_CLOEXEC, 0));
    const size_t depth = path.isDirectory ? path.parts.size() : path.parts.size() - 1;
    for (size_t i = 0; i < depth && current.Valid(); ++i) {
        current = OpenChildDirectory(current.Get(), path.parts[i]);
    }
    return current;
}

bool WriteAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

std::string TemporaryName()
{
    static std::atomic<unsigned> counter{0};
    // snprintf rather than std::to_string: the latter brings a unique symbol that would keep
    // the plugin from ever being unloaded.
    char name[64];
    std::snprintf(name, sizeof name, ".zw-%d-%u.part", static_cast<int>(::getpid()), counter++);
    return name;
}

bool ExtractFile(zip_t* za, const PlannedEntry& entry, int dirFd, std::vector<char>& buffer)
{
    ZipFilePtr in(zip_fopen_index(za, entry.index, 0));
    if (!in) {
        return false;
    }
    std::string temp;
    Fd out;
    for (int attempt = 0; attempt < 16 && !out.Valid(); ++attempt) {
        temp = TemporaryName();
        out = Fd(::openat(dirFd, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    }
    if (!out.Valid()) {
        return false;
    }
    bool ok = true;
    uint64_t written = 0;
    for (;;) {
        const zip_int64_t n = zip_fread(in.get(), buffer.data(), buffer.size());
        if (n < 0) {
            ok = false; // corrupt data or a checksum mismatch
            break;
        }
        if (n == 0) {
            break;
        }
        written += static_cast<uint64_t>(n);
        // Never more than the entry declared, whatever the stream holds.
        if (written > entry.size || !WriteAll(out.Get(), buffer.data(), static_cast<size_t>(n))) {
            ok = false;
            break;
        }
    }
    ok = ok && written == entry.size && zip_fclose(in.release()) == 0;
    if (::close(out.Release()) != 0) {
        ok = false;
    }
    if (ok) {
        // Replaces an earlier file, or a link of that name (never its target).
        ok = ::renameat(dirFd, temp.c_str(), dirFd, entry.path.parts.back().c_str()) == 0;
    }
    if (!ok) {
        ::unlinkat(dirFd, temp.c_str(), 0);
    }
    return ok;
}

} // namespace

bool ExtractArchive(const std::string& archive, const std::string& destination, const ExtractLimits& limits)
{
    struct stat archiveStat;
    if (::stat(archive.c_str(), &archiveStat) != 0 || !S_ISREG(archiveStat.st_mode)) {
        return false;
    }
    int error = 0;
    // No ZIP_CHECKCONS: it refuses valid archives of the zip tool (data descriptors, Zip64
    // records, streamed output). Names and sizes are checked below, and each entry's CRC as
    // it is read.
    ZipPtr za(zip_open(archive.c_str(), ZIP_RDONLY, &error));
    if (!za) {
        return false;
    }
    std::vector<PlannedEntry> plan;
    if (!PlanEntries(za.get(), static_cast<uint64_t>(archiveStat.st_size), limits, plan)) {
        return false;
    }
    ::mkdir(destination.c_str(), 0755);
    Fd root(::open(destination.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!root.Valid() || !FitsOnDisk(root.Get(), plan)) {
        return false;
    }
    std::vector<char> buffer(256 * 1024);
    for (const auto& entry : plan) {
        if (entry.path.parts.empty()) {
            continue;
        }
        Fd dir = OpenEntryDirectory(root.Get(), entry.path);
        if (!dir.Valid()) {
            return false;
        }
        if (!entry.path.isDirectory && !ExtractFile(za.get(), entry, dir.Get(), buffer)) {
            return false;
        }
    }
    return true;
}

} // namespace zlibwrap
