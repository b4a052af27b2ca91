// One child process in a process group of its own, so that ending it also ends whatever it
// started (soffice runs oosplash, which runs soffice.bin). The destructor ends and reaps a
// child that still runs.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace pendrel {

class ChildProcess
{
public:
    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Runs argv[0] (looked up in PATH) with the environment plus `extraEnv` ("NAME=value").
    // Output goes to `logFile` (appended) when given, else it is kept for Output().
    bool Start(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv,
               const std::string& logFile, std::string& error);
    // Waits up to timeoutMs for the child to end; true when it ended.
    bool Wait(int timeoutMs);
    bool IsRunning() const { return m_pid > 0 && !m_exited; }
    // Exit status; 128 + signal number when a signal ended it.
    int ExitCode() const { return m_exitCode; }
    const std::string& Output() const { return m_output; }
    // SIGTERM to the group, then SIGKILL after graceMs; reaps the child.
    void End(int graceMs);

private:
    void Drain();
    void Reap(int status);

    pid_t m_pid = -1;
    int m_outFd = -1;
    bool m_exited = false;
    int m_exitCode = -1;
    std::string m_output;
};

// Runs a short command to its end within timeoutMs (ending it after that); the exit code, or
// -1 when it could not start or ran out of time. Output holds what it printed.
int RunBounded(const std::vector<std::string>& argv, int timeoutMs, std::string& output);

} // namespace pendrel
