// A small HTTP server on 127.0.0.1 for the question-bank tests: it records the exact bytes of
// every request and answers with queued canned replies, one per request, in order.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tallyro::test {

struct CannedReply
{
    enum class Kind
    {
        kBytes,   // write `bytes`
        kSilent,  // read the request and never answer
        kEndless, // write `bytes` and then `fill` every `interval` until the peer goes away
        kHangUp,  // read the request and close the connection without answering
    };
    Kind kind = Kind::kBytes;
    std::string bytes;
    bool closeAfter = false; // close the connection after answering
    std::string fill = std::string(64 * 1024, 'a');
    std::chrono::milliseconds interval{0}; // kEndless: between fills; kBytes: before answering
    std::string trailer;                   // written in a write of its own after `bytes`
};

struct RecordedRequest
{
    int connection = 0; // 1 for the first accepted connection
    std::string bytes;  // head and body exactly as received
};

class SoapTestServer
{
public:
    SoapTestServer();
    ~SoapTestServer();
    SoapTestServer(const SoapTestServer&) = delete;
    SoapTestServer& operator=(const SoapTestServer&) = delete;

    std::uint16_t Port() const { return m_port; }
    std::string Url(const std::string& path = "/CTK.asmx") const;

    void Push(CannedReply reply);
    void PushBytes(const std::string& bytes, bool closeAfter = false);
    std::vector<RecordedRequest> Requests() const;
    int Connections() const;
    // Waits until the server has closed every connection it accepted, or the deadline passed.
    bool WaitForAllClosed(std::chrono::milliseconds limit) const;
    // Waits until `count` requests arrived or the deadline passed.
    bool WaitForRequests(std::size_t count, std::chrono::milliseconds limit) const;
    // Waits until `count` trailers were written or the deadline passed.
    bool WaitForTrailers(int count, std::chrono::milliseconds limit) const;

private:
    void AcceptLoop();
    void Serve(int fd, int connection);
    bool ReadRequest(int fd, std::string& request);
    bool WaitReadable(int fd);
    bool SendAll(int fd, const char* data, std::size_t size);

    int m_listenFd = -1;
    int m_stopPipe[2] = {-1, -1};
    std::uint16_t m_port = 0;
    std::thread m_acceptThread;

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_cv;
    std::deque<CannedReply> m_replies;
    std::vector<RecordedRequest> m_requests;
    std::vector<std::thread> m_connectionThreads;
    int m_connections = 0;
    int m_open = 0;
    int m_trailers = 0;
};

// A complete HTTP/1.1 response with Content-Length (extra header lines end with "\r\n").
std::string HttpReply(int status, const std::string& body, const std::string& extraHeaders = "");
// A SOAP response body of `operation` whose result element has the given inner XML.
std::string SoapResultBody(const std::string& operation, const std::string& resultXml);
// A SOAP fault body with the given faultcode text.
std::string SoapFaultBody(const std::string& faultcode, const std::string& faultstring);
// A loopback port nobody listens on (it was free a moment ago).
std::uint16_t UnusedLoopbackPort();
// The document of a recorded request (what follows the empty line).
std::string BodyOf(const std::string& request);

} // namespace tallyro::test
