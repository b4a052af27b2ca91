/*
 * Runs the Python FTP simulator as a child process for the lifetime of each object. The
 * constructor forks and execs it with the root, port, log path and optional refuse or cut flags.
 * It then reads the child's stdout until a line "FTP <port>" arrives or 20 seconds pass, and sets
 * m_port only from that line. The destructor sends SIGTERM and falls back to SIGKILL after 5
 * seconds. Commands rereads the log the simulator writes, one command per line.
 */
#include "FtpSide.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tallyro::test {

FtpSide::FtpSide(const FtpSideOptions& options)
{
    m_logPath = options.root + ".commands.log";
    std::vector<std::string> args = {"/usr/bin/python3",
                                     std::string(TALLYRO_SOURCE_DIR) + "/tools/site-sim/ftp_side.py",
                                     "--root",
                                     options.root,
                                     "--port",
                                     std::to_string(options.port),
                                     "--log",
                                     m_logPath};
    if (options.refuseLogins) {
        args.push_back("--refuse-logins");
    }
    // A negative cutAfter means the connection is never cut.
    if (options.cutAfter >= 0) {
        args.push_back("--cut-after");
        args.push_back(std::to_string(options.cutAfter));
    }
    int out[2];
    if (::pipe(out) != 0) {
        return;
    }
    m_pid = ::fork();
    // In the child, stdout goes into the pipe before exec. Exit code 127 marks an exec failure.
    if (m_pid == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::close(out[0]);
        ::close(out[1]);
        std::vector<char*> argv;
        for (auto& a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    // Wait for "FTP <port>" with a deadline.
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The loop stops at the first newline, at end of file, or at the deadline. m_pid > 0 also
    // stops it when fork failed.
    while (m_pid > 0 && line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd p{out[0], POLLIN, 0};
        if (::poll(&p, 1, 100) > 0) {
            char buf[128];
            const ssize_t n = ::read(out[0], buf, sizeof buf);
            if (n <= 0) {
                break;
            }
            line.append(buf, static_cast<size_t>(n));
        }
    }
    ::close(out[0]);
    if (line.rfind("FTP ", 0) == 0) {
        m_port = std::atoi(line.c_str() + 4);
    }
}

FtpSide::~FtpSide()
{
    // No child was started, so there is nothing to stop or reap.
    if (m_pid <= 0) {
        return;
    }
    ::kill(m_pid, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
        // The child is polled every 10 ms so a quick exit is not held up by the full wait.
        if (::waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
            return;
        }
        ::usleep(10000);
    }
    ::kill(m_pid, SIGKILL);
    ::waitpid(m_pid, nullptr, 0);
}

std::vector<std::string> FtpSide::Commands() const
{
    std::vector<std::string> lines;
    std::ifstream in(m_logPath);
    // The whole log is read on each call, so the result holds every command logged so far.
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

} // namespace tallyro::test
