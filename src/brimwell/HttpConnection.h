// One HTTP/1.1 connection to the service host, kept open between calls. Every connect, send and
// receive is bounded by the time-out; a response beyond the size limits fails the exchange.
#pragma once

#include "ServiceUrl.h"

#include <memory>
#include <string>

namespace tallyro {

struct HttpResponse
{
    int status = -1; // -1 until a status line was read
    std::string body;
    std::string location;
};

class HttpConnection
{
public:
    HttpConnection();
    ~HttpConnection();
    HttpConnection(const HttpConnection&) = delete;
    HttpConnection& operator=(const HttpConnection&) = delete;

    // A time-out below 1 ms would mean no limit to the socket layer: it is raised to 1 ms.
    void SetTimeout(int milliseconds) { m_nTimeoutMs = milliseconds < 1 ? 1 : milliseconds; }
    int Timeout() const { return m_nTimeoutMs; }

    // Sends head and document to the address (connecting first when no connection to it is open)
    // and reads one final response, skipping interim 100 responses. False on a network failure,
    // a time-out or a response beyond the limits; response.status then holds what was read.
    // The connection stays open only when the exchange succeeded and the server keeps it alive.
    bool Exchange(const ServiceAddress& address, const std::string& head, const std::string& document,
                  HttpResponse& response);
    void Close();
    bool IsOpen() const;

private:
    struct Impl;
    bool Open(const ServiceAddress& address);
    // peerGone: the read failed because the peer had closed the connection before any byte.
    bool ReadResponse(HttpResponse& response, bool& keepAlive, bool& peerGone);

    std::unique_ptr<Impl> m_impl;
    int m_nTimeoutMs;
};

} // namespace tallyro
