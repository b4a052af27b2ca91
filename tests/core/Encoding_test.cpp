#include "core/Encoding.h"

#include <gtest/gtest.h>

using namespace tallyro;

TEST(Encoding, Utf8RoundTrip)
{
    const std::string utf8 = "\xE8\x80\x83\xE8\xAF\x95 exam \xF0\x9F\x98\x80"; // 考试 exam 😀
    std::wstring wide = Utf8ToWide(utf8);
    EXPECT_EQ(wide, L"\u8003\u8bd5 exam \U0001F600");
    EXPECT_EQ(WideToUtf8(wide), utf8);
}

TEST(Encoding, GbkRoundTrip)
{
    const std::string gbk = "\xBF\xBC\xCA\xD4 A"; // 考试 A
    std::wstring wide = AnsiToWide(gbk);
    EXPECT_EQ(wide, L"\u8003\u8bd5 A");
    EXPECT_EQ(WideToAnsi(wide), gbk);
    EXPECT_EQ(AnsiToUtf8(gbk), "\xE8\x80\x83\xE8\xAF\x95 A");
    EXPECT_EQ(Utf8ToAnsi("\xE8\x80\x83\xE8\xAF\x95 A"), gbk);
}

TEST(Encoding, InvalidInputNeverFails)
{
    EXPECT_EQ(Utf8ToWide(""), L"");
    EXPECT_EQ(Utf8ToWide("ab\xFF" "cd"), L"");     // invalid UTF-8 gives the empty string
    EXPECT_EQ(Utf8ToWide("ab\xE8\x80"), L"");      // truncated sequence
    EXPECT_EQ(AnsiToWide("a\xFF" "b"), L"a?b");     // not GBK: replaced, decoding goes on
    EXPECT_EQ(AnsiToWide("a\xBF"), L"a?");          // truncated double byte
    EXPECT_EQ(WideToAnsi(L"a\u0E01\u8003"), "a?\xBF\xBC"); // GBK lacks Thai
}
