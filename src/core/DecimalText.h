// Decimal text to a number the way the settings and the exam database mean it: leading
// white space, an optional sign and the leading digits; anything else gives 0. Values beyond
// the 32-bit range are clamped instead of overflowing.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>

namespace tallyro {

inline int32_t LeadingDecimal(const char* begin, const char* end)
{
    const char* p = begin;
    while (p != end && (*p == ' ' || (*p >= '\t' && *p <= '\r'))) {
        ++p;
    }
    bool negative = false;
    if (p != end && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
    }
    constexpr int64_t kLimit = static_cast<int64_t>(std::numeric_limits<int32_t>::max()) + 1;
    int64_t value = 0;
    for (; p != end && *p >= '0' && *p <= '9'; ++p) {
        value = std::min(value * 10 + (*p - '0'), kLimit);
    }
    if (negative) {
        value = -value;
    }
    return static_cast<int32_t>(std::min<int64_t>(value, std::numeric_limits<int32_t>::max()));
}

inline int32_t LeadingDecimal(const std::string& text)
{
    return LeadingDecimal(text.data(), text.data() + text.size());
}

} // namespace tallyro
