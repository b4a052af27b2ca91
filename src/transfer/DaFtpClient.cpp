/*
 * Uploads or downloads one file over FTP through FtpConnection and prepares the local file system
 * around each transfer. An upload copies the local file to a sibling named with a trailing "t",
 * serialises uploads per copy path, sends the copy and deletes it on every exit. A download
 * ensures the local folder exists and removes any earlier file of the name. It then creates the
 * target exclusively and deletes it again when the retrieval fails. The helpers use error_code
 * overloads, so file-system errors become return values instead of exceptions.
 */
#include "transfer/DaFtpClient.h"

#include "core/Encoding.h"
#include "core/Log.h"
#include "core/FileTree.h"
#include "transfer/FtpConnection.h"

#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <unistd.h>

namespace fs = std::filesystem;
using tallyro::FtpConnection;

namespace {

fs::path NativePath(const std::wstring& path)
{
    return fs::path(tallyro::WideToUtf8(path));
}

struct FileCloser
{
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Removes a file when it goes out of scope, whatever happened before.
class RemoveOnExit
{
public:
    explicit RemoveOnExit(fs::path path) : m_path(std::move(path)) {}
    ~RemoveOnExit()
    {
        std::error_code ec;
        // The error_code overload keeps the destructor from throwing, and a copy that was never
        // created is simply ignored.
        fs::remove(m_path, ec);
    }
    RemoveOnExit(const RemoveOnExit&) = delete;
    RemoveOnExit& operator=(const RemoveOnExit&) = delete;

private:
    fs::path m_path;
};

// Two uploads of one file would share its temporary copy, one overwriting it while the other
// sends it: they take turns instead.
std::unique_lock<std::mutex> LockCopy(const fs::path& copy)
{
    static std::mutex registryLock;
    // Entries are never erased, so the mutex pointer taken under registryLock stays valid after
    // that lock is released.
    static std::map<std::string, std::unique_ptr<std::mutex>> locks;
    std::mutex* lock = nullptr;
    {
        std::lock_guard<std::mutex> guard(registryLock);
        auto& slot = locks[copy.string()];
        if (!slot) {
            slot = std::make_unique<std::mutex>();
        }
        lock = slot.get();
    }
    // The per-path lock is taken outside registryLock, so waiting on one file's copy does not hold
    // up uploads of other files.
    return std::unique_lock<std::mutex>(*lock);
}

bool IsRegularFile(const fs::path& path)
{
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

// The local directory exists afterwards, created with its parents when missing.
bool EnsureDirectory(const fs::path& dir)
{
    std::error_code ec;
    if (fs::is_directory(dir, ec)) {
        return true;
    }
    fs::create_directories(dir, ec);
    // Success is judged by checking again, so a directory that another process created in the
    // meantime still counts.
    return fs::is_directory(dir, ec);
}

// An earlier file of the name is deleted; a directory there cannot be replaced.
bool RemoveEarlierFile(const fs::path& file)
{
    std::error_code ec;
    // symlink_status looks at a link itself rather than its target, so a link at the name, even a
    // dangling one, is removed like a file.
    const fs::file_status st = fs::symlink_status(file, ec);
    if (!fs::exists(st)) {
        return true;
    }
    if (fs::is_directory(st)) {
        return false;
    }
    // remove returns false when nothing was removed, and that also counts as failure here.
    return fs::remove(file, ec) && !ec;
}

// Opens a new file for writing; fails if the name exists.
FilePtr CreateNewFile(const fs::path& file)
{
    // O_EXCL makes the open fail if the name reappeared after RemoveEarlierFile, instead of
    // writing through it. O_CLOEXEC keeps the descriptor out of child processes.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        return nullptr;
    }
    std::FILE* f = ::fdopen(fd, "wb");
    if (!f) {
        ::close(fd);
    }
    return FilePtr(f);
}

} // namespace

bool UpFtpFile(std::wstring localFile, std::wstring remoteFile, std::wstring user, std::wstring password,
               std::wstring server, std::wstring port)
{
    const fs::path local = NativePath(localFile);
    if (!IsRegularFile(local)) {
        TLOG_ERROR("UpFtpFile file no exit");
        return false;
    }
    FtpConnection ftp;
    if (!ftp.IsOpen()) {
        return false;
    }
    if (!ftp.Connect(server, tallyro::FtpPortFromText(port), user, password)) {
        return false;
    }

    // The database may be written while it travels: send a copy taken now.
    const fs::path copy = NativePath(localFile + L"t");
    // copyLock is declared before removeCopy, so destruction runs in reverse and the copy is
    // deleted while the lock is still held.
    const auto copyLock = LockCopy(copy);
    RemoveOnExit removeCopy(copy);
    std::error_code ec;
    // overwrite_existing replaces a copy left behind by an earlier run.
    if (!fs::copy_file(local, copy, fs::copy_options::overwrite_existing, ec) || ec) {
        std::printf("ks upload filecpy file\n");
        std::fflush(stdout);
        return false;
    }

    bool sent = false;
    FilePtr in(std::fopen(copy.c_str(), "rb"));
    // The size is read from the copy that is sent, not from the original, which may still be
    // changing.
    const auto size = fs::file_size(copy, ec);
    if (in && !ec) {
        sent = ftp.Store(remoteFile, in.get(), static_cast<int64_t>(size)) == FtpConnection::Result::Ok;
    }
    if (!sent) {
        std::printf("InternetOpen Error:%d\n", ftp.LastError());
        std::fflush(stdout);
    }
    return sent;
}

bool DownloadSingerFile(std::wstring remoteDirectory, std::wstring fileName, std::wstring localDirectory,
                        std::wstring user, std::wstring password, std::wstring server, std::wstring port)
{
    const std::wstring localPathText = localDirectory + tallyro::kPathSep + fileName;
    const fs::path localPath = NativePath(localPathText);
    if (!EnsureDirectory(NativePath(localDirectory)) || !RemoveEarlierFile(localPath)) {
        TLOG_ERROR("ftp downfile delete file fail!");
        return false;
    }
    FtpConnection ftp;
    if (!ftp.IsOpen()) {
        TLOG_ERROR("can not open intSession!");
        return false;
    }
    if (!ftp.Connect(server, tallyro::FtpPortFromText(port), user, password)) {
        TLOG_ERROR("can not open ftpSession!");
        return false;
    }

    FilePtr out = CreateNewFile(localPath);
    if (!out) {
        return false;
    }
    const FtpConnection::Result result = ftp.Retrieve(remoteDirectory, fileName, out.get());
    // The file is closed first, so the removal below deletes a closed file.
    out.reset();
    if (result != FtpConnection::Result::Ok) {
        // A partial file would only mislead whoever looks next.
        std::error_code ec;
        fs::remove(localPath, ec);
    }
    // Only a failed directory change gets its own log line; other failures just return false.
    if (result == FtpConnection::Result::DirectoryFailed) {
        TLOG_ERROR("can notset directory!");
    }
    return result == FtpConnection::Result::Ok;
}
