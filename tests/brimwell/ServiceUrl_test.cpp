/*
 * Tests the two URL helpers. EscapeUrl turns a UTF-16 service URL into percent-escaped UTF-8 text
 * and fails on unencodable input or an over-long result. SplitUrl accepts only plain http URLs and
 * splits them into a Host header value, a host to connect to, a port and a request target.
 */
#include "ServiceUrl.h"

#include <gtest/gtest.h>

using namespace tallyro;

TEST(ServiceUrl, Escaping)
{
    std::string out;
    // The space becomes %20, the non-ASCII character becomes its UTF-8 bytes each escaped, and < >
    // | " are escaped, while : / ? = pass through unchanged.
    ASSERT_TRUE(EscapeUrl(u"http://h/a b/\u4E2D?q=<x>|\"", out));
    EXPECT_EQ(out, "http://h/a%20b/%E4%B8%AD?q=%3Cx%3E%7C%22");
    ASSERT_TRUE(EscapeUrl(u"http://h/%41", out));
    EXPECT_EQ(out, "http://h/%41"); // existing escapes stay
    // An unpaired high surrogate has no UTF-8 form, so escaping fails instead of producing text.
    EXPECT_FALSE(EscapeUrl(u"http://h/\xD800", out));

    const std::u16string longest = u"http://h/" + std::u16string(kMaxEscapedUrlLength - 9, u'a');
    EXPECT_TRUE(EscapeUrl(longest, out));
    EXPECT_FALSE(EscapeUrl(longest + u"a", out));
    EXPECT_FALSE(EscapeUrl(u"http://h/" + std::u16string(700, u' '), out)); // 2100 after escaping
}

TEST(ServiceUrl, Splitting)
{
    struct Case
    {
        const char* url;
        bool ok;
        const char* hostHeader;
        const char* connectHost;
        int port;
        const char* target;
    };
    // Accepted rows show that the scheme is case-insensitive, the fragment is dropped, an empty
    // path becomes "/", and a bare query gets a "/" in front. IPv6 brackets stay in the Host
    // header but are stripped for connecting. Rejected rows cover non-http schemes, a missing
    // scheme or host, and an empty, zero, out-of-range or non-digit port. User info, a percent
    // sign in the host and an unclosed bracket are also rejected.
    const Case cases[] = {
        {"http://bank.example/CTK.asmx", true, "bank.example", "bank.example", 80, "/CTK.asmx"},
        {"HTTP://10.1.2.3:8080/a/CTK.asmx?wsdl#frag", true, "10.1.2.3", "10.1.2.3", 8080, "/a/CTK.asmx?wsdl"},
        {"http://host:65535", true, "host", "host", 65535, "/"},
        {"http://host?x=1", true, "host", "host", 80, "/?x=1"},
        {"http://[::1]:81/s", true, "[::1]", "::1", 81, "/s"},
        {"https://host/s", false, "", "", 0, ""},
        {"ftp://host/s", false, "", "", 0, ""},
        {"host/s", false, "", "", 0, ""},
        {"http:///s", false, "", "", 0, ""},
        {"http://host:/s", false, "", "", 0, ""},
        {"http://host:0/s", false, "", "", 0, ""},
        {"http://host:65536/s", false, "", "", 0, ""},
        {"http://host:8x/s", false, "", "", 0, ""},
        {"http://user:pw@host/s", false, "", "", 0, ""},
        {"http://ho%20st/s", false, "", "", 0, ""},
        {"http://[::1/s", false, "", "", 0, ""},
    };
    for (const Case& c : cases) {
        ServiceAddress a;
        // ASSERT stops at the first wrong accept or reject, and rows expected to fail skip the
        // field checks because their fields are not compared.
        ASSERT_EQ(SplitUrl(c.url, a), c.ok) << c.url;
        if (!c.ok)
            continue;
        EXPECT_EQ(a.hostHeader, c.hostHeader) << c.url;
        EXPECT_EQ(a.connectHost, c.connectHost) << c.url;
        EXPECT_EQ(a.port, c.port) << c.url;
        EXPECT_EQ(a.target, c.target) << c.url;
    }
}
