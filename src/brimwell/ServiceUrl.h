// Service addresses: escaping an address given by the caller and splitting it into its parts.
#pragma once

#include <cstdint>
#include <string>

namespace tallyro {

struct ServiceAddress
{
    std::string hostHeader;  // host as written in the address (IPv6 literals keep their brackets)
    std::string connectHost; // host to resolve
    std::uint16_t port = 80;
    std::string target; // path and query
};

constexpr std::size_t kMaxEscapedUrlLength = 2083;

// Percent-encodes what may not appear in a URL (UTF-8 bytes of non-ASCII text, controls, space,
// and " < > \ ^ ` { | }). False on an unpaired surrogate or when the result exceeds
// kMaxEscapedUrlLength characters.
bool EscapeUrl(const std::u16string& url, std::string& escaped);
// Splits an escaped address of the HTTP scheme; false when it is not one.
bool SplitUrl(const std::string& url, ServiceAddress& address);

} // namespace tallyro
