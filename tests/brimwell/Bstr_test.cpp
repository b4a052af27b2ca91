/*
 * Checks the BSTR functions of Brimwell.h. A 4-byte byte count sits just before the returned
 * pointer, followed by UTF-16 text and a zero unit. The length comes from that count, so embedded
 * zeros count toward it. Null input and an oversize length are covered too.
 */
#include "Brimwell.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(Bstr, LayoutLengthAndTerminator)
{
    // Three UTF-16 units, so the prefix must hold 6 bytes.
    BSTR s = SysAllocString(u"\u4E2Dab");
    ASSERT_NE(s, nullptr);
    std::uint32_t bytes = 0;
    // memcpy reads the prefix without an unaligned access.
    std::memcpy(&bytes, reinterpret_cast<char*>(s) - 4, 4);
    EXPECT_EQ(bytes, 6u);
    EXPECT_EQ(SysStringLen(s), 3u);
    EXPECT_EQ(s[3], u'\0');
    EXPECT_EQ(std::u16string(s, 3), u"\u4E2Dab");
    SysFreeString(s);
}

TEST(Bstr, EmbeddedZeroUninitialisedAndNull)
{
    BSTR s = SysAllocStringLen(u"a\0b", 3);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(SysStringLen(s), 3u);
    EXPECT_EQ(std::u16string(s, 3), std::u16string(u"a\0b", 3));
    SysFreeString(s);

    // A null source with a length gives a 4-unit string whose content is not checked; only its
    // terminator is.
    BSTR blank = SysAllocStringLen(nullptr, 4);
    ASSERT_NE(blank, nullptr);
    EXPECT_EQ(SysStringLen(blank), 4u);
    EXPECT_EQ(blank[4], u'\0');
    SysFreeString(blank);

    BSTR empty = SysAllocString(u"");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(SysStringLen(empty), 0u);
    SysFreeString(empty);

    EXPECT_EQ(SysAllocString(nullptr), nullptr);
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    SysFreeString(nullptr);
    // 0xFFFFFFFF units at 2 bytes each do not fit the 32-bit prefix, so the call returns null.
    EXPECT_EQ(SysAllocStringLen(u"x", 0xFFFFFFFFu), nullptr); // byte length would not fit
}
