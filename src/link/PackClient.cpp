/*
 * Implements the pack transport over a Boost.Asio TCP socket with two threads. The I/O thread runs
 * the io_context and owns connects, reads, writes and teardown; the dispatch thread hands received
 * packs and close notifications to the listener in order. Start and Stop are called from other
 * threads and block on m_stateChanged until the I/O thread moves the state between Stopped,
 * Starting and Started under m_mutex. A deframer splits received bytes into packs, which are
 * queued as events; reading pauses while the undelivered backlog is over its limit. Sends are
 * framed on the caller's thread and posted to the I/O thread, which writes them one at a time.
 */
#include "link/PackClient.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>

#include <array>
#include <cerrno>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace tallyro {

namespace asio = boost::asio;
using asio::ip::tcp;

// One connect attempt or live connection. The client and each posted handler hold it by shared
// pointer, so it stays alive until the last handler that uses it has run.
struct PackClient::Connection
{
    Connection(asio::io_context& io, uint64_t connId) : socket(io), timer(io), id(connId) {}

    tcp::socket socket;
    asio::steady_timer timer;
    // Taken from m_lastId at Start and stamped on every event, so the listener can tell a late
    // event of an older connection apart.
    const uint64_t id;
    // I/O thread only.
    PackDeframer deframer;
    // Each asynchronous read fills at most this 64 KiB buffer; the deframer carries a partial pack
    // over to the next read.
    std::array<uint8_t, 65536> readBuffer{};
    struct Write
    {
        std::string pack;
        WriteDone done;
    };
    // Pending writes with their completion callbacks; only the front one is in progress while
    // writing is true.
    std::deque<Write> writes;
    bool writing = false;
    // Set when the connect succeeds and cleared only by CloseConnection; read, write and posted
    // send handlers that find it false do nothing.
    bool open = false;
    // Guarded by the client's m_mutex.
    bool cancelRequested = false;
    int startResult = -1; // -1 pending, 0 failed, 1 connected
};

std::unique_ptr<IPackTransport> CreatePackClient(IPackListener& listener)
{
    return std::make_unique<PackClient>(listener);
}

// The work guard keeps m_io.run from returning while it is idle, so the I/O thread lasts until the
// destructor resets the guard.
PackClient::PackClient(IPackListener& listener) : m_listener(listener), m_work(asio::make_work_guard(m_io))
{
    m_ioThread = std::thread([this] {
        // A handler that throws (an allocation failure) loses its own work, never the thread.
        for (;;) {
            try {
                m_io.run();
                // run returns normally only after the work guard is gone and m_io is stopped, and
                // that ends the thread.
                return;
            } catch (const std::exception&) {
            }
        }
    });
    m_dispatchThread = std::thread([this] { DispatchLoop(); });
}

PackClient::~PackClient()
{
    // Order matters: Shutdown drops queued packs and stops any connection, then the dispatch
    // thread drains its queue so the final close reaches the listener. Only after that is the I/O
    // thread stopped and the connection pointers released.
    Shutdown();
    {
        std::lock_guard<std::mutex> lock(m_eventLock);
        m_dispatchStop = true;
    }
    m_eventReady.notify_all();
    m_dispatchThread.join(); // delivers what is queued, the last close included
    m_work.reset();
    // Stopping m_io makes run return; handlers still queued are not run.
    m_io.stop();
    m_ioThread.join();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_conn.reset();
    m_pending.reset();
    m_pausedConn.reset();
}

bool PackClient::Start(const std::string& address, uint16_t port, uint64_t* connId)
{
    // Refuses on the I/O thread, since the wait below depends on a result only that thread
    // produces. It also refuses after Shutdown or unless the state is Stopped, so at most one
    // start is in progress.
    if (std::this_thread::get_id() == m_ioThread.get_id()) {
        return false;
    }
    ConnPtr conn;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_shutdown || m_state != State::Stopped) {
            return false;
        }
        m_state = State::Starting;
        // Each attempt takes a new id, failed attempts included.
        conn = std::make_shared<Connection>(m_io, ++m_lastId);
        m_pending = conn;
    }
    tcp::resolver::results_type endpoints;
    boost::system::error_code ec;
    // A numeric address is used as it is, without a lookup; a host name is resolved here, on the
    // calling thread.
    asio::ip::address ip = asio::ip::make_address(address, ec);
    if (!ec) {
        endpoints =
            tcp::resolver::results_type::create(tcp::endpoint(ip, port), address, std::to_string(port));
    } else {
        tcp::resolver resolver(m_io);
        endpoints = resolver.resolve(address, std::to_string(port), ec);
    }
    // A failed lookup puts the state back to Stopped and wakes waiters; the caller returns here
    // and never waits on startResult.
    if (ec || endpoints.empty()) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_pending.reset();
        m_state = State::Stopped;
        m_stateChanged.notify_all();
        return false;
    }
    // The connect runs on the I/O thread. The caller waits until startResult leaves -1, which
    // BeginConnect sets on cancel and FinishStart sets otherwise.
    asio::post(m_io, [this, conn, endpoints] { BeginConnect(conn, endpoints); });
    std::unique_lock<std::mutex> lock(m_mutex);
    m_stateChanged.wait(lock, [&] { return conn->startResult >= 0; });
    // connId may be null and is written only on success.
    if (conn->startResult == 1 && connId != nullptr) {
        *connId = conn->id;
    }
    return conn->startResult == 1;
}

void PackClient::BeginConnect(const ConnPtr& conn, tcp::resolver::results_type endpoints)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A Stop that arrived between the post and this handler takes effect here, before any
        // socket work.
        if (conn->cancelRequested) {
            conn->startResult = 0;
            m_pending.reset();
            m_state = State::Stopped;
            m_stateChanged.notify_all();
            return;
        }
    }
    // The timer bounds the connect to kConnectTimeoutMs: if it fires, it closes the socket and
    // async_connect fails. If the connect finishes first, the timer is cancelled, and its wait
    // ends with operation_aborted and does nothing.
    conn->timer.expires_after(std::chrono::milliseconds(kConnectTimeoutMs));
    conn->timer.async_wait([conn](const boost::system::error_code& ec) {
        if (!ec) {
            boost::system::error_code ignored;
            conn->socket.close(ignored); // the connect handler sees the abort
        }
    });
    asio::async_connect(conn->socket, endpoints,
                        [this, conn](const boost::system::error_code& ec, const tcp::endpoint&) {
                            conn->timer.cancel();
                            FinishStart(conn, !ec);
                        });
}

void PackClient::FinishStart(const ConnPtr& conn, bool connected)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // A success still counts as a failure if Stop asked to cancel meanwhile or the socket is
    // already closed, as when the timer fired just as the connect completed.
    if (connected && (conn->cancelRequested || !conn->socket.is_open())) {
        connected = false;
    }
    m_pending.reset();
    if (!connected) {
        boost::system::error_code ignored;
        conn->socket.close(ignored);
        conn->startResult = 0;
        m_state = State::Stopped;
        m_stateChanged.notify_all();
        return;
    }
    conn->open = true;
    ApplyKeepAlive(*conn);
    // The connection, its id and the Started state are published under one lock, so Start,
    // IsStarted and GetConnectionId never see half of them.
    m_conn = conn;
    m_connId = conn->id;
    // The send budget starts again for the new connection.
    m_queuedBytes = 0;
    m_state = State::Started;
    conn->startResult = 1;
    m_stateChanged.notify_all();
    lock.unlock();
    // The first read is issued after unlocking; ReadMore takes m_eventLock and may start an
    // asynchronous read.
    ReadMore(conn);
}

void PackClient::ApplyKeepAlive(Connection& conn)
{
    boost::system::error_code ignored;
    // Nagle's delay is turned off on every connection, whether or not keep-alive is used.
    conn.socket.set_option(tcp::no_delay(true), ignored);
    uint32_t time = m_keepAliveTime;
    if (time == 0) {
        return;
    }
    conn.socket.set_option(asio::socket_base::keep_alive(true), ignored);
    int fd = conn.socket.native_handle();
    // Millisecond times are rounded down to whole seconds with a minimum of 1: 5000 gives 5 s and
    // 1500 or 300 gives 1 s. The options are set only where the platform defines them.
    int idle = static_cast<int>(time / 1000 > 0 ? time / 1000 : 1);
    uint32_t interval = m_keepAliveInterval;
    int intvl = static_cast<int>(interval / 1000 > 0 ? interval / 1000 : 1);
#ifdef TCP_KEEPIDLE
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof(idle));
#endif
#ifdef TCP_KEEPINTVL
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &intvl, sizeof(intvl));
#endif
    (void)fd;
    (void)idle;
    (void)intvl;
}

void PackClient::Shutdown()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Once set, Start refuses every later call.
        m_shutdown = true;
    }
    {
        // Packs still waiting for the handler are dropped; the close notifications stay.
        std::lock_guard<std::mutex> lock(m_eventLock);
        // From here on Enqueue accepts only close events. Packs already queued are removed and
        // their bytes taken off the backlog, so the dispatch thread's count stays balanced.
        m_dropPacks = true;
        std::deque<Event> kept;
        for (Event& event : m_events) {
            if (event.close) {
                kept.push_back(std::move(event));
            } else {
                m_backlogBytes -= event.data.size();
            }
        }
        m_events.swap(kept);
    }
    // Stop then ends any connect in progress or live connection and waits for the Stopped state.
    Stop();
}

bool PackClient::Stop()
{
    // Does nothing on the I/O thread, where waiting for the Stopped state would never end.
    if (std::this_thread::get_id() == m_ioThread.get_id()) {
        return false;
    }
    std::unique_lock<std::mutex> lock(m_mutex);
    // A pending connect is cancelled both by the flag and by closing its socket on the I/O thread.
    // While Start is still resolving, the flag alone stops it in BeginConnect.
    if (m_state == State::Starting && m_pending) {
        m_pending->cancelRequested = true;
        ConnPtr conn = m_pending;
        asio::post(m_io, [conn] {
            boost::system::error_code ignored;
            conn->timer.cancel();
            conn->socket.close(ignored);
        });
    } else if (m_state == State::Started && m_conn) {
        ConnPtr conn = m_conn;
        asio::post(m_io, [this, conn] { CloseConnection(conn, SocketOperation::Close, 0); });
    }
    // Returns at once when already stopped; otherwise it waits for FinishStart, BeginConnect or
    // CloseConnection to set Stopped.
    m_stateChanged.wait(lock, [&] { return m_state == State::Stopped; });
    return true;
}

bool PackClient::Send(const uint8_t* data, int length, int offset)
{
    // offset moves the start of the bytes within data; length counts bytes from there.
    return Queue(data, length, offset, nullptr);
}

// True only once the I/O thread has written the whole pack. A refused queue, a closed connection
// or a timeout gives false, though a pack already queued may still be written after the timeout.
bool PackClient::SendWritten(const uint8_t* data, int length, int timeoutMs)
{
    struct Outcome
    {
        std::mutex lock;
        std::condition_variable told;
        int written = -1;
    };
    // Shared with the I/O thread, which may tell the outcome after this call gave up waiting.
    auto outcome = std::make_shared<Outcome>();
    WriteDone done = [outcome](bool written) {
        std::lock_guard<std::mutex> lock(outcome->lock);
        outcome->written = written ? 1 : 0;
        outcome->told.notify_all();
    };
    if (!Queue(data, length, 0, std::move(done))) {
        return false;
    }
    std::unique_lock<std::mutex> lock(outcome->lock);
    // A timeoutMs of 0 or less checks the outcome once without waiting.
    outcome->told.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return outcome->written >= 0; });
    return outcome->written == 1;
}

bool PackClient::Queue(const uint8_t* data, int length, int offset, WriteDone done)
{
    // Rejects null data, a non-positive length, a negative offset and lengths over kPackMaxLength.
    if (data == nullptr || length <= 0 || offset < 0 || static_cast<uint32_t>(length) > kPackMaxLength) {
        return false;
    }
    // Framing happens here, before the lock is taken, so it adds nothing to time under m_mutex or
    // on the I/O thread.
    std::string pack = EncodePack(data + offset, static_cast<size_t>(length));
    ConnPtr conn;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // kMaxQueuedBytes caps the bytes accepted but not yet written; a pack that would go over
        // the cap is refused at once instead of waiting.
        if (m_state != State::Started || !m_conn || m_queuedBytes + pack.size() > kMaxQueuedBytes) {
            return false;
        }
        m_queuedBytes += pack.size();
        conn = m_conn;
    }
    // Posted handlers run in order, and each pack is written whole before the next.
    asio::post(m_io, [this, conn, pack = std::move(pack), done = std::move(done)]() mutable {
        // The connection may have closed after this send was accepted; a waiting sender is told
        // false.
        if (!conn->open) {
            if (done) {
                done(false);
            }
            return;
        }
        conn->writes.push_back({std::move(pack), std::move(done)});
        WriteNext(conn);
    });
    return true;
}

bool PackClient::IsStarted() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_state == State::Started;
}

bool PackClient::IsStarting() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_state == State::Starting;
}

uint64_t PackClient::GetConnectionId() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Keeps the id of the last connection that came up, even after it closes; Connect compares it
    // with the id that Start returned.
    return m_connId;
}

void PackClient::ReadMore(const ConnPtr& conn)
{
    if (!conn->open) {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_eventLock);
        // While the undelivered backlog is over kMaxBacklogBytes, no read is left pending; the
        // dispatch thread resumes reading once the backlog falls to half.
        if (m_backlogBytes > kMaxBacklogBytes) {
            m_pausedConn = conn; // the dispatch thread resumes reading
            return;
        }
    }
    conn->socket.async_read_some(
        asio::buffer(conn->readBuffer), [this, conn](const boost::system::error_code& ec, size_t size) {
            if (!conn->open) {
                return;
            }
            if (ec) {
                bool cut = conn->deframer.InsidePack();
                // A clean end of stream gives code 0, or EPROTO if it ends in the middle of a
                // pack; other errors pass on their own value.
                int code = ec == asio::error::eof ? (cut ? EPROTO : 0) : ec.value();
                CloseConnection(conn, SocketOperation::Receive, code);
                return;
            }
            PackDeframer::Result result = PackDeframer::Result::Ok;
            try {
                result = conn->deframer.Feed(
                    conn->readBuffer.data(), size, [&](const uint8_t* body, size_t length) {
                        Event event;
                        event.connId = conn->id;
                        event.data.assign(reinterpret_cast<const char*>(body), length);
                        Enqueue(std::move(event));
                        return true;
                    });
            } catch (const std::bad_alloc&) {
                // An allocation failure while queueing closes the connection with ENOMEM instead
                // of losing a pack without notice.
                CloseConnection(conn, SocketOperation::Receive, ENOMEM);
                return;
            }
            if (result == PackDeframer::Result::ProtocolError) {
                // Malformed framing closes the connection with EBADMSG.
                CloseConnection(conn, SocketOperation::Receive, EBADMSG);
                return;
            }
            // The next read starts only after this chunk's packs are queued, which keeps packs in
            // order.
            ReadMore(conn);
        });
}

void PackClient::WriteNext(const ConnPtr& conn)
{
    // Only one async_write is pending per connection. Each completion pops its pack and starts the
    // next, so packs reach the socket whole and in order.
    if (conn->writing || conn->writes.empty() || !conn->open) {
        return;
    }
    conn->writing = true;
    asio::async_write(conn->socket, asio::buffer(conn->writes.front().pack),
                      [this, conn](const boost::system::error_code& ec, size_t) {
                          conn->writing = false;
                          if (!conn->open) {
                              return;
                          }
                          if (ec) {
                              CloseConnection(conn, SocketOperation::Send, ec.value());
                              return;
                          }
                          {
                              std::lock_guard<std::mutex> lock(m_mutex);
                              size_t size = conn->writes.front().pack.size();
                              // The count stops at zero instead of wrapping below it.
                              m_queuedBytes = m_queuedBytes > size ? m_queuedBytes - size : 0;
                          }
                          // The callback is moved out and its entry popped before the call, so the
                          // callback runs with the queue already advanced.
                          WriteDone done = std::move(conn->writes.front().done);
                          conn->writes.pop_front();
                          if (done) {
                              done(true);
                          }
                          WriteNext(conn);
                      });
}

void PackClient::CloseConnection(const ConnPtr& conn, SocketOperation operation, int errorCode)
{
    // Runs on the I/O thread and acts once per connection; later calls from pending read, write or
    // Stop handlers find open false and return.
    if (!conn->open) {
        return;
    }
    conn->open = false;
    boost::system::error_code ignored;
    conn->socket.shutdown(tcp::socket::shutdown_both, ignored);
    conn->socket.close(ignored);
    // Packs not yet written are lost with the connection; their senders are told.
    for (Connection::Write& write : conn->writes) {
        if (write.done) {
            write.done(false);
        }
    }
    conn->writes.clear();
    // The deframer drops any partial pack, so nothing from this connection reaches the next read.
    conn->deframer.Reset();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Shared state changes only if this is still the current connection.
        if (m_conn == conn) {
            m_conn.reset();
            m_queuedBytes = 0;
            m_state = State::Stopped;
        }
        // Waiters are woken either way, so a blocked Stop or Start checks its condition again.
        m_stateChanged.notify_all();
    }
    // The state is stopped before the notification is queued: whoever sees the close
    // notification may start again at once.
    Event event;
    event.connId = conn->id;
    event.close = true;
    event.operation = operation;
    event.errorCode = errorCode;
    Enqueue(std::move(event));
}

void PackClient::Enqueue(Event event)
{
    {
        std::lock_guard<std::mutex> lock(m_eventLock);
        // After Shutdown only close events get through. Close events carry no data, so they add
        // nothing to the backlog.
        if (m_dropPacks && !event.close) {
            return;
        }
        m_backlogBytes += event.data.size();
        m_events.push_back(std::move(event));
    }
    m_eventReady.notify_one();
}

void PackClient::DispatchLoop()
{
    for (;;) {
        Event event;
        {
            std::unique_lock<std::mutex> lock(m_eventLock);
            // The queue is drained before a stop takes effect; the loop returns only when it is
            // empty and stopping.
            m_eventReady.wait(lock, [&] { return !m_events.empty() || m_dispatchStop; });
            if (m_events.empty()) {
                return;
            }
            event = std::move(m_events.front());
            m_events.pop_front();
        }
        try {
            if (event.close) {
                m_listener.OnClose(event.connId, event.operation, event.errorCode);
            } else {
                m_listener.OnReceive(event.connId, reinterpret_cast<const uint8_t*>(event.data.data()),
                                     static_cast<int>(event.data.size()));
            }
        } catch (...) {
            // A listener that throws loses this notification, never the thread.
        }
        ConnPtr resume;
        {
            std::lock_guard<std::mutex> lock(m_eventLock);
            // The backlog shrinks only after the listener returns, so a slow listener counts
            // against the limit. Reading resumes at kMaxBacklogBytes / 2 rather than at the limit,
            // so reading does not pause and resume on every pack.
            m_backlogBytes -= event.data.size();
            if (m_pausedConn && m_backlogBytes <= kMaxBacklogBytes / 2) {
                resume = std::move(m_pausedConn);
                m_pausedConn.reset();
            }
        }
        if (resume) {
            // The resumed read is posted because ReadMore must run on the I/O thread.
            asio::post(m_io, [this, resume] { ReadMore(resume); });
        }
    }
}

} // namespace tallyro
