// The pack transport on Boost.Asio. Socket work runs on one I/O thread; notifications run
// on a separate dispatch thread, in order, so a long message handler never holds up sends.
// Reading pauses while the handler is far behind.
#pragma once

#include "link/PackFrame.h"
#include "link/PackTransport.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace tallyro {

class PackClient final : public IPackTransport
{
public:
    // A start gives up after this long without an answer from the server.
    static constexpr int kConnectTimeoutMs = 5000;
    // Bytes queued for sending beyond which Send refuses.
    static constexpr size_t kMaxQueuedBytes = 8u << 20;
    // Received bytes waiting for the handler beyond which reading pauses.
    static constexpr size_t kMaxBacklogBytes = 2u << 20;

    explicit PackClient(IPackListener& listener);
    ~PackClient() override; // must not run on a thread of the transport

    PackClient(const PackClient&) = delete;
    PackClient& operator=(const PackClient&) = delete;

    void SetKeepAliveTime(uint32_t ms) override { m_keepAliveTime = ms; }
    void SetKeepAliveInterval(uint32_t ms) override { m_keepAliveInterval = ms; }
    bool Start(const std::string& address, uint16_t port, uint64_t* connId = nullptr) override;
    bool Stop() override;
    void Shutdown() override;
    bool Send(const uint8_t* data, int length, int offset = 0) override;
    bool SendWritten(const uint8_t* data, int length, int timeoutMs) override;
    bool IsStarted() const override;
    bool IsStarting() const;
    uint64_t GetConnectionId() const override;

private:
    enum class State
    {
        Stopped,
        Starting,
        Started,
    };
    struct Connection;
    struct Event
    {
        uint64_t connId = 0;
        bool close = false;
        std::string data;
        SocketOperation operation = SocketOperation::Unknown;
        int errorCode = 0;
    };
    using ConnPtr = std::shared_ptr<Connection>;
    // Told once whether the pack reached the socket.
    using WriteDone = std::function<void(bool written)>;

    bool Queue(const uint8_t* data, int length, int offset, WriteDone done);

    // I/O thread.
    void BeginConnect(const ConnPtr& conn, boost::asio::ip::tcp::resolver::results_type endpoints);
    void FinishStart(const ConnPtr& conn, bool connected);
    void ApplyKeepAlive(Connection& conn);
    void ReadMore(const ConnPtr& conn);
    void WriteNext(const ConnPtr& conn);
    void CloseConnection(const ConnPtr& conn, SocketOperation operation, int errorCode);
    // Dispatch thread.
    void DispatchLoop();
    void Enqueue(Event event);

    IPackListener& m_listener;
    std::atomic<uint32_t> m_keepAliveTime{0};
    std::atomic<uint32_t> m_keepAliveInterval{0};

    boost::asio::io_context m_io;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> m_work;

    mutable std::mutex m_mutex; // guards the state below
    std::condition_variable m_stateChanged;
    State m_state = State::Stopped;
    bool m_shutdown = false;
    uint64_t m_lastId = 0;
    uint64_t m_connId = 0;
    ConnPtr m_conn;    // the started connection
    ConnPtr m_pending; // the connection being started
    size_t m_queuedBytes = 0;

    std::mutex m_eventLock; // guards the event queue
    std::condition_variable m_eventReady;
    std::deque<Event> m_events;
    size_t m_backlogBytes = 0;
    ConnPtr m_pausedConn; // reading waits for the backlog to shrink
    bool m_dispatchStop = false;
    bool m_dropPacks = false; // after Shutdown: received packs are no longer handled

    std::thread m_ioThread;
    std::thread m_dispatchThread;
};

} // namespace tallyro
