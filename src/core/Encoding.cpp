#include "core/Encoding.h"

#include <cerrno>
#include <iconv.h>

namespace tallyro {
namespace {

constexpr const char* kAnsiCharset = "GBK";
constexpr const char* kWideCharset = "WCHAR_T";
constexpr const char* kUtf8Charset = "UTF-8";

// One iconv descriptor per direction and thread: opening one costs far more than most
// conversions here (short JSON members, log texts), and a descriptor is not thread-safe.
class Converter
{
public:
    Converter(const char* from, const char* to) : m_cd(iconv_open(to, from)) {}
    ~Converter()
    {
        if (IsOpen()) {
            iconv_close(m_cd);
        }
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    bool IsOpen() const { return m_cd != reinterpret_cast<iconv_t>(-1); }
    iconv_t Get() const { return m_cd; }

private:
    iconv_t m_cd;
};

enum class Direction
{
    Utf8ToWide,
    WideToUtf8,
    AnsiToWide,
    WideToAnsi,
};

Converter& ConverterFor(Direction direction)
{
    thread_local Converter utf8ToWide(kUtf8Charset, kWideCharset);
    thread_local Converter wideToUtf8(kWideCharset, kUtf8Charset);
    thread_local Converter ansiToWide(kAnsiCharset, kWideCharset);
    thread_local Converter wideToAnsi(kWideCharset, kAnsiCharset);
    switch (direction) {
    case Direction::Utf8ToWide:
        return utf8ToWide;
    case Direction::WideToUtf8:
        return wideToUtf8;
    case Direction::AnsiToWide:
        return ansiToWide;
    case Direction::WideToAnsi:
    default:
        return wideToAnsi;
    }
}

// ASCII is the same in every encoding used here; most texts are digits and command names.
template <typename In, typename Out> bool CopyIfAscii(const In& input, Out& output)
{
    for (auto c : input) {
        if (static_cast<uint32_t>(c) >= 0x80) {
            return false;
        }
    }
    output.assign(input.begin(), input.end());
    return true;
}

// One conversion with iconv. When `lenient`, an input sequence that cannot be converted is
// replaced by `replacement` and conversion resumes one input unit later; otherwise it fails.
template <typename In, typename Out>
bool Convert(Direction direction, const In& input, Out& output, bool lenient, const Out& replacement)
{
    output.clear();
    if (CopyIfAscii(input, output)) {
        return true;
    }
    Converter& converter = ConverterFor(direction);
    if (!converter.IsOpen()) {
        return false;
    }
    iconv_t cd = converter.Get();
    iconv(cd, nullptr, nullptr, nullptr, nullptr);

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
    output.append(reinterpret_cast<const OutChar*>(buffer.data()),
                  (buffer.size() - outLeft) / sizeof(OutChar));
    if (!ok) {
        output.clear();
    }
    return ok;
}

} // namespace

std::wstring Utf8ToWide(const std::string& utf8)
{
    std::wstring wide;
    Convert(Direction::Utf8ToWide, utf8, wide, false, std::wstring());
    return wide;
}

std::string WideToUtf8(const std::wstring& wide)
{
    std::string utf8;
    Convert(Direction::WideToUtf8, wide, utf8, true, std::string("?"));
    return utf8;
}

std::wstring AnsiToWide(const std::string& ansi)
{
    std::wstring wide;
    Convert(Direction::AnsiToWide, ansi, wide, true, std::wstring(L"?"));
    return wide;
}

std::string WideToAnsi(const std::wstring& wide)
{
    std::string ansi;
    Convert(Direction::WideToAnsi, wide, ansi, true, std::string("?"));
    return ansi;
}

} // namespace tallyro
