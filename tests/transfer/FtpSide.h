// The site simulator's FTP side (tools/site-sim/ftp_side.py) run as a child process on a
// free loopback port, for tests of anything that uploads or downloads.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace tallyro::test {

struct FtpSideOptions
{
    std::string root;
    bool refuseLogins = false;
    long cutAfter = -1; // bytes; negative: never cut
    int port = 0;       // 0: a free one
};

// tools/site-sim/ftp_side.py serving `root` on 127.0.0.1.
class FtpSide
{
public:
    explicit FtpSide(const FtpSideOptions& options);
    ~FtpSide();
    FtpSide(const FtpSide&) = delete;
    FtpSide& operator=(const FtpSide&) = delete;

    bool Started() const { return m_port > 0; }
    int Port() const { return m_port; }
    std::wstring WPort() const { return std::to_wstring(m_port); }
    // Command lines received so far, in order (passwords masked).
    std::vector<std::string> Commands() const;

private:
    pid_t m_pid = -1;
    int m_port = 0;
    std::string m_logPath;
};

} // namespace tallyro::test
