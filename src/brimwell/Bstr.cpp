// The library's own string allocator: a 32-bit byte length, the UTF-16 units, a zero unit.
#include "Brimwell.h"

#include <cstdlib>
#include <cstring>
#include <limits>

namespace {
// Every block starts with this 4-byte byte count, and callers get a pointer just past it, to the
// first UTF-16 unit.
constexpr std::size_t kPrefix = sizeof(std::uint32_t);

// Steps back from a handed-out pointer to the start of its malloc block, so it holds only for
// pointers from SysAllocStringLen.
char* Block(BSTR text)
{
    return reinterpret_cast<char*>(text) - kPrefix;
}
} // namespace

extern "C" {

// The limit keeps prefix, text and terminator within 32 bits: at most 2147483644 units, whose
// 4294967288 bytes plus 6 make 4294967294.
BSTR SysAllocStringLen(const char16_t* text, unsigned int length)
{
    // The byte length must fit the 32-bit prefix.
    if (length > (std::numeric_limits<std::uint32_t>::max() - kPrefix - sizeof(char16_t)) / sizeof(char16_t))
        return nullptr;
    const std::uint32_t bytes = static_cast<std::uint32_t>(length * sizeof(char16_t));
    char* block = static_cast<char*>(std::malloc(kPrefix + bytes + sizeof(char16_t)));
    if (block == nullptr)
        return nullptr;
    std::memcpy(block, &bytes, kPrefix);
    BSTR result = reinterpret_cast<BSTR>(block + kPrefix);
    if (text != nullptr)
        std::memcpy(result, text, bytes);
    else
        std::memset(result, 0, bytes);
    // The terminator is written even when text is copied, so the source need not be
    // zero-terminated.
    result[length] = u'\0';
    return result;
}

BSTR SysAllocString(const char16_t* text)
{
    if (text == nullptr)
        return nullptr;
    std::size_t length = 0;
    while (text[length] != u'\0')
        ++length;
    if (length > std::numeric_limits<unsigned int>::max())
        return nullptr;
    return SysAllocStringLen(text, static_cast<unsigned int>(length));
}

void SysFreeString(BSTR text)
{
    if (text != nullptr)
        std::free(Block(text));
}

unsigned int SysStringLen(BSTR text)
{
    if (text == nullptr)
        return 0;
    std::uint32_t bytes = 0;
    std::memcpy(&bytes, Block(text), kPrefix);
    // Reports units, not bytes: a 5-unit string stores 10 and returns 5.
    return bytes / sizeof(char16_t);
}
}
