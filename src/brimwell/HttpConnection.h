// One HTTP/1.1 connection to the service host, kept open between calls. Every wait of an exchange
// ends at the caller's deadline; a response beyond the size limits fails the exchange.
#pragma once

#include "ServiceUrl.h"

#include <chrono>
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
    using Deadline = std::chrono::steady_clock::time_point;

    HttpConnection();
    ~HttpConnection();
    HttpConnection(const HttpConnection&) = delete;
    HttpConnection& operator=(const HttpConnection&) = delete;

    // The limit of one call, from its start to its end, whatever it waits for.
    void SetTimeout(int milliseconds) { m_nTimeoutMs = milliseconds < 1 ? 1 : milliseconds; }
    int Timeout() const { return m_nTimeoutMs; }

    // Sends head and document to the address (connecting first when no usable connection to it is
    // open) and reads one final response, skipping interim 100 responses. The request is written
    // at most once. False on a network failure, the deadline or a response beyond the limits;
    // response.status then holds what was read. The connection stays open only when the exchange
    // succeeded, the server keeps it alive and nothing followed the response.
    bool Exchange(const ServiceAddress& address, const std::string& head, const std::string& document,
                  Deadline deadline, HttpResponse& response);
    void Close();
    bool IsOpen() const;

private:
    struct Impl;
    bool Open(const ServiceAddress& address, Deadline deadline);

    std::unique_ptr<Impl> m_impl;
    int m_nTimeoutMs;
};

} // namespace tallyro
