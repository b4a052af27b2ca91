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
#include <vector>

namespace tallyro {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;
using boost::system::error_code;

namespace {
// Outcome of a host-name lookup; shared with the handler so an abandoned lookup stays harmless.
struct Lookup
{
    bool done = false;
    error_code ec;
    std::vector<tcp::endpoint> endpoints;
};

// Waits until fd is ready for `events`; false on time-out or error (ec tells which).
bool WaitFor(int fd, short events, int timeoutMs, error_code& ec)
{
    pollfd p{fd, events, 0};
    for (;;) {
        const int n = ::poll(&p, 1, timeoutMs);
        if (n > 0)
            return true;
        if (n == 0) {
            ec = asio::error::timed_out;
            return false;
        }
        if (errno != EINTR) {
            ec = error_code(errno, boost::system::system_category());
            return false;
        }
    }
}

// The connected socket as a stream for Beast's synchronous reading and writing. The socket blocks
// with the time-out as its receive and send time-outs, so a call costs the system calls a plain
// client makes and still no wait lasts longer than the time-out.
class TimedStream
{
public:
    using executor_type = tcp::socket::executor_type;

    explicit TimedStream(tcp::socket& socket) : m_socket(socket) {}
    executor_type get_executor() { return m_socket.get_executor(); }

    template <class MutableBuffers> std::size_t read_some(const MutableBuffers& buffers, error_code& ec)
    {
        return Transfer(buffers, ec, [](int fd, msghdr* msg) { return ::recvmsg(fd, msg, 0); });
    }

    template <class ConstBuffers> std::size_t write_some(const ConstBuffers& buffers, error_code& ec)
    {
        return Transfer(buffers, ec, [](int fd, msghdr* msg) { return ::sendmsg(fd, msg, MSG_NOSIGNAL); });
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

    template <class Buffers, class Call>
    std::size_t Transfer(const Buffers& buffers, error_code& ec, Call call)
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
        for (;;) {
            const ssize_t n = call(m_socket.native_handle(), &msg);
            if (n > 0)
                return static_cast<std::size_t>(n);
            if (n == 0) {
                ec = asio::error::eof;
                return 0;
            }
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                ec = asio::error::timed_out;
            else
                ec = error_code(errno, boost::system::system_category());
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
};
} // namespace

constexpr std::size_t kReadChunkBytes = 16 * 1024;

namespace {
bool PeerClosed(const error_code& ec)
{
    return ec == asio::error::eof || ec == http::error::end_of_stream ||
           ec == asio::error::connection_reset || ec == asio::error::broken_pipe;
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
    int appliedTimeoutMs = -1;
    std::chrono::steady_clock::time_point lastUsed;

    // Makes every later receive and send wait at most timeoutMs.
    bool ApplyTimeout(int timeoutMs)
    {
        if (timeoutMs == appliedTimeoutMs)
            return true;
        timeval tv{};
        tv.tv_sec = timeoutMs / 1000;
        tv.tv_usec = (timeoutMs % 1000) * 1000;
        const int fd = socket.native_handle();
        if (::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0 ||
            ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv) != 0)
            return false;
        appliedTimeoutMs = timeoutMs;
        return true;
    }

    // True when an idle kept-alive connection was closed by the peer or holds stray bytes.
    bool Stale()
    {
        if (buffer.size() != 0)
            return true;
        char c;
        const ssize_t n = ::recv(socket.native_handle(), &c, 1, MSG_PEEK | MSG_DONTWAIT);
        if (n >= 0)
            return true;
        return errno != EAGAIN && errno != EWOULDBLOCK;
    }

    // Connects the non-blocking socket to one endpoint within the time-out.
    bool Connect(const tcp::endpoint& endpoint, int timeoutMs)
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
            if (!WaitFor(socket.native_handle(), POLLOUT, timeoutMs, ec))
                return false;
            int error = 0;
            socklen_t length = sizeof error;
            if (::getsockopt(socket.native_handle(), SOL_SOCKET, SO_ERROR, &error, &length) != 0 ||
                error != 0)
                return false;
        }
        socket.set_option(tcp::no_delay(true), ec);
        socket.non_blocking(false, ec);
        appliedTimeoutMs = -1;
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

bool HttpConnection::Open(const ServiceAddress& address)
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
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_nTimeoutMs);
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

    // Each address of the host in turn, all within one time-out.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_nTimeoutMs);
    for (const auto& endpoint : endpoints) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        if (d.Connect(endpoint, static_cast<int>(left.count()))) {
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
                              const std::string& document, HttpResponse& response)
{
    Impl& d = *m_impl;
    if (d.open && (d.host != address.connectHost || d.port != address.port))
        Close();
    bool reusedUnchecked = false;
    if (d.open) {
        if (std::chrono::steady_clock::now() - d.lastUsed < std::chrono::milliseconds(kCheckIdleAfterMs))
            reusedUnchecked = true;
        else if (d.Stale())
            Close();
    }

    for (;;) {
        response = HttpResponse();
        if (!d.open && !Open(address))
            return false;
        if (!d.ApplyTimeout(m_nTimeoutMs)) {
            Close();
            return false;
        }

        const std::array<asio::const_buffer, 2> buffers{asio::buffer(head), asio::buffer(document)};
        TimedStream stream(d.socket);
        error_code ec;
        const std::size_t sent = asio::write(stream, buffers, ec);
        bool keepAlive = false;
        bool peerGone = PeerClosed(ec);
        if (!ec && sent == head.size() + document.size() && ReadResponse(response, keepAlive, peerGone)) {
            if (keepAlive)
                d.lastUsed = std::chrono::steady_clock::now();
            else
                Close();
            return true;
        }
        Close();
        if (!(reusedUnchecked && peerGone))
            return false;
        reusedUnchecked = false;
    }
}

bool HttpConnection::ReadResponse(HttpResponse& response, bool& keepAlive, bool& peerGone)
{
    Impl& d = *m_impl;
    TimedStream stream(d.socket);
    // Room for a whole common response in one receive.
    if (d.buffer.capacity() < kReadChunkBytes)
        d.buffer.reserve(kReadChunkBytes);
    bool first = true;
    for (;;) {
        http::response_parser<http::string_body> parser;
        parser.body_limit(kMaxResponseBodyBytes);
        parser.header_limit(kMaxResponseHeaderBytes);
        while (!parser.is_done()) {
            error_code ec;
            const bool nothingYet = first && !parser.got_some() && d.buffer.size() == 0;
            http::read_some(stream, d.buffer, parser, ec);
            if (parser.is_header_done())
                response.status = static_cast<int>(parser.get().result_int());
            if (ec) {
                peerGone = nothingYet && PeerClosed(ec);
                return false;
            }
        }
        auto message = parser.release();
        response.status = static_cast<int>(message.result_int());
        if (response.status == 100) {
            first = false;
            continue;
        }
        const auto location = message.find(http::field::location);
        if (location != message.end())
            response.location = std::string(location->value());
        keepAlive = message.keep_alive();
        response.body = std::move(message.body());
        return true;
    }
}

} // namespace tallyro
