// Text encodings: the one place where narrow bytes of a named encoding meet wide text.
// ANSI is the exam sites' code page, GBK (code page 936).
#pragma once

#include <string>

namespace tallyro {

// UTF-8 bytes to wide text; invalid or empty input gives the empty string.
std::wstring Utf8ToWide(const std::string& utf8);
// Wide text to UTF-8; characters that cannot be encoded (lone surrogates) become '?'.
std::string WideToUtf8(const std::wstring& wide);
// GBK bytes to wide text; a byte sequence that is not GBK becomes '?' and decoding goes on.
std::wstring AnsiToWide(const std::string& ansi);
// Wide text to GBK bytes; characters GBK lacks become '?'.
std::string WideToAnsi(const std::wstring& wide);

// Convenience for the boundaries that go straight from one narrow encoding to the other.
inline std::string AnsiToUtf8(const std::string& ansi) { return WideToUtf8(AnsiToWide(ansi)); }
inline std::string Utf8ToAnsi(const std::string& utf8) { return WideToAnsi(Utf8ToWide(utf8)); }

} // namespace tallyro
