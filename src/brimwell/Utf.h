// UTF-8 and UTF-16 conversions of the library (it links nothing of the examinee client).
#pragma once

#include <string>

namespace tallyro {
// False on a malformed sequence (overlong, surrogate, out of range or truncated).
bool Utf8ToUtf16(const std::string& utf8, std::u16string& out);
// False on an unpaired surrogate.
bool Utf16ToUtf8(const std::u16string& utf16, std::string& out);
} // namespace tallyro
