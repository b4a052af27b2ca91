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
#include <vector>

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

// The window of an observer: status message boxes are shown over it while it is live. Both
// are called on the client's threads: a window of the UI posts the box to the UI thread
// (toolkit/LinkObserverWindow.h) and never waits for it.
class IObserverWindow
{
public:
    virtual ~IObserverWindow() = default;
    virtual bool IsLiveWindow() const = 0;
    // The message box of a status code: text, caption "Error", exclamation icon, OK button.
    virtual void ShowStatusBox(int code, const std::wstring& text, const std::wstring& caption) = 0;
};

// Kinds of observer notifications.
constexpr int kNotifyAnalyzed = 6; // a finished analyzer, on the receiving thread
constexpr int kNotifyStatus = 24;  // after a status message box, with a RUNERROR analyzer
// An observer copies what it needs from the analyzer during the call (it does not outlive the
// call) and returns at once: the receiving thread waits for it, so work for the UI is posted.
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
    // How long SendSubmit waits for its message to reach the socket.
    static constexpr int kSubmitWriteTimeoutMs = 5000;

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
    // True when the transport accepted the bytes.
    bool SendResult(Json::Value value);
    // True only once XSSUBMIT has been written to the socket (waits at most
    // kSubmitWriteTimeoutMs); false when the link closes or the write fails first.
    bool SendSubmit(const std::wstring& zkzh, int32_t type);

    std::unique_ptr<CAnalyze> FindAnalyzer(std::string name);
    std::unique_ptr<CAnalyze> CreateAnalyzer(int32_t id);
    void ReleaseAnalyzer(std::unique_ptr<CAnalyze>& analyzer);

    // Adds an observer (`window` may be null: then it sees no status reports); the token (> 0)
    // removes it again.
    int AddObserver(tallyro::ObserverFunction function, tallyro::IObserverWindow* window);
    // Removes an observer. A call to it in flight on another thread is waited for; from the
    // observer's own call it returns at once. No call reaches the observer afterwards.
    void RemoveObserver(int token);
    // One observer slot kept for simple users: replaces the observer set by the previous
    // SetObserver (an empty function only removes it).
    void SetObserver(tallyro::ObserverFunction function, tallyro::IObserverWindow* window);
    // Calls every observer with kind 6 (the analyzers' Notify).
    void NotifyObserver(CAnalyze* analyzer);

    bool IsConnected() const { return m_bConnected; }
    int32_t GetHeartInterval() const { return m_nHeartInterval; }
    int32_t GetHeartCmd() const { return m_nHeartCmd; }

private:
    struct Observer
    {
        int token = 0;
        tallyro::ObserverFunction function;
        tallyro::IObserverWindow* window = nullptr;
        bool removed = false;
        std::vector<std::thread::id> callers; // threads inside a call to it
    };
    using ObserverPtr = std::shared_ptr<Observer>;

    std::vector<ObserverPtr> Observers() const;
    // Marks a call to the observer as in flight; false once it was removed.
    bool BeginCall(const ObserverPtr& observer);
    void EndCall(const ObserverPtr& observer);
    // The body of SendResult; waits for the write when asked.
    bool SendResult(const Json::Value& value, bool waitWritten);
    // Ends the connection `connId` (0: the current one) if it is still the one up.
    void DropConnection(uint64_t connId);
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

    std::mutex m_threadLock; // guards the connected flag's changes and the heartbeat thread handle
    std::thread m_heartThread;
    std::atomic<uint64_t> m_nHeartGeneration{0};
    std::atomic<uint64_t> m_nConnId{0};
    std::thread m_connectThread;

    std::mutex m_wakeLock;
    std::condition_variable m_wake;

    mutable std::mutex m_observerLock; // guards the list and each observer's callers
    std::condition_variable m_observerIdle;
    std::vector<ObserverPtr> m_observers;
    int m_nNextToken = 1;
    int m_nSetObserverToken = 0;

    // Status reports run in order on one report thread.
    std::mutex m_reportLock;
    std::condition_variable m_reportReady;
    std::deque<int> m_reports;
    bool m_reportStop = false;
    std::thread m_reportThread;

    std::unique_ptr<tallyro::IPackTransport> m_transport;
};
