#include "toolkit/RtfReader.h"

#include <gtest/gtest.h>

using tallyro::ParseRtf;
using tallyro::RtfText;

TEST(RtfReader, TextOfDocuments)
{
    struct Case
    {
        const char* rtf;
        const wchar_t* text;
    };
    const Case cases[] = {
        // GBK bytes under \ansicpg936: "考生须知"
        {"{\\rtf1\\ansi\\ansicpg936 \\'bf\\'bc\\'c9\\'fa\\'d0\\'eb\\'d6\\'aa}", L"考生须知"},
        // \uN followed by its one-byte fallback, then \uc2 with a two-byte GBK fallback
        {"{\\rtf1\\ansicpg936 \\u32771?\\uc2\\u29983\\'c9\\'fa!}", L"考生!"},
        // negative \uN and a surrogate pair
        {"{\\rtf1 \\u-3971?\\u-10179?\\u-8704?}", L"\uF07D\U0001F600"},
        // paragraphs, line, tab, escaped characters and special words
        {"{\\rtf1 a\\par b\\line c\\tab d \\{\\}\\\\\\emdash\\ldblquote x\\rdblquote\\par}",
         L"a\nb\u2028c\td {}\\\u2014\u201Cx\u201D"},
        // font table, colour table, ignorable destination and unknown words are skipped
        {"{\\rtf1{\\fonttbl{\\f0 SimSun;}}{\\colortbl;\\red0;}{\\*\\generator Writer;}\\foo12 \\bar hi}",
         L"hi"},
        // \bin data is not text, even when its count runs past the end
        {"{\\rtf1 a\\bin3 xyzb}", L"ab"},
        {"{\\rtf1 a\\bin99999 xyz", L"a"},
        // fields show their result, not their instruction
        {"{\\rtf1 {\\field{\\*\\fldinst HYPERLINK x}{\\fldrslt link}}}", L"link"},
        // a code page other than 936 reads bytes as Latin-1
        {"{\\rtf1\\ansi\\ansicpg1252 caf\\'e9}", L"caf\u00e9"},
        {"", L""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParseRtf(c.rtf).PlainText(), c.text) << c.rtf;
    }
}

TEST(RtfReader, CharacterFormatsMakeRuns)
{
    const RtfText text =
        ParseRtf("{\\rtf1 plain \\b bold\\b0  {\\i italic} \\ul under\\ulnone \\fs36 big\\plain  end}");
    ASSERT_EQ(text.paragraphs.size(), 1u);
    const auto& runs = text.paragraphs[0].runs;
    ASSERT_EQ(runs.size(), 8u);
    EXPECT_EQ(runs[0].text, L"plain ");
    EXPECT_TRUE(runs[1].bold);
    EXPECT_EQ(runs[1].text, L"bold");
    EXPECT_TRUE(runs[3].italic);
    EXPECT_FALSE(runs[4].italic); // the group restored the state
    EXPECT_TRUE(runs[5].underline);
    EXPECT_EQ(runs[5].text, L"under");
    EXPECT_EQ(runs[6].text, L"big");
    EXPECT_EQ(runs[6].halfPoints, 36);
    EXPECT_EQ(runs[7].text, L" end"); // \plain: back to the defaults
    EXPECT_EQ(runs[7].halfPoints, 24);
    EXPECT_FALSE(runs[7].underline);
    EXPECT_TRUE(text.complete);
}

TEST(RtfReader, MalformedInputKeepsWhatWasRead)
{
    struct Case
    {
        std::string rtf;
        const wchar_t* text;
        bool complete;
    };
    const Case cases[] = {
        {"{\\rtf1\\ansicpg936 \\'bf\\'bc\\'c9", L"考?", false}, // truncated inside a GBK pair
        {"{\\rtf1 abc\\'zz def", L"abczz def", false},          // bad hex escape dropped
        {"{\\rtf1 abc\\", L"abc", false},                       // cut after a backslash
        {"not rtf at all", L"not rtf at all", false},
        {"{\\rtf1 a}}}b", L"ab", true}, // stray closing braces
        {"{\\rtf1 \\fs99999999999999999999 x\\u99999999999999 y}", L"x\uFFFF", true},
        {std::string(100000, '{') + "deep" + std::string(100000, '}'), L"deep", false},
    };
    for (const Case& c : cases) {
        const RtfText text = ParseRtf(c.rtf);
        EXPECT_EQ(text.PlainText(), c.text) << c.rtf.substr(0, 40);
        EXPECT_EQ(text.complete, c.complete) << c.rtf.substr(0, 40);
    }
}
