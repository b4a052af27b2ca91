#include "core/Encoding.h"

#include <cerrno>
#include <iconv.h>

namespace tallyro {
namespace {

constexpr const char* kAnsiCharset = "GBK";
constexpr const char* kWideCharset = "WCHAR_T";
constexpr const char* kUtf8Charset = "UTF-8";

// One conversion with iconv. When `lenient`, an input sequence that cannot be converted is
// replaced by `replacement` and conversion resumes one input unit later; otherwise it fails.
template <typename In, typename Out>
bool Convert(const char* from, const char* to, const In& input, Out& output, bool lenient,
             const Out& replacement)
{
    output.clear();
    if (input.empty()) {
        return true;
    }
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        return false;
    }
    using OutChar = typename Out::value_type;
    using InChar = typename In::value_type;
    char* in = const_cast<char*>(reinterpret_cast<const char*>(input.data()));
    size_t inLeft = input.size() * sizeof(InChar);
    std::string buffer(input.size() * sizeof(InChar) * 4 + 16, '\0');
    bool ok = true;
    while (inLeft > 0) {
        char* out = buffer.data();
        size_t outLeft = buffer.size();
        size_t rc = iconv(cd, &in, &inLeft, &out, &outLeft);
        size_t produced = buffer.size() - outLeft;
        output.append(reinterpret_cast<const OutChar*>(buffer.data()), produced / sizeof(OutChar));
        if (rc != static_cast<size_t>(-1)) {
            break;
        }
        if (errno == E2BIG) {
            continue;
        }
        // EILSEQ or EINVAL (truncated sequence at the end).
        if (!lenient) {
            ok = false;
            break;
        }
        output += replacement;
        size_t skip = inLeft < sizeof(InChar) ? inLeft : sizeof(InChar);
        in += skip;
        inLeft -= skip;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    // Flush any shift state.
    char* out = buffer.data();
    size_t outLeft = buffer.size();
    iconv(cd, nullptr, nullptr, &out, &outLeft);
    output.append(reinterpret_cast<const OutChar*>(buffer.data()), (buffer.size() - outLeft) / sizeof(OutChar));
    iconv_close(cd);
    if (!ok) {
        output.clear();
    }
    return ok;
}

} // namespace

std::wstring Utf8ToWide(const std::string& utf8)
{
    std::wstring wide;
    Convert(kUtf8Charset, kWideCharset, utf8, wide, false, std::wstring());
    return wide;
}

std::string WideToUtf8(const std::wstring& wide)
{
    std::string utf8;
    Convert(kWideCharset, kUtf8Charset, wide, utf8, true, std::string("?"));
    return utf8;
}

std::wstring AnsiToWide(const std::string& ansi)
{
    std::wstring wide;
    Convert(kAnsiCharset, kWideCharset, ansi, wide, true, std::wstring(L"?"));
    return wide;
}

std::string WideToAnsi(const std::wstring& wide)
{
    std::string ansi;
    Convert(kWideCharset, kAnsiCharset, wide, ansi, true, std::string("?"));
    return ansi;
}

} // namespace tallyro
