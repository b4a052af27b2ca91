// Splitting a text at a separator character, as answers (";") and knowledge points (",") are
// stored: every piece counts, empty ones included, so "a;;b" gives three pieces.
#pragma once

#include <string>
#include <vector>

namespace tallyro {

inline std::vector<std::wstring> SplitText(const std::wstring& text, wchar_t separator)
{
    std::vector<std::wstring> pieces;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find(separator, start);
        pieces.push_back(text.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start));
        if (end == std::wstring::npos) {
            return pieces;
        }
        start = end + 1;
    }
}

} // namespace tallyro
