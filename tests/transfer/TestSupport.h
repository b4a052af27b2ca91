// Test support for the transfer tests: a temporary folder per test, file helpers and the
// site simulator's FTP side run as a child process on a free loopback port.
#pragma once

#include "FtpSide.h"

#include <string>
#include <sys/types.h>
#include <vector>

namespace tallyro::test {

// A fresh folder under the system's temporary folder, removed with the object.
class TempDir
{
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& Path() const { return m_path; }
    std::wstring WPath() const;
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);
bool Exists(const std::string& path);
// Bytes of every value, repeated with a varying pattern.
std::string SampleBytes(size_t size, unsigned seed = 1);
// Runs a shell command; returns its exit status.
int Run(const std::string& command);

// A listening socket on 127.0.0.1 that accepts nothing and says nothing.
class SilentServer
{
public:
    SilentServer();
    ~SilentServer();
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;
    int Port() const { return m_port; }

private:
    int m_fd = -1;
    int m_port = 0;
};

// A loopback port that nothing listens on.
int ClosedPort();

// One entry of an archive built by a test; a name ending in '/' is a folder.
struct ZipItem
{
    std::string name; // stored as given (raw bytes)
    std::string data;
    unsigned unixMode = 0; // e.g. S_IFLNK | 0777 to store a link; 0 keeps the default
};
// Writes a zip archive with the items in order; false when libzip refuses.
bool MakeZip(const std::string& path, const std::vector<ZipItem>& items);
// Every file and folder under `dir`, relative, '/'-separated, sorted.
std::vector<std::string> ListTree(const std::string& dir);
// The entry names of an archive, in order.
std::vector<std::string> ZipNames(const std::string& path);

} // namespace tallyro::test
