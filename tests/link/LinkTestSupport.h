// Shared pieces of the link tests: a context with settable values, an observer that records
// what the client reports, a scripted transport, waiting with deadlines, temporary folders
// and the exam-site simulator as a child process.
#pragma once

#include "link/LogicClient.h"
#include "link/OfflineLink.h"
#include "link/PackTransport.h"

#include <json/value.h>

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace linktest {

// Polls `condition` every few milliseconds until it holds or the deadline passes.
bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout);

class FakeContext : public tallyro::ILinkContext
{
public:
    tallyro::LinkSettings GetLinkSettings() const override;
    std::wstring GetZkzh() const override;
    void Set(const std::wstring& ip, const std::wstring& port, const std::wstring& heart);
    void SetZkzh(const std::wstring& zkzh);

private:
    mutable std::mutex m_lock;
    tallyro::LinkSettings m_settings;
    std::wstring m_zkzh;
};

// Records the status codes shown over it and the observer's notifications.
class RecordingObserver : public tallyro::IObserverWindow
{
public:
    bool IsLiveWindow() const override { return true; }
    void ShowStatusBox(int code, const std::wstring& text, const std::wstring& caption) override;
    // The observer function to register; `onAnalyzed` (optional) sees each finished analyzer.
    tallyro::ObserverFunction Function();
    std::vector<int> Codes() const;
    std::vector<int> Kinds() const;
    std::wstring LastText() const;
    bool WaitCodes(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;
    std::function<void(CAnalyze*)> onAnalyzed;

private:
    mutable std::mutex m_lock;
    std::vector<int> m_codes;
    std::vector<int> m_kinds;
    std::wstring m_lastText;
};

// The real transport with sends that can be made to fail; counts send calls.
class SwitchableTransport : public tallyro::IPackTransport
{
public:
    explicit SwitchableTransport(tallyro::IPackListener& listener);
    void SetKeepAliveTime(uint32_t ms) override { m_inner->SetKeepAliveTime(ms); }
    void SetKeepAliveInterval(uint32_t ms) override { m_inner->SetKeepAliveInterval(ms); }
    bool Start(const std::string& a, uint16_t p, uint64_t* id) override { return m_inner->Start(a, p, id); }
    bool Stop() override { return m_inner->Stop(); }
    void Shutdown() override { m_inner->Shutdown(); }
    bool Send(const uint8_t* data, int length, int offset) override;
    bool SendWritten(const uint8_t* data, int length, int timeoutMs) override;
    bool IsStarted() const override { return m_inner->IsStarted(); }
    uint64_t GetConnectionId() const override { return m_inner->GetConnectionId(); }
    std::atomic<bool> failSends{false};
    std::atomic<int> sendCalls{0};

private:
    std::unique_ptr<tallyro::IPackTransport> m_inner;
};

// A fresh folder under the system's temporary folder, removed with its contents.
class TempDir
{
public:
    TempDir();
    ~TempDir();
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

// tools/site-sim run by /usr/bin/python3 on a free loopback port, in `dir`.
class SiteSim
{
public:
    explicit SiteSim(const std::string& dir, const std::vector<std::string>& extraArgs = {});
    ~SiteSim();
    SiteSim(const SiteSim&) = delete;
    SiteSim& operator=(const SiteSim&) = delete;

    bool Ready() const { return m_port != 0; }
    uint16_t Port() const { return m_port; }
    std::wstring PortText() const { return std::to_wstring(m_port); }
    // One control command; returns the reply line ("" when the channel failed).
    std::string Command(const std::string& line);
    // "wait WHAT N SECONDS" through the control channel.
    bool WaitCount(const std::string& what, int count, double seconds);
    // Every record line so far.
    std::vector<Json::Value> Records() const;
    // The body bytes of a record.
    static std::string Body(const Json::Value& record);

private:
    std::string m_dir;
    int m_pid = -1;
    uint16_t m_port = 0;
    uint16_t m_controlPort = 0;
    int m_control = -1;
    std::string m_pending;
};

// A peer on a free loopback port that accepts every connection and then neither reads nor
// writes: a server that hangs. Its receive buffer is small, so a sender soon stalls.
class QuietPeer
{
public:
    QuietPeer();
    ~QuietPeer();
    QuietPeer(const QuietPeer&) = delete;
    QuietPeer& operator=(const QuietPeer&) = delete;

    uint16_t Port() const { return m_port; }
    std::wstring PortText() const { return std::to_wstring(m_port); }
    int Accepted() const { return m_accepted; }
    // Resets every accepted connection (RST, as a crashed peer).
    void ResetAll();

private:
    int m_listener = -1;
    uint16_t m_port = 0;
    std::atomic<int> m_accepted{0};
    std::atomic<bool> m_stop{false};
    std::mutex m_lock;
    std::vector<int> m_connections;
    std::thread m_thread;
};

// A port on 127.0.0.1 that nothing listens on (bound, then released).
uint16_t UnusedPort();

// The whole content of a file; empty when it cannot be read.
std::string ReadFile(const std::string& path);

// A program run in `dir` with its standard output in dir/out.txt and its standard error in
// dir/err.txt; ended with SIGTERM (SIGKILL after five seconds) if still running at the end.
// With brokenStdout its standard output is a pipe whose reader has gone. SIGPIPE has its
// default action in the child, as when started from a shell.
class ChildProcess
{
public:
    ChildProcess(const std::string& dir, std::vector<std::string> args, bool brokenStdout = false);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // The exit status, or -1 when the process is still running after `timeout`.
    int Wait(std::chrono::milliseconds timeout);
    void Signal(int sig);
    std::string Out() const { return ReadFile(m_dir + "/out.txt"); }
    std::string Err() const { return ReadFile(m_dir + "/err.txt"); }

private:
    std::string m_dir;
    pid_t m_pid = -1;
    bool m_done = false;
};

} // namespace linktest
