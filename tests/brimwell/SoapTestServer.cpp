/*
 * Implements the loopback HTTP test server. The constructor binds an ephemeral port and starts an
 * accept thread. Each accepted connection gets its own thread, which reads whole requests using
 * Content-Length, records them, and takes the next canned reply from one queue shared by all
 * connections, under a single mutex. A pipe serves as the stop signal: every blocking poll also
 * watches its read end, so the one byte written by the destructor wakes every thread before they
 * are joined. A condition variable publishes the request, trailer and open-connection counters to
 * the Wait methods.
 */
#include "SoapTestServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <stdexcept>

namespace tallyro::test {

namespace {
// The character is cast to unsigned char first because passing a negative char to tolower is
// undefined.
std::string Lower(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::size_t ContentLength(const std::string& head)
{
    const std::string lower = Lower(head);
    // The head is lowercased so any header casing matches. The leading "\r\n" means only the start
    // of a header line can match, never the request line.
    const auto pos = lower.find("\r\ncontent-length:");
    if (pos == std::string::npos)
        return 0;
    // 17 is the length of "\r\ncontent-length:". stoul skips the space after the colon, and a head
    // with no such header yields a body of 0 bytes.
    return static_cast<std::size_t>(std::stoul(lower.substr(pos + 17)));
}

// Codes not listed get the word "Status", so the status line stays well formed for any number a
// test passes.
const char* Reason(int status)
{
    switch (status) {
    case 100:
        return "Continue";
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 202:
        return "Accepted";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 303:
        return "See Other";
    case 401:
        return "Unauthorized";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}
} // namespace

SoapTestServer::SoapTestServer()
{
    // The pipe is created first, so every later poll has a valid stop descriptor to watch.
    if (::pipe(m_stopPipe) != 0)
        throw std::runtime_error("pipe");
    m_listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose a free port, which getsockname then reads back into m_port.
    addr.sin_port = 0;
    if (m_listenFd < 0 || ::bind(m_listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(m_listenFd, 16) != 0)
        throw std::runtime_error("listen");
    socklen_t len = sizeof addr;
    ::getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&addr), &len);
    m_port = ntohs(addr.sin_port);
    // The accept thread starts last, after every field it reads has been set.
    m_acceptThread = std::thread([this] { AcceptLoop(); });
}

SoapTestServer::~SoapTestServer()
{
    // The byte is never read, so the pipe stays readable and every poll, current or future, sees
    // the stop.
    const char stop = 's';
    (void)!::write(m_stopPipe[1], &stop, 1);
    m_acceptThread.join();
    // AcceptLoop has already been joined, so no thread can be added; the list is swapped out under
    // the lock and joined outside it, because each Serve thread needs the mutex to finish.
    std::vector<std::thread> threads;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        threads.swap(m_connectionThreads);
    }
    for (auto& t : threads)
        t.join();
    ::close(m_listenFd);
    ::close(m_stopPipe[0]);
    ::close(m_stopPipe[1]);
}

std::string SoapTestServer::Url(const std::string& path) const
{
    return "http://127.0.0.1:" + std::to_string(m_port) + path;
}

// Replies are consumed first in, first out, by whichever connection's request arrives next.
void SoapTestServer::Push(CannedReply reply)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_replies.push_back(std::move(reply));
}

void SoapTestServer::PushBytes(const std::string& bytes, bool closeAfter)
{
    CannedReply reply;
    reply.bytes = bytes;
    reply.closeAfter = closeAfter;
    Push(std::move(reply));
}

std::vector<RecordedRequest> SoapTestServer::Requests() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests;
}

int SoapTestServer::Connections() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_connections;
}

bool SoapTestServer::WaitForRequests(std::size_t count, std::chrono::milliseconds limit) const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // With a predicate, wait_for returns the predicate's value when the time limit passes, so
    // false means the count was not reached.
    return m_cv.wait_for(lock, limit, [&] { return m_requests.size() >= count; });
}

bool SoapTestServer::WaitForTrailers(int count, std::chrono::milliseconds limit) const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_cv.wait_for(lock, limit, [&] { return m_trailers >= count; });
}

bool SoapTestServer::WaitForAllClosed(std::chrono::milliseconds limit) const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_cv.wait_for(lock, limit, [&] { return m_open == 0; });
}

bool SoapTestServer::WaitReadable(int fd)
{
    // Returns false when the stop pipe fires or poll fails. A hang-up or error counts as readable,
    // so the following recv sees 0 or -1 and the caller stops.
    pollfd fds[2] = {{fd, POLLIN, 0}, {m_stopPipe[0], POLLIN, 0}};
    for (;;) {
        const int n = ::poll(fds, 2, -1);
        if (n < 0 && errno == EINTR)
            continue;
        return n > 0 && (fds[1].revents & POLLIN) == 0 &&
               (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
    }
}

void SoapTestServer::AcceptLoop()
{
    while (WaitReadable(m_listenFd)) {
        // A failed accept just goes back to waiting for the next connection or for the stop.
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        // TCP_NODELAY sends each write at once instead of holding small writes back, so a trailer
        // leaves in its own write promptly.
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        std::lock_guard<std::mutex> lock(m_mutex);
        // Connection numbers start at 1 and are assigned under the same lock that guards the
        // thread list and m_open.
        const int connection = ++m_connections;
        ++m_open;
        m_connectionThreads.emplace_back([this, fd, connection] { Serve(fd, connection); });
    }
}

bool SoapTestServer::ReadRequest(int fd, std::string& request)
{
    // The buffer is cleared for each request, because one connection may carry several requests in
    // turn.
    request.clear();
    char buf[4096];
    std::size_t headEnd = std::string::npos;
    std::size_t total = 0;
    for (;;) {
        if (headEnd == std::string::npos) {
            headEnd = request.find("\r\n\r\n");
            if (headEnd != std::string::npos)
                total = headEnd + 4 + ContentLength(request.substr(0, headEnd + 2));
        }
        if (headEnd != std::string::npos && request.size() >= total)
            return true;
        if (!WaitReadable(fd))
            return false;
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        // A return of 0 means the peer closed, so a partial request is never recorded.
        if (n <= 0)
            return false;
        request.append(buf, static_cast<std::size_t>(n));
    }
}

bool SoapTestServer::SendAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        pollfd fds[2] = {{fd, POLLOUT, 0}, {m_stopPipe[0], POLLIN, 0}};
        // Sending also stops as soon as the stop pipe fires.
        if (::poll(fds, 2, -1) <= 0 || (fds[1].revents & POLLIN) != 0)
            return false;
        // MSG_NOSIGNAL turns a write to a closed peer into an error instead of SIGPIPE;
        // MSG_DONTWAIT keeps the send from blocking after poll, and EAGAIN loops back to poll.
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

void SoapTestServer::Serve(int fd, int connection)
{
    std::string request;
    while (ReadRequest(fd, request)) {
        CannedReply reply;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // The request is recorded before its reply kind is looked at, so requests answered by
            // silence or a hang-up still appear in Requests().
            m_requests.push_back(RecordedRequest{connection, request});
            if (!m_replies.empty()) {
                reply = std::move(m_replies.front());
                m_replies.pop_front();
            } else {
                // With an empty queue, every request gets a 404 with an empty body.
                reply.bytes = HttpReply(404, "");
            }
        }
        m_cv.notify_all();
        if (reply.kind == CannedReply::Kind::kHangUp)
            break;
        // The silent kind keeps draining input until the peer closes or the server stops, and
        // never answers.
        if (reply.kind == CannedReply::Kind::kSilent) {
            char buf[256];
            while (WaitReadable(fd) && ::recv(fd, buf, sizeof buf, 0) > 0) {
            }
            break;
        }
        if (reply.kind == CannedReply::Kind::kBytes)
            std::this_thread::sleep_for(reply.interval);
        if (!SendAll(fd, reply.bytes.data(), reply.bytes.size()))
            break;
        if (reply.kind == CannedReply::Kind::kEndless) {
            // The endless kind repeats the fill until a send fails because the peer left or the
            // server stopped.
            while (SendAll(fd, reply.fill.data(), reply.fill.size()))
                std::this_thread::sleep_for(reply.interval);
            break;
        }
        // A trailer is counted only after it has been fully sent, so WaitForTrailers implies the
        // bytes went out.
        if (!reply.trailer.empty()) {
            if (!SendAll(fd, reply.trailer.data(), reply.trailer.size()))
                break;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                ++m_trailers;
            }
            m_cv.notify_all();
        }
        if (reply.closeAfter)
            break;
    }
    ::close(fd);
    {
        // m_open is decremented only after close, so WaitForAllClosed cannot return while the
        // socket is still open.
        std::lock_guard<std::mutex> lock(m_mutex);
        --m_open;
    }
    m_cv.notify_all();
}

std::string HttpReply(int status, const std::string& body, const std::string& extraHeaders)
{
    // Content-Length is taken from body.size(). extraHeaders goes in verbatim between the two
    // fixed headers, so each of its lines must end with "\r\n".
    return "HTTP/1.1 " + std::to_string(status) + " " + Reason(status) +
           "\r\nContent-Type: text/xml; charset=utf-8\r\n" + extraHeaders +
           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::string SoapResultBody(const std::string& operation, const std::string& resultXml)
{
    // resultXml is inserted without escaping, so callers can pass markup, entities or CDATA.
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
           "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\" "
           "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
           "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\">"
           "<soap:Body><" +
           operation + "Response xmlns=\"http://brimwell.org/ctk/\"><" + operation + "Result>" + resultXml +
           "</" + operation + "Result></" + operation + "Response></soap:Body></soap:Envelope>";
}

std::string SoapFaultBody(const std::string& faultcode, const std::string& faultstring)
{
    // faultcode and faultstring are inserted verbatim, so a test controls the prefix and any
    // surrounding whitespace.
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
           "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\">"
           "<soap:Body><soap:Fault><faultcode>" +
           faultcode + "</faultcode><faultstring>" + faultstring +
           "</faultstring><detail/></soap:Fault></soap:Body></soap:Envelope>";
}

std::uint16_t UnusedLoopbackPort()
{
    // Binding to port 0 picks a free port and closing the socket leaves nothing listening on it;
    // the port can be taken again by the time a test uses it.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

std::string BodyOf(const std::string& request)
{
    const auto pos = request.find("\r\n\r\n");
    // A request without the blank line between head and body yields an empty body.
    return pos == std::string::npos ? std::string() : request.substr(pos + 4);
}

} // namespace tallyro::test
