#include "transfer/FtpConnection.h"

#include "core/Encoding.h"
#include "core/StopScope.h"

#include <curl/curl.h>

#include <atomic>
#include <climits>
#include <cwctype>
#include <mutex>

namespace tallyro {
namespace {

std::atomic<long> g_connectMs{FtpTimeouts{}.connectMs};
std::atomic<long> g_responseMs{FtpTimeouts{}.responseMs};
std::atomic<long> g_stallMs{FtpTimeouts{}.stallMs};

// Large buffers keep a loopback or LAN transfer from being bound by system calls.
constexpr long kBufferSize = 512 * 1024;
// Longest wait between two looks at the transfer; curl asks for shorter ones when it needs them.
constexpr int kMaxPollMs = 10;

CURL* Handle(void* p)
{
    return static_cast<CURL*>(p);
}

void InitCurlOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Every byte but the unreserved ones is escaped, so libcurl hands the name to the server
// unchanged after decoding it.
std::string PercentEncode(const std::string& bytes)
{
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size() * 3);
    for (unsigned char c : bytes) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
            c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// A host name or an IPv4/IPv6 address; anything else cannot be put into a URL safely.
bool IsPlainHost(const std::string& host)
{
    if (host.empty()) {
        return false;
    }
    for (unsigned char c : host) {
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
              c == '.' || c == '_' || c == ':')) {
            return false;
        }
    }
    return true;
}

// Names and credentials travel on the command line of the control connection.
bool HasLineBreak(const std::string& text)
{
    return text.find_first_of(std::string("\r\n\0", 3)) != std::string::npos;
}

size_t WriteToFile(char* data, size_t size, size_t count, void* file)
{
    return std::fwrite(data, size, count, static_cast<std::FILE*>(file));
}

} // namespace

FtpTimeouts GetFtpTimeouts()
{
    return FtpTimeouts{g_connectMs.load(), g_responseMs.load(), g_stallMs.load()};
}

void SetFtpTimeouts(const FtpTimeouts& timeouts)
{
    g_connectMs = timeouts.connectMs;
    g_responseMs = timeouts.responseMs;
    g_stallMs = timeouts.stallMs;
}

uint16_t FtpPortFromText(const std::wstring& text)
{
    size_t i = 0;
    while (i < text.size() && std::iswspace(static_cast<wint_t>(text[i]))) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == L'+' || text[i] == L'-')) {
        negative = text[i] == L'-';
        ++i;
    }
    long long value = 0;
    for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i) {
        value = value * 10 + (text[i] - L'0');
        if (value > INT_MAX) {
            value = INT_MAX; // saturates like the C library does
        }
    }
    if (negative) {
        value = -value;
    }
    auto port = static_cast<uint16_t>(static_cast<uint32_t>(static_cast<int32_t>(value)) & 0xFFFFu);
    return port == 0 ? 21 : port;
}

FtpConnection::FtpConnection()
{
    InitCurlOnce();
    m_multi = curl_multi_init();
    m_curl = m_multi ? curl_easy_init() : nullptr;
}

FtpConnection::~FtpConnection()
{
    if (m_curl) {
        curl_easy_cleanup(Handle(m_curl));
    }
    if (m_multi) {
        curl_multi_cleanup(static_cast<CURLM*>(m_multi)); // sends QUIT and closes the connection
    }
}

bool FtpConnection::Connect(const std::wstring& server, uint16_t port, const std::wstring& user,
                            const std::wstring& password)
{
    if (!m_curl) {
        return false;
    }
    const std::string host = WideToAnsi(server);
    // Servers refuse USER without a name; an empty one logs in anonymously, as other clients do.
    const std::string userBytes = user.empty() ? std::string("anonymous") : WideToAnsi(user);
    const std::string passBytes = WideToAnsi(password);
    if (!IsPlainHost(host) || HasLineBreak(userBytes) || HasLineBreak(passBytes)) {
        m_lastError = CURLE_URL_MALFORMAT;
        return false;
    }
    const bool ipv6 = host.find(':') != std::string::npos;
    m_baseUrl = "ftp://" + (ipv6 ? "[" + host + "]" : host) + ":" + std::to_string(port) + "/";

    CURL* c = Handle(m_curl);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "ftp");
    curl_easy_setopt(c, CURLOPT_USERNAME, userBytes.c_str());
    curl_easy_setopt(c, CURLOPT_PASSWORD, passBytes.c_str());
    curl_easy_setopt(c, CURLOPT_FTP_USE_EPSV, 0L); // plain PASV, as the site's servers expect
    curl_easy_setopt(c, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_NOCWD));
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, g_connectMs.load());
    curl_easy_setopt(c, CURLOPT_SERVER_RESPONSE_TIMEOUT, (g_responseMs.load() + 999) / 1000);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, (g_stallMs.load() + 999) / 1000);
    curl_easy_setopt(c, CURLOPT_BUFFERSIZE, kBufferSize);
    curl_easy_setopt(c, CURLOPT_UPLOAD_BUFFERSIZE, kBufferSize);

    // Log in only: the transfer that follows reuses this connection.
    curl_easy_setopt(c, CURLOPT_URL, m_baseUrl.c_str());
    curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
    const bool ok = Perform();
    curl_easy_setopt(c, CURLOPT_NOBODY, 0L);
    return ok;
}

FtpConnection::Result FtpConnection::Retrieve(const std::wstring& directory, const std::wstring& file,
                                              std::FILE* out)
{
    const std::string dirBytes = WideToAnsi(directory);
    const std::string fileBytes = WideToAnsi(file);
    if (!m_curl || m_baseUrl.empty() || HasLineBreak(dirBytes)) {
        m_lastError = CURLE_QUOTE_ERROR;
        return Result::DirectoryFailed;
    }
    CURL* c = Handle(m_curl);
    curl_slist* quote = curl_slist_append(nullptr, ("CWD " + dirBytes).c_str());
    if (!quote) {
        m_lastError = CURLE_OUT_OF_MEMORY;
        return Result::DirectoryFailed;
    }
    const std::string url = UrlFor(fileBytes);
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_QUOTE, quote);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &WriteToFile);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, out);
    bool ok = Perform();
    curl_easy_setopt(c, CURLOPT_QUOTE, nullptr);
    curl_slist_free_all(quote);
    if (ok && std::fflush(out) != 0) {
        ok = false;
        m_lastError = CURLE_WRITE_ERROR;
    }
    if (ok) {
        return Result::Ok;
    }
    return m_lastError == CURLE_QUOTE_ERROR ? Result::DirectoryFailed : Result::TransferFailed;
}

FtpConnection::Result FtpConnection::Store(const std::wstring& remoteFile, std::FILE* in, int64_t size)
{
    if (!m_curl || m_baseUrl.empty()) {
        m_lastError = CURLE_FAILED_INIT;
        return Result::TransferFailed;
    }
    CURL* c = Handle(m_curl);
    const std::string url = UrlFor(WideToAnsi(remoteFile));
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(c, CURLOPT_READDATA, in);
    curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(size));
    const bool ok = Perform();
    curl_easy_setopt(c, CURLOPT_UPLOAD, 0L);
    return ok ? Result::Ok : Result::TransferFailed;
}

// A multi loop instead of curl_easy_perform: libcurl's easy loop may sleep a whole second
// while the passive data connection is being set up, since it has no socket to wait on yet.
// The connection stays in the multi handle's cache between the steps of one call.
bool FtpConnection::Perform()
{
    CURLM* multi = static_cast<CURLM*>(m_multi);
    CURLcode rc = CURLE_FAILED_INIT;
    if (curl_multi_add_handle(multi, Handle(m_curl)) != CURLM_OK) {
        m_lastError = rc;
        return false;
    }
    int running = 1;
    bool stopped = false;
    while (running > 0) {
        if (StopRequested()) {
            stopped = true; // the owner shuts down: give the transfer up
            break;
        }
        if (curl_multi_perform(multi, &running) != CURLM_OK) {
            break;
        }
        if (running > 0 && curl_multi_poll(multi, nullptr, 0, kMaxPollMs, nullptr) != CURLM_OK) {
            break;
        }
    }
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
        if (msg->msg == CURLMSG_DONE && msg->easy_handle == Handle(m_curl)) {
            rc = msg->data.result;
        }
    }
    curl_multi_remove_handle(multi, Handle(m_curl));
    m_lastError = stopped ? CURLE_ABORTED_BY_CALLBACK : rc;
    if (stopped) {
        return false;
    }
    return rc == CURLE_OK;
}

std::string FtpConnection::UrlFor(const std::string& remoteName) const
{
    return m_baseUrl + PercentEncode(remoteName);
}

} // namespace tallyro
