/*
 * Renders the notice as RTF that declares code page 936. The UTF-8 text goes through Utf8ToAnsi;
 * newlines become \par, backslashes and braces get a backslash, bytes from 0x80 become \'hh hex
 * escapes, and other bytes are copied.
 */
#include "Documents.h"

#include "core/Encoding.h"

#include <cstdio>

namespace tallyro {

std::string NoticeRtf(const std::string& noticeUtf8)
{
    std::string rtf =
        "{\\rtf1\\ansi\\ansicpg936\\deff0{\\fonttbl{\\f0\\fnil\\fcharset134 \\'cb\\'ce\\'cc\\'e5;}}\n"
        "\\viewkind4\\uc1\\pard\\f0\\fs28 ";
    const std::string gbk = Utf8ToAnsi(noticeUtf8);
    for (unsigned char c : gbk) {
        if (c == '\n') {
            rtf += "\\par\n";
        } else if (c == '\\' || c == '{' || c == '}') {
            rtf += '\\';
            rtf += static_cast<char>(c);
        } else if (c >= 0x80) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\'%02x", c);
            rtf += escaped;
        } else {
            rtf += static_cast<char>(c);
        }
    }
    rtf += "\\par\n}\n";
    return rtf;
}

} // namespace tallyro
