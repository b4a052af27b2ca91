/*
 * Turns a caller's UTF-16 service address into an escaped ASCII URL, then into the parts a
 * connection needs. EscapeUrl converts the address to UTF-8 and percent-encodes it byte by byte,
 * stopping once the output passes kMaxEscapedUrlLength. SplitUrl then accepts only the http scheme
 * and refuses user info. It separates a bracketed IPv6 or plain host from an optional port, and
 * keeps path and query as the request target. The anonymous-namespace helpers hold the character
 * rules both steps use.
 */
#include "ServiceUrl.h"

#include "Utf.h"

#include <cctype>
#include <cstring>

namespace tallyro {

namespace {
bool MustEscape(unsigned char c)
{
    // Bytes 0x80 and above are escaped, so each byte of a multi-byte UTF-8 character becomes its
    // own %XX; '%' is not escaped, so escapes already present pass through unchanged.
    return c <= 0x20 || c >= 0x7F || std::strchr("\"<>\\^`{|}", c) != nullptr;
}

bool IsHostChar(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_' || c == '~';
}

bool LowerEquals(const std::string& a, const char* b)
{
    if (a.size() != std::strlen(b))
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Only a is folded, so b must already be lower-case; "HTTP" and "Http" both match "http".
        if (std::tolower(static_cast<unsigned char>(a[i])) != b[i])
            return false;
    }
    return true;
}
} // namespace

bool EscapeUrl(const std::u16string& url, std::string& escaped)
{
    std::string utf8;
    if (!Utf16ToUtf8(url, utf8))
        return false;
    static const char hex[] = "0123456789ABCDEF";
    escaped.clear();
    for (const char ch : utf8) {
        const unsigned char c = static_cast<unsigned char>(ch);
        // Example: 'é' is UTF-8 C3 A9 and becomes %C3%A9; a space becomes %20.
        if (MustEscape(c)) {
            escaped += '%';
            escaped += hex[c >> 4];
            escaped += hex[c & 0x0F];
        } else {
            escaped += ch;
        }
        // Checked after every byte, so an over-long address fails as soon as it passes the limit;
        // on false, escaped holds a partial result.
        if (escaped.size() > kMaxEscapedUrlLength)
            return false;
    }
    return true;
}

bool SplitUrl(const std::string& url, ServiceAddress& address)
{
    const auto schemeEnd = url.find("://");
    if (schemeEnd == std::string::npos || !LowerEquals(url.substr(0, schemeEnd), "http"))
        return false;
    const std::size_t authorityStart = schemeEnd + 3;
    // The authority ends at the first '/', '?' or '#'; with none of them it runs to the end of the
    // URL.
    std::size_t authorityEnd = url.find_first_of("/?#", authorityStart);
    if (authorityEnd == std::string::npos)
        authorityEnd = url.size();
    const std::string authority = url.substr(authorityStart, authorityEnd - authorityStart);
    if (authority.find('@') != std::string::npos)
        return false; // the library sends no credentials

    ServiceAddress parsed;
    std::string portText;
    bool hasPort = false;
    if (!authority.empty() && authority[0] == '[') {
        const auto close = authority.find(']');
        // close is at least 1 here because authority[0] is '['; close < 2 refuses the empty "[]".
        if (close == std::string::npos || close < 2)
            return false;
        parsed.connectHost = authority.substr(1, close - 1);
        // Only hex digits, ':' and '.' pass, so a zone suffix such as "%25eth0" is refused.
        for (const char c : parsed.connectHost) {
            if (!std::isxdigit(static_cast<unsigned char>(c)) && c != ':' && c != '.')
                return false;
        }
        parsed.hostHeader = authority.substr(0, close + 1);
        if (close + 1 < authority.size()) {
            if (authority[close + 1] != ':')
                return false;
            hasPort = true;
            portText = authority.substr(close + 2);
        }
    } else {
        const auto colon = authority.find(':');
        // With no colon, substr(0, npos) takes the whole authority as the host.
        parsed.connectHost = authority.substr(0, colon);
        if (parsed.connectHost.empty())
            return false;
        for (const char c : parsed.connectHost) {
            if (!IsHostChar(c))
                return false;
        }
        parsed.hostHeader = parsed.connectHost;
        if (colon != std::string::npos) {
            hasPort = true;
            portText = authority.substr(colon + 1);
        }
    }
    if (hasPort) {
        // Five digits at most keeps the accumulated value from growing large before the range
        // check; "8086" accumulates 8, 80, 808, 8086. A trailing ':' with nothing after it fails
        // here.
        if (portText.empty() || portText.size() > 5)
            return false;
        unsigned long port = 0;
        for (const char c : portText) {
            if (!std::isdigit(static_cast<unsigned char>(c)))
                return false;
            port = port * 10 + static_cast<unsigned long>(c - '0');
        }
        if (port == 0 || port > 65535)
            return false;
        parsed.port = static_cast<std::uint16_t>(port);
    }

    // The fragment is dropped while the query stays part of the target.
    std::size_t targetEnd = url.find('#', authorityEnd);
    if (targetEnd == std::string::npos)
        targetEnd = url.size();
    parsed.target = url.substr(authorityEnd, targetEnd - authorityEnd);
    if (parsed.target.empty() || parsed.target[0] != '/')
        parsed.target.insert(0, "/");
    // address is assigned only on success, so a failed split leaves the caller's value untouched.
    address = std::move(parsed);
    return true;
}

} // namespace tallyro
