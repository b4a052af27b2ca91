#include "HttpConnection.h"

#include "ServiceConfig.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>

#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/uio.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <climits>
#include <vector>

namespace tallyro {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;
using boost::system::error_code;

namespace {
using Deadline = HttpConnection::Deadline;

// Outcome of a host-name lookup; shared with the handler so an abandoned lookup stays harmless.
struct Lookup
{
    bool done = false;
    error_code ec;
    std::vector<tcp::endpoint> endpoints;
};

// Waits until fd is ready for `events` or the deadline passes; false on time-out or error.
bool WaitFor(int fd, short events, Deadline deadline, error_code& ec)
{
    pollfd p{fd, events, 0};
    for (;;) {
        const auto left = deadline - std::chrono::steady_clock::now();
        // Rounded up, so that a wait never ends just before the deadline and spins.
        const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
        if (ms <= 0) {
            ec = asio::error::timed_out;
            return false;
        }
        const int n = ::poll(&p, 1, ms > INT_MAX ? INT_MAX : static_cast<int>(ms));
        if (n > 0)
            return true;
        if (n < 0 && errno != EINTR) {
            ec = error_code(errno, boost::system::system_category());
            return false;
        }
    }
}

// Reads block, with the socket's receive time-out as their limit. That limit is lowered only when
// less time is left before the deadline, to half of what is left, so that most calls pay no
// system call for it and no read outlasts the deadline.
class ReceiveLimit
{
public:
    void Forget() { m_applied = std::chrono::microseconds::zero(); }

    bool Apply(int fd, Deadline deadline, error_code& ec)
    {
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            ec = asio::error::timed_out;
            return false;
        }
        if (m_applied.count() > 0 && m_applied <= left)
            return true;
        const auto next = left >= std::chrono::milliseconds(2) ? left / 2 : left;
        timeval tv{};
        tv.tv_sec = static_cast<time_t>(next.count() / 1000000);
        tv.tv_usec = static_cast<suseconds_t>(next.count() % 1000000);
        if (::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0) {
            ec = error_code(errno, boost::system::system_category());
            return false;
        }
        m_applied = next;
        return true;
    }

private:
    std::chrono::microseconds m_applied{0};
};

// The connected socket as a stream for Beast's synchronous reading and writing. Every wait ends
// at the call's deadline, however many reads and writes the call needs.
class TimedStream
{
public:
    using executor_type = tcp::socket::executor_type;

    TimedStream(tcp::socket& socket, ReceiveLimit& limit, Deadline deadline)
        : m_socket(socket), m_limit(limit), m_deadline(deadline)
    {
    }
    executor_type get_executor() { return m_socket.get_executor(); }

    template <class MutableBuffers> std::size_t read_some(const MutableBuffers& buffers, error_code& ec)
    {
        return Transfer(buffers, ec, true);
    }

    template <class ConstBuffers> std::size_t write_some(const ConstBuffers& buffers, error_code& ec)
    {
        return Transfer(buffers, ec, false);
    }

    template <class MutableBuffers> std::size_t read_some(const MutableBuffers& buffers)
    {
        return OrThrow([&](error_code& ec) { return read_some(buffers, ec); });
    }

    template <class ConstBuffers> std::size_t write_some(const ConstBuffers& buffers)
    {
        return OrThrow([&](error_code& ec) { return write_some(buffers, ec); });
    }

private:
    static constexpr std::size_t kMaxPieces = 16;

    template <class Buffers> std::size_t Transfer(const Buffers& buffers, error_code& ec, bool reading)
    {
        iovec pieces[kMaxPieces];
        std::size_t count = 0;
        for (auto it = asio::buffer_sequence_begin(buffers); it != asio::buffer_sequence_end(buffers); ++it) {
            if (count == kMaxPieces)
                break;
            const asio::const_buffer piece(*it);
            if (piece.size() == 0)
                continue;
            pieces[count].iov_base = const_cast<void*>(piece.data());
            pieces[count].iov_len = piece.size();
            ++count;
        }
        ec = {};
        if (count == 0)
            return 0;
        msghdr msg{};
        msg.msg_iov = pieces;
        msg.msg_iovlen = count;
        const int fd = m_socket.native_handle();
        for (;;) {
            if (reading && !m_limit.Apply(fd, m_deadline, ec))
                return 0;
            // A read blocks up to its limit; a write never blocks and waits for room by poll.
            const ssize_t n =
                reading ? ::recvmsg(fd, &msg, 0) : ::sendmsg(fd, &msg, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0)
                return static_cast<std::size_t>(n);
            if (n == 0) {
                ec = asio::error::eof;
                return 0;
            }
            if (errno == EINTR)
                continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) {
                ec = error_code(errno, boost::system::system_category());
                return 0;
            }
            if (!reading && !WaitFor(fd, POLLOUT, m_deadline, ec))
                return 0;
        }
    }

    template <class Op> static std::size_t OrThrow(Op op)
    {
        error_code ec;
        const std::size_t n = op(ec);
        if (ec)
            throw boost::system::system_error(ec);
        return n;
    }

    tcp::socket& m_socket;
    ReceiveLimit& m_limit;
    Deadline m_deadline;
};
} // namespace

constexpr std::size_t kReadChunkBytes = 16 * 1024;

namespace {
// Reads one final response, skipping interim 100 responses; bytes read beyond it stay in buffer.
bool ReadResponse(TimedStream& stream, beast::flat_buffer& buffer, HttpResponse& response, bool& keepAlive)
{
    // Room for a whole common response in one receive.
    if (buffer.capacity() < kReadChunkBytes)
        buffer.reserve(kReadChunkBytes);
    for (;;) {
        http::response_parser<http::string_body> parser;
        parser.body_limit(kMaxResponseBodyBytes);
        parser.header_limit(kMaxResponseHeaderBytes);
        while (!parser.is_done()) {
            error_code ec;
            http::read_some(stream, buffer, parser, ec);
            if (parser.is_header_done())
                response.status = static_cast<int>(parser.get().result_int());
            if (ec)
                return false;
        }
        auto message = parser.release();
        response.status = static_cast<int>(message.result_int());
        if (response.status == 100)
            continue;
        const auto location = message.find(http::field::location);
        if (location != message.end())
            response.location = std::string(location->value());
        keepAlive = message.keep_alive();
        response.body = std::move(message.body());
        return true;
    }
}

} // namespace

struct HttpConnection::Impl
{
    asio::io_context ioc; // runs host-name lookups only
    tcp::resolver resolver{ioc};
    tcp::socket socket{ioc};
    beast::flat_buffer buffer;
    bool open = false;
    std::string host;
    std::uint16_t port = 0;
    ReceiveLimit receiveLimit;

    // True when a kept-alive connection can no longer carry a request: the peer closed it, reset
    // it or sent bytes nobody asked for. The look costs no round trip.
    bool Unusable()
    {
        if (buffer.size() != 0)
            return true;
        char c;
        const ssize_t n = ::recv(socket.native_handle(), &c, 1, MSG_PEEK | MSG_DONTWAIT);
        if (n >= 0)
            return true;
        return errno != EAGAIN && errno != EWOULDBLOCK;
    }

    // Connects the socket to one endpoint before the deadline; reads on it then block.
    bool Connect(const tcp::endpoint& endpoint, Deadline deadline)
    {
        error_code ec;
        socket.close(ec);
        socket.open(endpoint.protocol(), ec);
        if (ec)
            return false;
        socket.non_blocking(true, ec);
        if (ec)
            return false;
        if (::connect(socket.native_handle(), endpoint.data(), static_cast<socklen_t>(endpoint.size())) !=
            0) {
            if (errno != EINPROGRESS)
                return false;
            if (!WaitFor(socket.native_handle(), POLLOUT, deadline, ec))
                return false;
            int error = 0;
            socklen_t length = sizeof error;
            if (::getsockopt(socket.native_handle(), SOL_SOCKET, SO_ERROR, &error, &length) != 0 ||
                error != 0)
                return false;
        }
        socket.set_option(tcp::no_delay(true), ec);
        if (ec)
            return false;
        socket.non_blocking(false, ec);
        receiveLimit.Forget();
        return !ec;
    }
};

HttpConnection::HttpConnection() : m_impl(std::make_unique<Impl>()), m_nTimeoutMs(kDefaultTimeoutMs) {}

HttpConnection::~HttpConnection()
{
    Close();
}

bool HttpConnection::IsOpen() const
{
    return m_impl->open;
}

void HttpConnection::Close()
{
    Impl& d = *m_impl;
    error_code ec;
    d.socket.shutdown(tcp::socket::shutdown_both, ec);
    d.socket.close(ec);
    d.buffer.clear();
    d.open = false;
}

bool HttpConnection::Open(const ServiceAddress& address, Deadline deadline)
{
    Impl& d = *m_impl;
    std::vector<tcp::endpoint> endpoints;
    error_code ec;
    const auto literal = asio::ip::make_address(address.connectHost, ec);
    if (!ec) {
        endpoints.emplace_back(literal, address.port);
    } else {
        auto lookup = std::make_shared<Lookup>();
        d.resolver.async_resolve(address.connectHost, std::to_string(address.port),
                                 tcp::resolver::numeric_service,
                                 [lookup](const error_code& e, const tcp::resolver::results_type& results) {
                                     lookup->ec = e;
                                     for (const auto& entry : results)
                                         lookup->endpoints.push_back(entry.endpoint());
                                     lookup->done = true;
                                 });
        d.ioc.restart();
        while (!lookup->done && d.ioc.run_one_until(deadline) != 0) {
        }
        if (!lookup->done) {
            d.resolver.cancel();
            return false;
        }
        if (lookup->ec || lookup->endpoints.empty())
            return false;
        endpoints = lookup->endpoints;
    }

    // Each address of the host in turn, all before the deadline.
    for (const auto& endpoint : endpoints) {
        if (std::chrono::steady_clock::now() >= deadline)
            break;
        if (d.Connect(endpoint, deadline)) {
            d.buffer.clear();
            d.open = true;
            d.host = address.connectHost;
            d.port = address.port;
            return true;
        }
    }
    Close();
    return false;
}

bool HttpConnection::Exchange(const ServiceAddress& address, const std::string& head,
                              const std::string& document, Deadline deadline, HttpResponse& response)
{
    Impl& d = *m_impl;
    response = HttpResponse();
    // A request goes out at most once: the connection is checked before writing, and a failure
    // once bytes were written fails the call, since the service may have acted on them.
    if (d.open && (d.host != address.connectHost || d.port != address.port || d.Unusable()))
        Close();
    if (!d.open && !Open(address, deadline))
        return false;

    const std::array<asio::const_buffer, 2> buffers{asio::buffer(head), asio::buffer(document)};
    TimedStream stream(d.socket, d.receiveLimit, deadline);
    error_code ec;
    const std::size_t sent = asio::write(stream, buffers, ec);
    bool keepAlive = false;
    if (ec || sent != head.size() + document.size() || !ReadResponse(stream, d.buffer, response, keepAlive)) {
        Close();
        return false;
    }
    // Bytes after a complete response belong to no request: the connection is out of step.
    if (!keepAlive || d.buffer.size() != 0)
        Close();
    return true;
}

} // namespace tallyro
