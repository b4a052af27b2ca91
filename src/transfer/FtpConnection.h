// One FTP control connection over libcurl: opened, logged in, used for one transfer and
// closed with the object. Passive mode, binary type, names sent exactly as given (no
// splitting into directory changes), and time-outs so a silent server cannot hang a caller.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace tallyro {

// How long a connection may wait. connect: TCP connect, greeting and log-in; response: any
// one command reply; stall: a data transfer without a single byte moving.
struct FtpTimeouts
{
    long connectMs = 10000;
    long responseMs = 30000;
    long stallMs = 30000;
};
FtpTimeouts GetFtpTimeouts();
void SetFtpTimeouts(const FtpTimeouts& timeouts);

// The port text read as a decimal integer from its leading digits (blanks and a sign
// allowed), kept to 16 bits; no digits or 0 give the FTP default 21.
uint16_t FtpPortFromText(const std::wstring& text);

class FtpConnection
{
public:
    FtpConnection();
    ~FtpConnection();
    FtpConnection(const FtpConnection&) = delete;
    FtpConnection& operator=(const FtpConnection&) = delete;

    // The session (a transfer handle) exists.
    bool IsOpen() const { return m_curl != nullptr; }

    // Connects and logs in with the given texts; an empty user name logs in as "anonymous", an
    // empty password is sent empty. Every step gives up when a stop is requested on the
    // calling thread (core/StopScope.h).
    bool Connect(const std::wstring& server, uint16_t port, const std::wstring& user,
                 const std::wstring& password);

    enum class Result
    {
        Ok,
        DirectoryFailed,
        TransferFailed,
    };
    // CWD to `directory`, then RETR `file` into `out`.
    Result Retrieve(const std::wstring& directory, const std::wstring& file, std::FILE* out);
    // STOR `size` bytes of `in` to `remoteFile`.
    Result Store(const std::wstring& remoteFile, std::FILE* in, int64_t size);

    // The error code of the last failed step (a libcurl code).
    int LastError() const { return m_lastError; }

private:
    bool Perform();
    std::string UrlFor(const std::string& remoteName) const;

    void* m_multi = nullptr;
    void* m_curl = nullptr;
    std::string m_baseUrl;
    int m_lastError = 0;
};

} // namespace tallyro
