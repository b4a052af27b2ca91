/*
 * Scans a document as a narrow subset of XML and reports its elements and text through XmlEvents,
 * so a common plain response needs no full parser. Read accepts an optional UTF-8 version 1.0
 * declaration and one root element. Attribute values may hold no references and no tab, line feed
 * or other byte to normalise, while text may hold predefined or numeric references. Anything else,
 * such as comments, CDATA, processing instructions, a DOCTYPE, carriage returns or a mismatched
 * end tag, yields kNotInSubset even after some events were delivered, and a false from any event
 * yields kStopped. Names and attribute views point into the document.
 */
#include "XmlSubset.h"

#include <cstdint>
#include <cstring>

namespace tallyro {

namespace {

// The four white space bytes XML allows between markup.
bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Classes of ASCII bytes, looked up once per byte in the hot loops.
enum : unsigned char
{
    kNameStart = 1,
    kNameChar = 2,
    kPlainText = 4,  // stands for itself in character data
    kPlainValue = 8, // stands for itself in an attribute value (quotes aside)
};

struct ByteClasses
{
    // Bytes 0x80 and above and control bytes have no class, so the loops stop on them for UTF-8 or
    // control handling.
    unsigned char of[256] = {};
    constexpr ByteClasses()
    {
        for (int c = 0x20; c < 0x80; ++c)
            of[c] = kPlainText | kPlainValue;
        // Tab and line feed are plain in text but not in attribute values, where a full parser
        // would turn them into spaces; carriage return is plain in neither.
        of[0x09] = kPlainText; // tab
        of[0x0A] = kPlainText; // line feed
        // ']' ends plain text so "]]>" can be checked; '>' stays plain in both text and values.
        for (const int c : {'<', '&', ']'})
            of[c] = static_cast<unsigned char>(of[c] & ~kPlainText);
        for (const int c : {'<', '&'})
            of[c] = static_cast<unsigned char>(of[c] & ~kPlainValue);
        for (int c = 'A'; c <= 'Z'; ++c)
            of[c] |= kNameStart | kNameChar;
        for (int c = 'a'; c <= 'z'; ++c)
            of[c] |= kNameStart | kNameChar;
        // Names are ASCII only; ':' is a name character, so a qualified name is read whole and
        // split later.
        for (const int c : {'_', ':'})
            of[c] |= kNameStart | kNameChar;
        for (int c = '0'; c <= '9'; ++c)
            of[c] |= kNameChar;
        for (const int c : {'.', '-'})
            of[c] |= kNameChar;
    }
};
// Filled in at compile time by the constexpr constructor.
constexpr ByteClasses kClasses;

bool Is(char c, unsigned char cls)
{
    return (kClasses.of[static_cast<unsigned char>(c)] & cls) != 0;
}

// Skips whole runs of eight printable ASCII bytes none of which is a, b or c; the bytes after
// are left to the byte-wise checks. Most of a response goes by at a fraction of their cost.
const char* SkipPlainWords(const char* p, const char* end, char a, char b, char c)
{
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
    // anyZero is nonzero exactly when some byte of x is zero; XOR with a repeated byte turns every
    // matching byte into zero.
    const auto anyZero = [](std::uint64_t x) { return (x - kOnes) & ~x & kHigh; };
    const auto spread = [](char ch) { return kOnes * static_cast<unsigned char>(ch); };
    while (end - p >= 8) {
        std::uint64_t w;
        // memcpy reads the eight bytes with no alignment requirement.
        std::memcpy(&w, p, sizeof w);
        // With high bits ruled out by the test alongside, this flags any byte under 0x20, so tab
        // and line feed also end a word and go to the byte loop.
        const std::uint64_t below = (w - kOnes * 0x20) & ~w & kHigh; // a byte below 0x20
        if (((w & kHigh) | below | anyZero(w ^ spread(a)) | anyZero(w ^ spread(b)) |
             anyZero(w ^ spread(c))) != 0)
            break;
        p += 8;
    }
    return p;
}

// A character XML allows; carriage return is left out, as parsers hand it on normalised.
bool IsXmlChar(char32_t c)
{
    return c == 0x9 || c == 0xA || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

// Length of the well-formed UTF-8 sequence of an allowed non-ASCII character at p; 0 if none.
std::size_t Utf8CharLength(const char* p, const char* end)
{
    // Example: C3 A9 gives (0x03 << 6) | 0x29 = 0xE9, not below min 0x80, so the length is 2.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(p[i]); };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    char32_t c = 0;
    char32_t min = 0;
    // Leads 0xC0, 0xC1 and those above 0xF4 are refused at once, as they could only start overlong
    // or out-of-range sequences.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        c = lead & 0x1F;
        min = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        c = lead & 0x0F;
        min = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        c = lead & 0x07;
        min = 0x10000;
    } else {
        return 0;
    }
    if (static_cast<std::size_t>(end - p) < length)
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80)
            return 0;
        c = (c << 6) | (byte(i) & 0x3F);
    }
    // IsXmlChar also refuses surrogates, U+FFFE and U+FFFF.
    return c >= min && IsXmlChar(c) ? length : 0;
}

// Writes one to four bytes; its only caller passes values already checked by IsXmlChar into a
// four-byte buffer.
std::size_t EncodeUtf8(char32_t c, char* out)
{
    if (c < 0x80) {
        out[0] = static_cast<char>(c);
        return 1;
    }
    if (c < 0x800) {
        out[0] = static_cast<char>(0xC0 | (c >> 6));
        out[1] = static_cast<char>(0x80 | (c & 0x3F));
        return 2;
    }
    if (c < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (c >> 12));
        out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (c & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (c >> 18));
    out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (c & 0x3F));
    return 4;
}

// Only a is folded to lowercase, so b must already be lowercase, as "utf-8" is.
bool EqualsNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x - 'A' + 'a');
        if (x != b[i])
            return false;
    }
    return true;
}

class Scanner
{
public:
    // Holds references to the caller's events and vectors and lives for one Read.
    Scanner(std::string_view document, XmlEvents& events, std::vector<XmlAttribute>& attributes,
            std::vector<std::string_view>& open)
        : m_p(document.data()), m_end(document.data() + document.size()), m_events(events),
          m_attributes(attributes), m_open(open)
    {
    }

    SubsetRead Read()
    {
        // m_attributes is cleared per start tag and m_open here, so nothing from a previous
        // document lingers.
        m_open.clear();
        // Only the exact prefix "<?xml " takes the declaration path; any other "<?" start, leading
        // space included, reaches the '?' check below and leaves the subset.
        if (Rest().substr(0, 6) == "<?xml " && !Declaration())
            return SubsetRead::kNotInSubset;
        SkipSpace();
        if (m_p == m_end || *m_p != '<')
            return SubsetRead::kNotInSubset;
        for (;;) {
            // step stays kNotInSubset unless an event refuses, in which case Stop sets kStopped.
            SubsetRead step = SubsetRead::kNotInSubset;
            bool rootClosed = false;
            // Reaching the end with elements still open leaves the subset, and the verdict to the
            // full parser.
            if (m_p == m_end)
                return SubsetRead::kNotInSubset;
            if (*m_p != '<') {
                if (!Text(step))
                    return step;
                continue;
            }
            if (m_end - m_p < 2)
                return SubsetRead::kNotInSubset;
            if (m_p[1] == '/') {
                if (!EndTag(step, rootClosed))
                    return step;
            } else if (m_p[1] == '!' || m_p[1] == '?') {
                return SubsetRead::kNotInSubset;
            } else if (!StartTag(step, rootClosed)) {
                return step;
            }
            // After the root closes only white space may follow; a trailing comment or a second
            // root goes to the full parser.
            if (rootClosed) {
                SkipSpace();
                return m_p == m_end ? SubsetRead::kRead : SubsetRead::kNotInSubset;
            }
        }
    }

private:
    std::string_view Rest() const { return std::string_view(m_p, static_cast<std::size_t>(m_end - m_p)); }

    bool SkipSpace()
    {
        const char* start = m_p;
        while (m_p != m_end && IsSpace(*m_p))
            ++m_p;
        return m_p != start;
    }

    // Returns empty when no name starts here, leaving m_p unmoved.
    std::string_view Name()
    {
        const char* start = m_p;
        if (m_p == m_end || !Is(*m_p, kNameStart))
            return std::string_view();
        while (m_p != m_end && Is(*m_p, kNameChar))
            ++m_p;
        return std::string_view(start, static_cast<std::size_t>(m_p - start));
    }

    bool Expect(char c)
    {
        if (m_p == m_end || *m_p != c)
            return false;
        ++m_p;
        return true;
    }

    // name S? '=' S? quoted value, the value without references or characters to normalise.
    bool Attribute(XmlAttribute& attribute)
    {
        attribute.name = Name();
        if (attribute.name.empty())
            return false;
        SkipSpace();
        if (!Expect('='))
            return false;
        SkipSpace();
        if (m_p == m_end || (*m_p != '"' && *m_p != '\''))
            return false;
        const char quote = *m_p++;
        const char* start = m_p;
        for (;;) {
            // A fast skip, then byte steps over plain value bytes; the loop leaves at the quote,
            // at the end, or at a byte to examine.
            m_p = SkipPlainWords(m_p, m_end, '<', '&', quote);
            while (m_p != m_end && *m_p != quote && Is(*m_p, kPlainValue))
                ++m_p;
            if (m_p == m_end || *m_p == quote)
                break;
            // An ASCII byte reaching here is '<', '&' or a control such as tab, all outside the
            // subset.
            if (static_cast<unsigned char>(*m_p) < 0x80)
                return false;
            const std::size_t length = Utf8CharLength(m_p, m_end);
            if (length == 0)
                return false;
            m_p += length;
        }
        if (m_p == m_end)
            return false;
        attribute.value = std::string_view(start, static_cast<std::size_t>(m_p - start));
        ++m_p;
        return true;
    }

    // "<?xml version='1.0' encoding='utf-8'?>", the encoding optional.
    bool Declaration()
    {
        // Skips "<?xml", so the space after it is what SkipSpace must find.
        m_p += 5;
        XmlAttribute version;
        // version must be exactly "1.0"; a standalone pseudo-attribute, with or without an
        // encoding before it, fails the checks that follow.
        if (!SkipSpace() || !Attribute(version) || version.name != "version" || version.value != "1.0")
            return false;
        const bool space = SkipSpace();
        if (space && m_p != m_end && *m_p != '?') {
            XmlAttribute encoding;
            // The encoding matches in any case, so "UTF-8" is accepted.
            if (!Attribute(encoding) || encoding.name != "encoding" || !EqualsNoCase(encoding.value, "utf-8"))
                return false;
            SkipSpace();
        }
        return Expect('?') && Expect('>');
    }

    bool StartTag(SubsetRead& step, bool& rootClosed)
    {
        // Skips '<'; the element name must follow at once, so "< a>" leaves the subset.
        ++m_p;
        const std::string_view name = Name();
        if (name.empty())
            return false;
        m_attributes.clear();
        bool empty = false;
        for (;;) {
            const bool space = SkipSpace();
            if (m_p == m_end)
                return false;
            if (*m_p == '>') {
                ++m_p;
                break;
            }
            if (*m_p == '/') {
                ++m_p;
                if (!Expect('>'))
                    return false;
                empty = true;
                break;
            }
            XmlAttribute attribute;
            // Each attribute must follow white space, so "<a b='1'c='2'>" leaves the subset.
            if (!space || !Attribute(attribute))
                return false;
            // A repeated attribute name leaves the subset, so the full parser decides.
            for (const XmlAttribute& other : m_attributes) {
                if (other.name == attribute.name)
                    return false;
            }
            m_attributes.push_back(attribute);
        }
        // An empty-element tag reports a start and then an end, just as a separate end tag would.
        if (!m_events.StartElement(name, m_attributes.data(), m_attributes.size()))
            return Stop(step);
        if (!empty) {
            m_open.push_back(name);
            return true;
        }
        if (!m_events.EndElement())
            return Stop(step);
        // An empty root element ends the document.
        rootClosed = m_open.empty();
        return true;
    }

    bool EndTag(SubsetRead& step, bool& rootClosed)
    {
        m_p += 2;
        const std::string_view name = Name();
        SkipSpace();
        // Names compare as raw text, prefix included; a mismatch leaves the subset instead of
        // being reported here.
        if (name.empty() || !Expect('>') || m_open.empty() || m_open.back() != name)
            return false;
        m_open.pop_back();
        if (!m_events.EndElement())
            return Stop(step);
        rootClosed = m_open.empty();
        return true;
    }

    // Character data up to the next tag, with its references resolved.
    bool Text(SubsetRead& step)
    {
        if (m_open.empty())
            return false; // text outside the root element
        const char* start = m_p;
        for (;;) {
            m_p = SkipPlainWords(m_p, m_end, '<', '&', ']');
            while (m_p != m_end && Is(*m_p, kPlainText))
                ++m_p;
            if (m_p == m_end || *m_p == '<')
                break;
            const unsigned char c = static_cast<unsigned char>(*m_p);
            if (c == '&') {
                // Pending plain text is delivered before each reference and the decoded character
                // after it, so one text node may arrive in several Characters calls: "a&amp;b"
                // gives "a", "&" and "b".
                if (m_p != start && !m_events.Characters(std::string_view(start, m_p - start)))
                    return Stop(step);
                char buffer[4];
                std::size_t length = 0;
                if (!Reference(buffer, length))
                    return false;
                if (!m_events.Characters(std::string_view(buffer, length)))
                    return Stop(step);
                start = m_p;
            } else if (c == ']') {
                // A lone ']' is plain text; only "]]>" is refused.
                if (Rest().substr(0, 3) == "]]>")
                    return false;
                ++m_p;
            } else if (c < 0x80) {
                return false; // a control character
            } else {
                const std::size_t length = Utf8CharLength(m_p, m_end);
                if (length == 0)
                    return false;
                m_p += length;
            }
        }
        if (m_p != start && !m_events.Characters(std::string_view(start, m_p - start)))
            return Stop(step);
        return true;
    }

    // A predefined entity or a character reference at m_p ('&'), as UTF-8 in buffer.
    bool Reference(char* buffer, std::size_t& length)
    {
        const std::string_view rest = Rest();
        // The ';' must be within the first 12 bytes, room for '&', "#x", eight digits and ';'.
        const auto semicolon = rest.substr(0, 12).find(';');
        if (semicolon == std::string_view::npos)
            return false;
        const std::string_view ref = rest.substr(1, semicolon - 1);
        m_p += semicolon + 1;
        struct Entity
        {
            const char* name;
            char value;
        };
        // Names match case-sensitively, so "&AMP;" leaves the subset.
        static const Entity kEntities[] = {
            {"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"quot", '"'}, {"apos", '\''}};
        for (const Entity& e : kEntities) {
            if (ref == e.name) {
                buffer[0] = e.value;
                length = 1;
                return true;
            }
        }
        if (ref.size() < 2 || ref[0] != '#')
            return false;
        // Only a lowercase 'x' marks hex: "&#x41;" gives 0x41, 'A'.
        const bool hex = ref[1] == 'x';
        const std::string_view digits = ref.substr(hex ? 2 : 1);
        // At most eight digits keep c within char32_t before it is checked, since eight hex digits
        // top out at 0xFFFFFFFF.
        if (digits.empty() || digits.size() > 8)
            return false;
        char32_t c = 0;
        for (const char d : digits) {
            int v = -1;
            if (d >= '0' && d <= '9')
                v = d - '0';
            else if (hex && d >= 'a' && d <= 'f')
                v = d - 'a' + 10;
            else if (hex && d >= 'A' && d <= 'F')
                v = d - 'A' + 10;
            if (v < 0)
                return false;
            c = c * (hex ? 16 : 10) + static_cast<char32_t>(v);
        }
        // IsXmlChar refuses zero, most controls and surrogates, so "&#0;" leaves the subset.
        if (!IsXmlChar(c))
            return false;
        length = EncodeUtf8(c, buffer);
        return true;
    }

    // Marks the read as refused by an event, as opposed to merely lying outside the subset.
    static bool Stop(SubsetRead& step)
    {
        step = SubsetRead::kStopped;
        return false;
    }

    // Advances through the document and is never moved past m_end.
    const char* m_p;
    const char* m_end;
    XmlEvents& m_events;
    std::vector<XmlAttribute>& m_attributes;
    std::vector<std::string_view>& m_open;
};

} // namespace

// Each call builds a fresh Scanner over the document, with the caller's vectors reused as scratch.
SubsetRead ReadXmlSubset(std::string_view document, XmlEvents& events, std::vector<XmlAttribute>& attributes,
                         std::vector<std::string_view>& open)
{
    return Scanner(document, events, attributes, open).Read();
}

} // namespace tallyro
