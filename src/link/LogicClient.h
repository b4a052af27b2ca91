// The connection client: keeps the one pack connection to the exam-site server up (connect
// thread), sends heartbeats while it is up (heartbeat thread), dispatches every received
// message to the analyzer of its command, and sends results and the submission.
#pragma once

#include "link/Analyze.h"
#include "link/PackTransport.h"

#include <json/value.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace tallyro {

// The settings the client reads at every connect.
struct LinkSettings
{
    std::wstring ip;
    std::wstring port;
    std::wstring heart;
};

// What the client reads from the application context.
class ILinkContext
{
public:
    virtual ~ILinkContext() = default;
    virtual LinkSettings GetLinkSettings() const = 0;
    virtual std::wstring GetZkzh() const = 0;
};

// The application context (g_pAppContext); empty values while there is none.
ILinkContext& AppLinkContext();

// The window of an observer: status message boxes are shown over it while it is live.
class IObserverWindow
{
public:
    virtual ~IObserverWindow() = default;
    virtual bool IsLiveWindow() const = 0;
    // The message box of a status code: text, caption "Error", exclamation icon, OK button.
    virtual void ShowStatusBox(int code, const std::wstring& text, const std::wstring& caption) = 0;
};

// Kinds of observer notifications.
constexpr int kNotifyAnalyzed = 6; // a finished analyzer, under the observer lock
constexpr int kNotifyStatus = 24;  // after a status message box, with a RUNERROR analyzer
using ObserverFunction = std::function<void(int kind, CAnalyze* analyzer, IObserverWindow* window)>;

// Text of the status message box for a code; empty when the code shows no box.
std::wstring StatusText(int code);

} // namespace tallyro

class CLogicClient : public tallyro::IPackListener
{
public:
    static constexpr int kConnectFirstDelayMs = 1500;
    static constexpr int kConnectRetryMs = 500;
    static constexpr int kHeartStepMs = 200;
    static constexpr int kDefaultHeartMs = 5000;
    static constexpr int kMaxHeartFailures = 10;

    // Reads the application context; talks through the Asio pack transport.
    CLogicClient();
    // `context` must outlive the client; an empty factory gives the Asio pack transport.
    explicit CLogicClient(tallyro::ILinkContext& context, tallyro::TransportFactory factory = {});
    ~CLogicClient() override;

    CLogicClient(const CLogicClient&) = delete;
    CLogicClient& operator=(const CLogicClient&) = delete;

    bool Connect();
    void Disconnect();
    tallyro::HandleResult OnReceive(uint64_t connId, const uint8_t* data, int length) override;
    tallyro::HandleResult OnClose(uint64_t connId, tallyro::SocketOperation operation,
                                  int errorCode) override;
    // Dispatches one received message; `text` is `length` bytes, no terminator expected.
    bool AnalyzeCmd(const char* text, int length);
    void ReportStatus(int code);

    bool SendHeart();
    bool SendResult(Json::Value value);
    bool SendSubmit(const std::wstring& zkzh, int32_t type);

    std::unique_ptr<CAnalyze> FindAnalyzer(std::string name);
    std::unique_ptr<CAnalyze> CreateAnalyzer(int32_t id);
    void ReleaseAnalyzer(std::unique_ptr<CAnalyze>& analyzer);

    // Registers (or, with an empty function, removes) the observer.
    void SetObserver(tallyro::ObserverFunction function, tallyro::IObserverWindow* window);
    // Calls the observer with kind 6 under the observer lock (the analyzers' Notify).
    void NotifyObserver(CAnalyze* analyzer);

    bool IsConnected() const { return m_bConnected; }
    int32_t GetHeartInterval() const { return m_nHeartInterval; }
    int32_t GetHeartCmd() const { return m_nHeartCmd; }

private:
    void ConnectThreadProc();
    void HeartThreadProc(uint64_t generation);
    void ReportThreadProc();
    bool HeartAlive(uint64_t generation) const;
    // Sleeps `ms` or until `stop` holds; true when it slept the whole time.
    bool Sleep(int ms, const std::function<bool()>& stop);
    void WakeSleepers();
    void JoinHeartThread();

    tallyro::ILinkContext& m_context;

    std::atomic<bool> m_bConnected{false};
    std::atomic<bool> m_bRunning{true};
    std::mutex m_serverLock; // guards the server address and port
    std::wstring m_strServerIp;
    std::wstring m_strServerPort;
    std::atomic<int32_t> m_nHeartInterval{0};
    const int32_t m_nHeartCmd = 1;

    std::mutex m_threadLock; // guards the heartbeat thread handle
    std::thread m_heartThread;
    std::atomic<uint64_t> m_nHeartGeneration{0};
    std::atomic<uint64_t> m_nConnId{0};
    std::thread m_connectThread;

    std::mutex m_wakeLock;
    std::condition_variable m_wake;

    std::recursive_mutex m_observerLock; // the observer may report a status from its call
    tallyro::ObserverFunction m_fnObserver;
    tallyro::IObserverWindow* m_pObserverWnd = nullptr;

    // Status reports run in order on one report thread.
    std::mutex m_reportLock;
    std::condition_variable m_reportReady;
    std::deque<int> m_reports;
    bool m_reportStop = false;
    std::thread m_reportThread;

    std::unique_ptr<tallyro::IPackTransport> m_transport;
};
