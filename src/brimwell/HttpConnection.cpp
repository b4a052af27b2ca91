#include "HttpConnection.h"

#include "ServiceConfig.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>

#include <sys/socket.h>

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
} // namespace

struct HttpConnection::Impl
{
    asio::io_context ioc;
    tcp::resolver resolver{ioc};
    beast::tcp_stream stream{ioc};
    beast::flat_buffer buffer;
    bool open = false;
    std::string host;
    std::uint16_t port = 0;

    // Runs handlers until `done`; every operation started carries its own deadline.
    void Drive(const bool& done)
    {
        ioc.restart();
        while (!done) {
            if (ioc.run_one() == 0)
                break;
        }
    }

    // True when an idle kept-alive connection was closed by the peer or holds stray bytes.
    bool Stale()
    {
        if (buffer.size() != 0)
            return true;
        char c;
        const ssize_t n = ::recv(stream.socket().native_handle(), &c, 1, MSG_PEEK | MSG_DONTWAIT);
        if (n >= 0)
            return true;
        return errno != EAGAIN && errno != EWOULDBLOCK;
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
    d.stream.socket().shutdown(tcp::socket::shutdown_both, ec);
    d.stream.socket().close(ec);
    d.buffer.clear();
    d.open = false;
}

bool HttpConnection::Open(const ServiceAddress& address)
{
    Impl& d = *m_impl;
    const auto timeout = std::chrono::milliseconds(m_nTimeoutMs);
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
        const auto deadline = std::chrono::steady_clock::now() + timeout;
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

    bool done = false;
    error_code connectError;
    d.stream.expires_after(timeout);
    d.stream.async_connect(endpoints, [&](const error_code& e, const tcp::endpoint&) {
        connectError = e;
        done = true;
    });
    d.Drive(done);
    if (!done || connectError) {
        Close();
        return false;
    }
    d.stream.socket().set_option(tcp::no_delay(true), ec);
    d.buffer.clear();
    d.open = true;
    d.host = address.connectHost;
    d.port = address.port;
    return true;
}

bool HttpConnection::Exchange(const ServiceAddress& address, const std::string& head,
                              const std::string& document, HttpResponse& response)
{
    Impl& d = *m_impl;
    response = HttpResponse();
    if (d.open && (d.host != address.connectHost || d.port != address.port || d.Stale()))
        Close();
    if (!d.open && !Open(address))
        return false;

    const std::array<asio::const_buffer, 2> buffers{asio::buffer(head), asio::buffer(document)};
    bool done = false;
    error_code ec;
    std::size_t sent = 0;
    d.stream.expires_after(std::chrono::milliseconds(m_nTimeoutMs));
    asio::async_write(d.stream, buffers, [&](const error_code& e, std::size_t n) {
        ec = e;
        sent = n;
        done = true;
    });
    d.Drive(done);
    if (!done || ec || sent != head.size() + document.size()) {
        Close();
        return false;
    }

    bool keepAlive = false;
    if (!ReadResponse(response, keepAlive)) {
        Close();
        return false;
    }
    if (!keepAlive)
        Close();
    return true;
}

bool HttpConnection::ReadResponse(HttpResponse& response, bool& keepAlive)
{
    Impl& d = *m_impl;
    for (;;) {
        http::response_parser<http::string_body> parser;
        parser.body_limit(kMaxResponseBodyBytes);
        parser.header_limit(kMaxResponseHeaderBytes);
        while (!parser.is_done()) {
            bool done = false;
            error_code ec;
            d.stream.expires_after(std::chrono::milliseconds(m_nTimeoutMs));
            http::async_read_some(d.stream, d.buffer, parser, [&](const error_code& e, std::size_t) {
                ec = e;
                done = true;
            });
            d.Drive(done);
            if (parser.is_header_done())
                response.status = static_cast<int>(parser.get().result_int());
            if (!done || ec)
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

} // namespace tallyro
