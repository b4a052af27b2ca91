/*
 * Parses RTF bytes into paragraphs of formatted runs in one pass over the data. Braces push and
 * pop a CharState holding bold, italic, underline, size, the Unicode fallback count and a hidden
 * flag. Control words change that state or emit characters. Plain bytes are buffered and decoded
 * in the current code page by Flush whenever formatting, a group or a paragraph changes, and
 * Append merges new text into the last run when its format matches. Malformed input does not stop
 * the parse: limits cap nesting, word length and number length, and the result is only marked
 * incomplete.
 */
#include "toolkit/RtfReader.h"

#include "core/Encoding.h"

#include <cctype>
#include <climits>
#include <cstring>

namespace tallyro {
namespace {

// At most this many group states are saved; deeper groups are only counted. A long chain of
// opening braces therefore cannot grow the stack without bound.
constexpr size_t kMaxDepth = 1000;
// Letters past this count are consumed but not kept, so an over-long word matches no known word
// and has no effect.
constexpr size_t kMaxWordLength = 32;
// Ten digits can already exceed INT_MAX, so the later clamp decides; digits beyond ten are read
// past but not added, which keeps param within long long.
constexpr int kMaxDigits = 10;

// The formatting in force inside one group. OpenGroup saves a copy and CloseGroup restores it, so
// a change made inside braces ends at the closing brace.
struct CharState
{
    bool bold = false;
    bool italic = false;
    bool underline = false;
    // In half points: 24 means 12 points, and \fs and \plain fall back to it.
    int halfPoints = 24;
    int uc = 1;
    bool skip = false; // inside a destination that is not shown
};

// True for destination words whose whole group is hidden. fldinst is listed and fldrslt is not, so
// a field's result text shows but its instruction does not.
bool IsSkippedDestination(const std::string& word)
{
    static const char* const kWords[] = {"fonttbl",
                                         "colortbl",
                                         "stylesheet",
                                         "info",
                                         "pict",
                                         "object",
                                         "header",
                                         "headerl",
                                         "headerr",
                                         "headerf",
                                         "footer",
                                         "footerl",
                                         "footerr",
                                         "footerf",
                                         "footnote",
                                         "listtable",
                                         "listoverridetable",
                                         "rsidtbl",
                                         "generator",
                                         "themedata",
                                         "colorschememapping",
                                         "latentstyles",
                                         "datastore",
                                         "xmlnstbl",
                                         "fldinst",
                                         "filetbl",
                                         "revtbl",
                                         "pgdsctbl",
                                         "private",
                                         "mmathPr",
                                         "bkmkstart",
                                         "bkmkend",
                                         "nonshppict",
                                         "shppict",
                                         "xe",
                                         "tc",
                                         "userprops",
                                         "docvar",
                                         "operator",
                                         "author",
                                         "title",
                                         "subject",
                                         "company",
                                         "falt",
                                         "panose",
                                         "listtext",
                                         "pntext",
                                         "pntxta",
                                         "pntxtb",
                                         "template",
                                         "wgrffmtfilter"};
    for (const char* known : kWords) {
        if (word == known) {
            return true;
        }
    }
    return false;
}

// Returns -1 for any character that is not a hex digit, which makes a \'hh escape with a bad digit
// fail.
int HexValue(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

class Parser
{
public:
    // Starts with one empty paragraph so Append always has a paragraph to write into. Run never
    // removes it, so every result has at least one paragraph. The parser keeps a reference to
    // data, which must outlive it.
    explicit Parser(const std::string& data) : m_data(data) { m_out.paragraphs.emplace_back(); }

    RtfText Run()
    {
        // complete is true only when the data begins with "{\rtf" and, as checked after the loop,
        // the braces balance. Otherwise the text read so far is still returned.
        m_out.complete = m_data.compare(0, 5, "{\\rtf") == 0;
        while (m_pos < m_data.size()) {
            const char c = m_data[m_pos++];
            switch (c) {
            case '{':
                OpenGroup();
                break;
            case '}':
                CloseGroup();
                break;
            case '\\':
                ControlWord();
                break;
            // Bare line breaks are not text in RTF; only an escaped one starts a paragraph (see
            // ControlSymbol).
            case '\r':
            case '\n':
                break;
            default:
                Byte(static_cast<unsigned char>(c));
                break;
            }
        }
        // Decodes the bytes still buffered after the last character.
        Flush();
        if (m_depth != 0) {
            m_out.complete = false;
        }
        // A closing \par leaves an empty last paragraph behind.
        if (m_out.paragraphs.size() > 1 && m_out.paragraphs.back().runs.empty()) {
            // For example, "{\rtf1 Hi\par}" ends with "Hi" and an empty paragraph, and the empty
            // one is dropped. A document with no text keeps its single empty paragraph.
            m_out.paragraphs.pop_back();
        }
        return std::move(m_out);
    }

private:
    void OpenGroup()
    {
        // Buffered bytes are flushed before the state is pushed, so they keep the outer group's
        // format.
        Flush();
        m_skipChars = 0;
        ++m_depth;
        if (m_stack.size() < kMaxDepth) {
            m_stack.push_back(m_state);
        } else {
            // m_depth counts every open group, while the stack stops at kMaxDepth. m_overflow
            // counts the groups that have no saved state, so CloseGroup does not pop for them.
            ++m_overflow;
        }
    }

    void CloseGroup()
    {
        Flush();
        m_skipChars = 0;
        if (m_depth == 0) {
            return; // unbalanced: ignore the stray brace
        }
        --m_depth;
        // Closing a group that saved nothing leaves m_state as it is. Example: group 1001 opens
        // with overflow 1, and its close returns overflow to 0 while any change made inside it
        // lasts until group 1000 closes.
        if (m_overflow > 0) {
            --m_overflow;
        } else if (!m_stack.empty()) {
            m_state = m_stack.back();
            m_stack.pop_back();
        }
    }

    // Runs after a backslash. A non-letter is a control symbol. Otherwise it reads the letters,
    // then a minus only when a digit follows it, then the digits, then one delimiting space, which
    // belongs to the word and is not text.
    void ControlWord()
    {
        // A backslash at the very end of the data is dropped.
        if (m_pos >= m_data.size()) {
            return;
        }
        const char c = m_data[m_pos];
        if (!std::isalpha(static_cast<unsigned char>(c))) {
            ++m_pos;
            ControlSymbol(c);
            return;
        }
        std::string word;
        while (m_pos < m_data.size() && std::isalpha(static_cast<unsigned char>(m_data[m_pos]))) {
            if (word.size() < kMaxWordLength) {
                word += m_data[m_pos];
            }
            ++m_pos;
        }
        bool hasParam = false;
        bool negative = false;
        long long param = 0;
        if (m_pos < m_data.size() && m_data[m_pos] == '-' && m_pos + 1 < m_data.size() &&
            std::isdigit(static_cast<unsigned char>(m_data[m_pos + 1]))) {
            negative = true;
            ++m_pos;
        }
        int digits = 0;
        while (m_pos < m_data.size() && std::isdigit(static_cast<unsigned char>(m_data[m_pos]))) {
            if (digits < kMaxDigits) {
                param = param * 10 + (m_data[m_pos] - '0');
            }
            ++digits;
            ++m_pos;
            hasParam = true;
        }
        // Only one space is taken as the delimiter; a second space is text.
        if (m_pos < m_data.size() && m_data[m_pos] == ' ') {
            ++m_pos;
        }
        if (negative) {
            param = -param;
        }
        // Example: "\fs99999999999" keeps the first ten digits, 9999999999, which clamp to
        // INT_MAX. fs then rejects that value and falls back to 24.
        if (param > INT_MAX) {
            param = INT_MAX;
        } else if (param < INT_MIN) {
            param = INT_MIN;
        }
        Word(word, hasParam, static_cast<int>(param));
    }

    void ControlSymbol(char c)
    {
        switch (c) {
        // \'hh makes one byte from two hex digits, e.g. \'c4 gives 0xC4. The byte is buffered like
        // plain text, so consecutive escapes that form one multibyte character decode together in
        // Flush.
        case '\'': {
            const int hi = m_pos < m_data.size() ? HexValue(m_data[m_pos]) : -1;
            const int lo = m_pos + 1 < m_data.size() ? HexValue(m_data[m_pos + 1]) : -1;
            if (hi < 0 || lo < 0) {
                return; // malformed: drop the escape, go on with what follows
            }
            m_pos += 2;
            Byte(static_cast<unsigned char>(hi * 16 + lo));
            return;
        }
        case '\\':
        case '{':
        case '}':
            Byte(static_cast<unsigned char>(c));
            return;
        // \~ is a non-breaking space; \_ is a non-breaking hyphen, kept as a plain '-'.
        case '~':
            Char(0x00A0);
            return;
        case '_':
            Char(L'-');
            return;
        // \* hides the current group. The flag lives in m_state, so it lasts until the group's
        // closing brace restores the outer state.
        case '*':
            Flush();
            m_state.skip = true;
            return;
        // A backslash before a line break ends the paragraph like \par.
        case '\r':
        case '\n':
            Paragraph();
            return;
        default:
            return; // \- optional hyphen, \: index entries and unknown symbols
        }
    }

    void Word(const std::string& word, bool hasParam, int param)
    {
        // Buffered text is flushed first, so it keeps the format it was read under before this
        // word changes it.
        Flush();
        if (word == "u") {
            Unicode(param);
            return;
        }
        m_skipChars = 0;
        if (word == "bin") {
            // Binary data: its bytes are not text.
            const size_t count = hasParam && param > 0 ? static_cast<size_t>(param) : 0;
            // Skips param bytes but stops at the end of the data. The check is made against the
            // remaining length, so m_pos + count cannot overflow. Example: with 5 bytes left,
            // \bin100 moves m_pos to the end. With no parameter, or one that is not positive,
            // nothing is skipped.
            m_pos = count > m_data.size() - m_pos ? m_data.size() : m_pos + count;
            return;
        }
        if (IsSkippedDestination(word)) {
            // Hides the rest of the current group, including its nested groups, which inherit the
            // flag.
            m_state.skip = true;
            return;
        }
        // A toggle turns on with no parameter or any non-zero one: \b and \b1 set bold, \b0 clears
        // it.
        const bool on = !hasParam || param != 0;
        if (word == "par" || word == "row") {
            Paragraph();
        } else if (word == "line") {
            Char(0x2028);
        } else if (word == "tab" || word == "cell") {
            Char(L'\t');
        } else if (word == "b") {
            m_state.bold = on;
        } else if (word == "i") {
            m_state.italic = on;
        } else if (word == "ul") {
            m_state.underline = on;
        } else if (word == "ulnone") {
            m_state.underline = false;
        } else if (word == "fs") {
            // Sizes from 2 to 1000 half points are accepted; anything else, or a missing number,
            // resets to 24.
            m_state.halfPoints = hasParam && param >= 2 && param <= 1000 ? param : 24;
        } else if (word == "plain") {
            m_state.bold = m_state.italic = m_state.underline = false;
            m_state.halfPoints = 24;
        } else if (word == "uc") {
            // Fallback counts from 0 to 10 are accepted; anything else resets to 1.
            m_state.uc = hasParam && param >= 0 && param <= 10 ? param : 1;
        } else if (word == "ansicpg") {
            // The code page is not part of CharState, so it is not restored at a closing brace and
            // stays in force for the rest of the document. \ansicpg without a number returns to
            // 1252.
            m_codePage = hasParam ? param : 1252;
        } else if (word == "emdash") {
            Char(0x2014);
        } else if (word == "endash") {
            Char(0x2013);
        } else if (word == "bullet") {
            Char(0x2022);
        } else if (word == "lquote") {
            Char(0x2018);
        } else if (word == "rquote") {
            Char(0x2019);
        } else if (word == "ldblquote") {
            Char(0x201C);
        } else if (word == "rdblquote") {
            Char(0x201D);
        }
        // Every other word is skipped.
    }

    void Unicode(int value)
    {
        const unsigned unit = static_cast<unsigned>(value < 0 ? value + 65536 : value) & 0xFFFF;
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            m_highSurrogate = unit;
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            if (m_highSurrogate) {
                Char(static_cast<wchar_t>(0x10000 + ((m_highSurrogate - 0xD800) << 10) + (unit - 0xDC00)));
            }
            m_highSurrogate = 0;
        } else {
            m_highSurrogate = 0;
            Char(static_cast<wchar_t>(unit));
        }
        m_skipChars = m_state.uc;
    }

    void Byte(unsigned char b)
    {
        // The fallback skip is checked before the hidden flag, so inside hidden text the skip
        // count still runs down, and each \'hh escape counts as one fallback character.
        if (m_skipChars > 0) {
            --m_skipChars;
            return;
        }
        if (m_state.skip) {
            return;
        }
        m_bytes += static_cast<char>(b);
    }

    // Flushes buffered bytes first so they stay before this character in the run. m_skipChars does
    // not apply here, so characters from \line, \tab or \~ are never taken as fallback.
    void Char(wchar_t c)
    {
        if (m_state.skip) {
            return;
        }
        Flush();
        Append(std::wstring(1, c));
    }

    void Paragraph()
    {
        // Paragraph marks inside hidden groups are ignored; otherwise buffered bytes are flushed
        // so they stay in the paragraph they were read in.
        if (m_state.skip) {
            return;
        }
        Flush();
        m_out.paragraphs.emplace_back();
    }

    // Decodes the collected bytes in the document's code page into the current run.
    void Flush()
    {
        if (m_bytes.empty()) {
            return;
        }
        std::wstring text;
        // Code page 936 goes through AnsiToWide and 65001 through Utf8ToWide. Every other code
        // page, including the default 1252, maps each byte to the code point of the same value, so
        // byte 0xE9 becomes U+00E9.
        if (m_codePage == 936) {
            text = AnsiToWide(m_bytes);
        } else if (m_codePage == 65001) {
            text = Utf8ToWide(m_bytes);
        } else {
            for (const char b : m_bytes) {
                text += static_cast<wchar_t>(static_cast<unsigned char>(b)); // Latin-1 as the closest
            }
        }
        m_bytes.clear();
        Append(text);
    }

    void Append(const std::wstring& text)
    {
        // Empty text adds no run.
        if (text.empty()) {
            return;
        }
        auto& runs = m_out.paragraphs.back().runs;
        // Text joins the last run when all four format fields match. "a{\b b}c" gives three runs,
        // while "a{\i0 b}c" gives the single run "abc" because \i0 changes nothing.
        if (!runs.empty()) {
            RtfRun& last = runs.back();
            if (last.bold == m_state.bold && last.italic == m_state.italic &&
                last.underline == m_state.underline && last.halfPoints == m_state.halfPoints) {
                last.text += text;
                return;
            }
        }
        RtfRun run;
        run.text = text;
        run.bold = m_state.bold;
        run.italic = m_state.italic;
        run.underline = m_state.underline;
        run.halfPoints = m_state.halfPoints;
        runs.push_back(std::move(run));
    }

    const std::string& m_data;
    size_t m_pos = 0;
    RtfText m_out;
    CharState m_state;
    std::vector<CharState> m_stack;
    size_t m_depth = 0;
    // Open groups past kMaxDepth that have no entry in m_stack.
    size_t m_overflow = 0;
    // Per document, not per group; set by \ansicpg.
    int m_codePage = 1252;
    int m_skipChars = 0;
    // 0 means no high surrogate is pending, since no surrogate unit is 0.
    unsigned m_highSurrogate = 0;
    // Raw text bytes waiting for Flush to decode them in m_codePage.
    std::string m_bytes;
};

} // namespace

// Joins the paragraphs with '\n', adding none after the last, and drops all formatting.
std::wstring RtfText::PlainText() const
{
    std::wstring text;
    for (size_t i = 0; i < paragraphs.size(); ++i) {
        if (i > 0) {
            text += L'\n';
        }
        for (const RtfRun& run : paragraphs[i].runs) {
            text += run.text;
        }
    }
    return text;
}

RtfText ParseRtf(const std::string& data)
{
    // A fresh parser per call; its reference to data lives only as long as this call.
    return Parser(data).Run();
}

} // namespace tallyro
