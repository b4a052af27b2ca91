/*
 * Provides the test helpers declared in TestSupport.h: a self-deleting temporary folder,
 * whole-file reads and writes, a repeatable byte pattern and a shell runner, loopback sockets that
 * listen silently or not at all, and libzip-based archive building and listing. No helper keeps
 * state between calls except TempDir, which owns its folder until destruction.
 */
#include "TestSupport.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>

namespace fs = std::filesystem;

namespace tallyro::test {

TempDir::TempDir()
{
    // mkdtemp replaces the XXXXXX in place and creates the folder, so the name is unique; a
    // failure throws rather than leave an empty path.
    std::string pattern = (fs::temp_directory_path() / "tallyro-transfer-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
        throw std::runtime_error("mkdtemp failed");
    }
    m_path = pattern;
}

TempDir::~TempDir()
{
    std::error_code ec;
    // The error_code form keeps the destructor from throwing when removal fails.
    fs::remove_all(m_path, ec);
}

std::wstring TempDir::WPath() const
{
    return std::wstring(m_path.begin(), m_path.end());
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteFile(const std::string& path, const std::string& bytes)
{
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool Exists(const std::string& path)
{
    std::error_code ec;
    // symlink_status does not follow links, so a dangling link still counts as existing.
    return fs::exists(fs::symlink_status(path, ec));
}

std::string SampleBytes(size_t size, unsigned seed)
{
    std::string s(size, '\0');
    // The first 256 bytes are 0 to 255 in order, so every byte value appears once size reaches
    // 256; each later byte is bits 16 to 23 of a running multiply-add sequence seeded from seed.
    // For example, SampleBytes(3) is 00 01 02 for any seed.
    unsigned x = seed * 2654435761u + 1;
    for (size_t i = 0; i < size; ++i) {
        x = x * 1103515245u + 12345u;
        s[i] = static_cast<char>(i < 256 ? i : (x >> 16));
    }
    return s;
}

int Run(const std::string& command)
{
    const int status = std::system(command.c_str());
    // A command ended by a signal, or a status that is not a normal exit, gives -1, never an exit
    // code.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

namespace {

int BoundPort(int fd)
{
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    return ntohs(addr.sin_port);
}

int LoopbackSocket()
{
    // SOCK_CLOEXEC keeps the descriptor from being inherited by programs started with exec. The
    // zeroed sin_port binds port 0, so the kernel picks a free loopback port, and BoundPort reads
    // it back.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    return fd;
}
} // namespace

SilentServer::SilentServer()
{
    m_fd = LoopbackSocket();
    ::listen(m_fd, 16);
    m_port = BoundPort(m_fd);
}

SilentServer::~SilentServer()
{
    ::close(m_fd);
}

int ClosedPort()
{
    // The socket is bound but never listens, and it is closed at once, so a connect to the port
    // returned is refused.
    const int fd = LoopbackSocket();
    const int port = BoundPort(fd);
    ::close(fd);
    return port;
}

bool MakeZip(const std::string& path, const std::vector<ZipItem>& items)
{
    int error = 0;
    zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!za) {
        return false;
    }
    for (const auto& item : items) {
        zip_int64_t index = -1;
        if (!item.name.empty() && item.name.back() == '/') {
            index = zip_dir_add(za, item.name.c_str(), ZIP_FL_ENC_RAW);
        } else {
            // The buffer is not copied, and libzip reads it at zip_close; items outlives this
            // call, so the data stays valid. The source is freed here only when zip_file_add did
            // not take it.
            zip_source_t* src = zip_source_buffer(za, item.data.data(), item.data.size(), 0);
            index = src ? zip_file_add(za, item.name.c_str(), src, ZIP_FL_ENC_RAW) : -1;
            if (index < 0 && src) {
                zip_source_free(src);
            }
        }
        // A Unix mode goes in the upper 16 bits of the external attributes, so S_IFLNK | 0777
        // stores a link whose target is the item's data. Any failure discards the whole archive
        // and returns false.
        if (index < 0 || (item.unixMode != 0 && zip_file_set_external_attributes(
                                                    za, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                                    static_cast<zip_uint32_t>(item.unixMode) << 16) != 0)) {
            zip_discard(za);
            return false;
        }
    }
    return zip_close(za) == 0;
}

std::vector<std::string> ListTree(const std::string& dir)
{
    std::vector<std::string> names;
    std::error_code ec;
    // Stops quietly at the first error, so a missing dir gives an empty list; sorting puts "dj"
    // before "dj/ksdb.db".
    for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        names.push_back(it->path().lexically_relative(dir).generic_string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> ZipNames(const std::string& path)
{
    std::vector<std::string> names;
    int error = 0;
    // Names come raw, in central-directory order; an archive that does not open yields an empty
    // list.
    zip_t* za = zip_open(path.c_str(), ZIP_RDONLY, &error);
    if (!za) {
        return names;
    }
    for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0); ++i) {
        names.push_back(zip_get_name(za, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW));
    }
    zip_discard(za);
    return names;
}

} // namespace tallyro::test
