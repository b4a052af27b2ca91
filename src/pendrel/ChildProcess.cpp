/*
 * Runs a helper program in its own process group, with stdin from /dev/null and stdout and stderr
 * either captured through a pipe or appended to a log file. Start spawns the child, and Wait polls
 * waitpid while draining the pipe until exit or a deadline. End sends SIGTERM to the whole group
 * and then SIGKILL. Reap records the exit code and reads what output remains. The destructor calls
 * End(0), so a ChildProcess leaving scope kills a child that is still running; RunBounded chains
 * these steps for a single call with a timeout.
 */
#include "pendrel/ChildProcess.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace pendrel {
namespace {

using Clock = std::chrono::steady_clock;

int MsLeft(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // Negative remainders clamp to 0, which Wait reads as "deadline passed".
    return left > 0 ? static_cast<int>(left) : 0;
}

// Keeps the spawn attributes and file actions for one spawn.
struct SpawnSetup
{
    posix_spawnattr_t attr;
    posix_spawn_file_actions_t actions;
    // Copying is deleted so each init is matched by exactly one destroy.
    SpawnSetup()
    {
        posix_spawnattr_init(&attr);
        posix_spawn_file_actions_init(&actions);
    }
    ~SpawnSetup()
    {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
};

} // namespace

ChildProcess::~ChildProcess()
{
    End(0);
    if (m_outFd >= 0) {
        ::close(m_outFd);
    }
}

bool ChildProcess::Start(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv,
                         const std::string& logFile, std::string& error)
{
    if (argv.empty() || argv[0].empty()) {
        error = "no program given";
        return false;
    }
    std::vector<char*> args;
    for (const std::string& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);

    std::vector<std::string> envText;
    for (char** e = environ; e && *e; ++e) {
        const char* eq = std::strchr(*e, '=');
        const std::string name = eq ? std::string(*e, static_cast<size_t>(eq - *e)) : std::string(*e);
        bool replaced = false;
        for (const std::string& extra : extraEnv) {
            // An inherited variable is dropped when an extra entry starts with "NAME=", so
            // extraEnv overrides: "LANG=C" replaces an inherited LANG.
            replaced = replaced || extra.compare(0, name.size() + 1, name + "=") == 0;
        }
        if (!replaced) {
            envText.emplace_back(*e);
        }
    }
    envText.insert(envText.end(), extraEnv.begin(), extraEnv.end());
    std::vector<char*> env;
    for (std::string& text : envText) {
        // Pointers into envText stay valid because it is not resized after this point.
        env.push_back(&text[0]);
    }
    env.push_back(nullptr);

    SpawnSetup setup;
    // Group 0 makes the child lead a new group whose id equals its pid, which the kill(-m_pid,
    // ...) calls in End rely on.
    posix_spawnattr_setpgroup(&setup.attr, 0);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGINT);
    // Resets these signals to default in the child so dispositions ignored by this process are not
    // inherited; the empty mask unblocks every signal.
    posix_spawnattr_setsigdefault(&setup.attr, &defaults);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&setup.attr, &none);
    posix_spawnattr_setflags(&setup.attr,
                             POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);

    int fds[2] = {-1, -1};
    if (logFile.empty()) {
        // O_CLOEXEC keeps both pipe ends from outliving exec in the child, where only the dup2
        // copies on 1 and 2 remain.
        if (::pipe2(fds, O_CLOEXEC) != 0) {
            error = std::string("pipe: ") + std::strerror(errno);
            return false;
        }
        posix_spawn_file_actions_adddup2(&setup.actions, fds[1], 1);
        posix_spawn_file_actions_adddup2(&setup.actions, fds[1], 2);
    } else {
        posix_spawn_file_actions_addopen(&setup.actions, 1, logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                         0600);
        posix_spawn_file_actions_adddup2(&setup.actions, 1, 2);
    }

    pid_t pid = -1;
    // posix_spawnp returns the error number instead of setting errno, hence strerror(rc).
    const int rc = ::posix_spawnp(&pid, args[0], &setup.actions, &setup.attr, args.data(), env.data());
    // The parent's write end must close, or read never returns 0 and Drain never sees end of file.
    if (fds[1] >= 0) {
        ::close(fds[1]);
    }
    if (rc != 0) {
        if (fds[0] >= 0) {
            ::close(fds[0]);
        }
        error = "cannot run " + argv[0] + ": " + std::strerror(rc);
        return false;
    }
    m_pid = pid;
    // Stays -1 when logging to a file, so Drain and Wait skip the pipe.
    m_outFd = fds[0];
    m_exited = false;
    m_exitCode = -1;
    m_output.clear();
    return true;
}

void ChildProcess::Drain()
{
    if (m_outFd < 0) {
        return;
    }
    char buf[4096];
    for (;;) {
        pollfd pfd{m_outFd, POLLIN, 0};
        // A zero timeout makes this a check, not a wait. Hang-up also reports ready, and the read
        // then returns 0 and closes the fd.
        if (::poll(&pfd, 1, 0) <= 0) {
            return;
        }
        const ssize_t n = ::read(m_outFd, buf, sizeof buf);
        if (n <= 0) {
            ::close(m_outFd);
            m_outFd = -1;
            return;
        }
        // Helpers print a line or two; a chatty child must not grow this without end.
        if (m_output.size() < 64 * 1024) {
            // The size is checked before appending, so the buffer can exceed 64 KiB by one read:
            // 65535 + 4096 = 69631 bytes. Reads beyond that are discarded.
            m_output.append(buf, static_cast<size_t>(n));
        }
    }
}

void ChildProcess::Reap(int status)
{
    m_exited = true;
    // A normal exit gives its status; death by signal gives 128 plus the signal, so SIGKILL (9)
    // yields 137.
    m_exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    Drain();
}

bool ChildProcess::Wait(int timeoutMs)
{
    if (m_pid <= 0 || m_exited) {
        return true;
    }
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(m_pid, &status, WNOHANG);
        if (done == m_pid) {
            Reap(status);
            return true;
        }
        // Any other waitpid failure counts as exited and leaves the exit code at -1.
        if (done < 0 && errno != EINTR) {
            m_exited = true;
            return true;
        }
        Drain();
        const int left = MsLeft(deadline);
        if (left == 0) {
            return false;
        }
        // Polling the pipe wakes early on output; 10 ms bounds each pass so exit is noticed soon
        // after.
        if (m_outFd >= 0) {
            pollfd pfd{m_outFd, POLLIN, 0};
            ::poll(&pfd, 1, std::min(left, 10));
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::min(left, 10)));
        }
    }
}

void ChildProcess::End(int graceMs)
{
    if (m_pid <= 0) {
        return;
    }
    if (!m_exited) {
        ::kill(-m_pid, SIGTERM);
        // A grace of 0 or less skips waiting; after SIGKILL the blocking waitpid retries on EINTR.
        if (graceMs <= 0 || !Wait(graceMs)) {
            ::kill(-m_pid, SIGKILL);
            int status = 0;
            while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
            }
            Reap(status);
        }
    }
    // What the group leader started may outlive it for a moment.
    ::kill(-m_pid, SIGKILL);
    // With m_pid at -1, later End and Wait calls return at once, so the destructor's End(0) does
    // nothing.
    m_pid = -1;
}

int RunBounded(const std::vector<std::string>& argv, int timeoutMs, std::string& output)
{
    ChildProcess child;
    std::string error;
    if (!child.Start(argv, {}, "", error)) {
        output = error;
        return -1;
    }
    // Start failure and timeout both return -1, with output holding either the error text or
    // whatever was captured before the kill.
    if (!child.Wait(timeoutMs)) {
        child.End(0);
        output = child.Output();
        return -1;
    }
    output = child.Output();
    return child.ExitCode();
}

} // namespace pendrel
