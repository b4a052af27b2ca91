// The interface object against a local HTTP server that records the exact request bytes.
#include "DADBWebService.h"
#include "ServiceConfig.h"
#include "SoapTestServer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

using namespace tallyro::test;
using Clock = std::chrono::steady_clock;

namespace {
// Every expected request body starts with this opening tag and its four namespace declarations.
// Document and the exact-bytes test both build on it, so a change to the prefix the service writes
// must be made here too.
const std::string kEnvelope =
    "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\" "
    "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
    "xmlns:soapenc=\"http://schemas.xmlsoap.org/soap/encoding/\">";

// Widens each byte to one char16_t unit. This is right only for ASCII input, which is all it gets
// here: port numbers and loopback URLs.
std::u16string U(const std::string& ascii)
{
    return std::u16string(ascii.begin(), ascii.end());
}

std::string Document(const std::string& operation, const std::string& children)
{
    return kEnvelope + "<soap:Body><" + operation + " xmlns=\"http://brimwell.org/ctk/\">" + children + "</" +
           operation + "></soap:Body></soap:Envelope>";
}

// A bound, listening socket that never accepts: connects succeed, nothing is ever answered.
struct Backlog
{
    // Binds to loopback with port zero, so the kernel picks a free port. The queue argument goes
    // to listen() as the accept backlog. Nothing ever calls accept, so queued connections wait
    // until the destructor closes the socket.
    explicit Backlog(int queue)
    {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(fd, queue);
        // The kernel-chosen port is only known after bind, so getsockname reads it back into the
        // same address structure.
        socklen_t len = sizeof addr;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
        port = ntohs(addr.sin_port);
    }
    // Connects until the accept queue is full, so that the next connect never completes.
    void Fill()
    {
        // The cap of 16 keeps the loop finite if the queue never appears full within the poll
        // wait.
        for (int i = 0; i < 16; ++i) {
            // Non-blocking, so a connect that cannot complete returns at once instead of stalling
            // the test thread.
            const int c = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            // Every filler stays open until destruction, including the one that hangs, so the
            // queue stays full for the whole test.
            fillers.push_back(c);
            sockaddr_in addr{};
            addr.sin_family = AF_INET;
            addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            addr.sin_port = htons(port);
            // An immediate success means the kernel queued the connection, so there is room for
            // more; go on to the next socket.
            if (::connect(c, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0)
                continue;
            // Waits up to 200 ms for the pending connect to become writable. A result of zero
            // means it is still stuck, so the queue is full and a later connect by the service to
            // this port will hang as well.
            pollfd p{c, POLLOUT, 0};
            if (::poll(&p, 1, 200) == 0)
                return; // this one hangs: the queue is full
        }
    }
    // Closes the fillers first, then the listening socket.
    ~Backlog()
    {
        for (const int c : fillers)
            ::close(c);
        ::close(fd);
    }
    // The listening socket, never accepted on.
    int fd;
    // Host byte order, ready for building URLs with std::to_string.
    std::uint16_t port;
    // Client sockets opened by Fill and kept until destruction.
    std::vector<int> fillers;
};

// Starts out pointing at a static marker, so a test can tell whether a call wrote its out
// parameter at all. The destructor frees only what the service handed back.
struct BstrHolder
{
    ~BstrHolder()
    {
        // Null stands for a nil result. The marker is static storage that SysAllocString never
        // produced, so neither of them may reach SysFreeString.
        if (value != nullptr && value != Sentinel())
            SysFreeString(value);
    }
    static BSTR Sentinel()
    {
        // The storage is static, so every call returns the same address; tests compare the
        // pointer, not the text.
        static char16_t marker[] = u"sentinel";
        return marker;
    }
    BSTR value = Sentinel();
};

// Gives each test a fresh SoapTestServer and a fresh service. SetUp points the service at that
// server before the test body runs.
class WebService : public ::testing::Test
{
protected:
    void SetUp() override { service.SetServiceUrl(U(server.Url())); }

    // The probe call most tests use. kmdm defaults to "01", since only the transport matters in
    // most cases.
    HRESULT Chapter(BstrHolder& out, const std::u16string& kmdm = u"01")
    {
        return service.GetChapterList(&out.value, kmdm);
    }

    // Returns the body of the most recently recorded request, or an empty string when the server
    // recorded none.
    std::string LastBody()
    {
        const auto requests = server.Requests();
        return requests.empty() ? std::string() : BodyOf(requests.back().bytes);
    }

    // Members are destroyed in reverse order of declaration, so the service is torn down before
    // the server it talks to.
    SoapTestServer server;
    CDADBWebService service;
};
} // namespace

// Text arguments go out as ASCII: '<' becomes &lt;, '&' becomes &amp;, and each non-ASCII
// character becomes a hex character reference. The headers must appear in exactly this order and
// spelling.
TEST_F(WebService, ExactRequestBytesWithMarkupAndChinese)
{
    // One queued reply answers one request.
    server.PushBytes(HttpReply(200, SoapResultBody("GetChapterList", "ok")));
    BstrHolder out;
    ASSERT_EQ(Chapter(out, u"a<b & \u4E2D\u6587"), 0);

    const std::string body =
        kEnvelope + "<soap:Body><GetChapterList xmlns=\"http://brimwell.org/ctk/\">"
                    "<kmdm>a&lt;b &amp; &#x4E2D;&#x6587;</kmdm></GetChapterList></soap:Body></soap:Envelope>";
    // Because the body is pure ASCII, body.size() is both its character count and the
    // Content-Length in bytes. The Host line carries no port, although the test server listens on
    // an ephemeral one.
    const std::string expected = "POST /CTK.asmx HTTP/1.1\r\n"
                                 "Content-Length: " +
                                 std::to_string(body.size()) +
                                 "\r\n"
                                 "Content-Type: text/xml; charset=utf-8\r\n"
                                 "SOAPAction: \"http://brimwell.org/ctk/GetChapterList\"\r\n"
                                 "Accept: text/xml\r\n"
                                 "Host: 127.0.0.1\r\n"
                                 "User-Agent: Microsoft-ATL-Native/10.00\r\n"
                                 "\r\n" +
                                 body;
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].bytes, expected);
    // Checks byte by byte rather than relying on the full comparison above, so a non-ASCII leak is
    // reported on its own.
    for (const char c : requests[0].bytes)
        EXPECT_LT(static_cast<unsigned char>(c), 0x80); // the whole request is ASCII
    ASSERT_NE(out.value, nullptr);
    EXPECT_EQ(std::u16string(out.value, SysStringLen(out.value)), u"ok");
}

TEST_F(WebService, StatusesAndClientErrors)
{
    const std::string ok = HttpReply(200, SoapResultBody("GetChapterList", "done"));
    // A two-chunk body with a mixed-case Transfer-Encoding value. The first chunk is 16 bytes (hex
    // "10"). The second chunk's size line is the hex length of the rest. The zero-size chunk ends
    // the body.
    const std::string chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: Chunked\r\n\r\n"
                                "10\r\n" +
                                SoapResultBody("GetChapterList", "chunked").substr(0, 16) + "\r\n" + [] {
                                    const std::string rest =
                                        SoapResultBody("GetChapterList", "chunked").substr(16);
                                    char size[16];
                                    // %zx writes the size_t length in lowercase hex, as chunk-size
                                    // lines require. For example, a 300-byte rest gives "12c".
                                    std::snprintf(size, sizeof size, "%zx", rest.size());
                                    return std::string(size) + "\r\n" + rest + "\r\n0\r\n\r\n";
                                }();
    // A result element marked xsi:nil: the call succeeds but must hand back a null BSTR, not an
    // empty string.
    const std::string nilBody =
        "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\" "
        "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"><soap:Body>"
        "<GetChapterListResponse xmlns=\"http://brimwell.org/ctk/\"><GetChapterListResult xsi:nil=\"true\"/>"
        "</GetChapterListResponse></soap:Body></soap:Envelope>";
    // Each case lists its replies in the order the call's requests consume them; a redirect case
    // needs two.
    struct Case
    {
        const char* name;
        std::vector<std::string> replies;
        HRESULT status;
        // The client error code the service reports. In this table: 5 covers unusable statuses, a
        // missing Location and an unreadable status line; 6 covers other 2xx and 3xx statuses; 7 a
        // readable SOAP fault; 8 a 500 whose fault cannot be read; 9 an empty or missing 200/202
        // body; 10 a body that is not this operation's response.
        int clientError;
        int httpStatus;
        const char16_t* result; // expected text; null for a null result
    };
    // "500 unreadable fault" differs from "500 with fault" only by a fault code without the soap:
    // prefix, which the table expects as code 8 instead of 7. "malformed status line" expects HTTP
    // status -1 because no status number was parsed.
    const Case cases[] = {
        {"200", {ok}, 0, 0, 200, u"done"},
        {"entities in result",
         {HttpReply(200, SoapResultBody("GetChapterList", "&lt;&amp;&#x4E2D;&#x1F600;"))},
         0,
         0,
         200,
         u"<&\u4E2D\U0001F600"},
        {"nil result", {HttpReply(200, nilBody)}, 0, 0, 200, nullptr},
        {"100 then 200", {"HTTP/1.1 100 Continue\r\n\r\n" + ok}, 0, 0, 200, u"done"},
        {"chunked", {chunked}, 0, 0, 200, u"chunked"},
        {"302 to a path", {HttpReply(302, "", "Location: /moved.asmx\r\n"), ok}, 0, 0, 200, u"done"},
        {"303 to an address",
         {HttpReply(303, "", "Location: " + server.Url("/b") + "\r\n"), ok},
         0,
         0,
         200,
         u"done"},
        {"500 with fault",
         {HttpReply(500, SoapFaultBody("soap:Server", "broken"))},
         brimwell::kFail,
         7,
         500,
         u""},
        {"500 unreadable fault",
         {HttpReply(500, SoapFaultBody("Server", "broken"))},
         brimwell::kFail,
         8,
         500,
         u""},
        {"500 without body", {HttpReply(500, "")}, brimwell::kFail, 8, 500, u""},
        {"404", {HttpReply(404, "gone")}, brimwell::kFail, 5, 404, u""},
        {"401",
         {HttpReply(401, "", "WWW-Authenticate: Basic realm=\"x\"\r\n")},
         brimwell::kFail,
         5,
         401,
         u""},
        {"301 without Location", {HttpReply(301, "")}, brimwell::kFail, 5, 301, u""},
        {"201", {HttpReply(201, SoapResultBody("GetChapterList", "x"))}, brimwell::kFail, 6, 201, u""},
        {"304", {"HTTP/1.1 304 Not Modified\r\n\r\n"}, brimwell::kFail, 6, 304, u""},
        {"202", {HttpReply(202, "")}, brimwell::kFail, 9, 202, u""},
        {"200 without body", {HttpReply(200, "")}, brimwell::kFail, 9, 200, u""},
        {"200 not xml", {HttpReply(200, "<html>busy</html>")}, brimwell::kFail, 10, 200, u""},
        {"200 other operation",
         {HttpReply(200, SoapResultBody("Login", "x"))},
         brimwell::kFail,
         10,
         200,
         u""},
        {"malformed status line", {"HTTP/1.1 abc\r\n\r\n"}, brimwell::kFail, 5, -1, u""},
    };
    // All cases share one server and one service, so the client error, the HTTP status and the out
    // value must reflect only the latest call. Each case queues its replies just before its call.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& reply : c.replies)
            server.PushBytes(reply);
        BstrHolder out;
        EXPECT_EQ(Chapter(out), c.status);
        EXPECT_EQ(service.GetClientError(), c.clientError);
        EXPECT_EQ(service.GetHttpStatus(), c.httpStatus);
        // Success with a null expected result means nil; otherwise the returned text is compared
        // by length via SysStringLen, not by a terminator.
        if (c.status != 0) {
            EXPECT_EQ(out.value, BstrHolder::Sentinel()); // untouched on failure
        } else if (c.result == nullptr) {
            EXPECT_EQ(out.value, nullptr);
        } else {
            ASSERT_NE(out.value, nullptr);
            EXPECT_EQ(std::u16string(out.value, SysStringLen(out.value)), c.result);
        }
    }
}

TEST_F(WebService, RedirectResendsTheRequestToTheNamedPath)
{
    server.PushBytes(HttpReply(302, "", "Location: /moved.asmx?x=1\r\n"));
    server.PushBytes(HttpReply(200, SoapResultBody("GetChapterList", "ok")));
    BstrHolder out;
    ASSERT_EQ(Chapter(out), 0);
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    // The first 35 bytes cover the request line and the start of the next header. This shows the
    // method stays POST and the query string is kept verbatim.
    EXPECT_EQ(requests[1].bytes.substr(0, 35), "POST /moved.asmx?x=1 HTTP/1.1\r\nCont");
    // After the redirect the body is resent unchanged.
    EXPECT_EQ(BodyOf(requests[0].bytes), BodyOf(requests[1].bytes));

    // Queues kMaxRedirects + 1 redirects, one more than the call follows. The call gives up with
    // client error 5 and keeps 302 as the last status seen.
    for (int i = 0; i <= tallyro::kMaxRedirects; ++i)
        server.PushBytes(HttpReply(302, "", "Location: /again\r\n"));
    EXPECT_EQ(Chapter(out), brimwell::kFail);
    EXPECT_EQ(service.GetClientError(), 5);
    EXPECT_EQ(service.GetHttpStatus(), 302);
}

TEST_F(WebService, RedirectToAnotherPortSendsHostWithoutPort)
{
    // A second server on its own ephemeral port, so the redirect crosses to a different host:port.
    SoapTestServer other;
    other.PushBytes(HttpReply(200, SoapResultBody("GetChapterList", "there")));
    server.PushBytes(HttpReply(301, "", "Location: " + other.Url("/x/CTK.asmx") + "\r\n"));
    BstrHolder out;
    ASSERT_EQ(Chapter(out), 0);
    ASSERT_EQ(other.Requests().size(), 1u);
    const std::string request = other.Requests()[0].bytes;
    EXPECT_EQ(request.substr(0, 30), "POST /x/CTK.asmx HTTP/1.1\r\nCon");
    // Even after a cross-port redirect, the Host header names only the host.
    EXPECT_NE(request.find("\r\nHost: 127.0.0.1\r\n"), std::string::npos);

    // The next call goes to the configured address again.
    server.PushBytes(HttpReply(200, SoapResultBody("GetChapterList", "home")));
    BstrHolder again;
    ASSERT_EQ(Chapter(again), 0);
    // The configured server now holds two requests, the one that got the 301 and this one, so a
    // redirect does not replace the stored address.
    EXPECT_EQ(server.Requests().size(), 2u);
}

TEST_F(WebService, BodyDelimitedByClosingTheConnection)
{
    // An HTTP/1.0 reply with no Content-Length. Passing true has the server close after writing,
    // which is the only thing that marks the end of the body here.
    server.PushBytes(
        "HTTP/1.0 200 OK\r\nContent-Type: text/xml\r\n\r\n" + SoapResultBody("GetChapterList", "old"), true);
    server.PushBytes(HttpReply(200, SoapResultBody("GetChapterList", "new")));
    BstrHolder first, second;
    ASSERT_EQ(Chapter(first), 0);
    EXPECT_EQ(std::u16string(first.value, SysStringLen(first.value)), u"old");
    ASSERT_EQ(Chapter(second), 0);
    // A body delimited by closing cannot leave a reusable connection, so the second call must come
    // in on connection 2.
    EXPECT_EQ(server.Requests().back().connection, 2);
}

TEST_F(WebService, FaultIsKeptByTheProxy)
{
    server.PushBytes(HttpReply(500, SoapFaultBody("soap:Client", "kmdm missing")));
    BstrHolder out;
    EXPECT_EQ(Chapter(out), brimwell::kFail);
    // The fault's code and string stay readable on the proxy after the failed call returns.
    EXPECT_EQ(service.Proxy().GetFault().category, tallyro::FaultCategory::kClient);
    EXPECT_EQ(service.Proxy().GetFault().string, "kmdm missing");

    // The next call starts with an empty fault.
    server.PushBytes(HttpReply(200, SoapResultBody("GetChapterList", "ok")));
    EXPECT_EQ(Chapter(out), 0);
    // A successful call clears the previous fault; it does not carry it over.
    EXPECT_TRUE(service.Proxy().GetFault().string.empty());
}

TEST_F(WebService, ConnectionIsKeptClosedOnRequestAndOnFailure)
{
    const std::string ok = HttpReply(200, SoapResultBody("GetChapterList", "ok"));
    server.PushBytes(ok);
    server.PushBytes(ok);
    // This third reply carries Connection: Close, so the next request must open a new connection.
    server.PushBytes(HttpReply(200, SoapResultBody("GetChapterList", "ok"), "Connection: Close\r\n"));
    server.PushBytes(ok);
    server.PushBytes(HttpReply(404, ""));
    server.PushBytes(ok);
    for (int i = 0; i < 6; ++i) {
        BstrHolder out;
        // The return values are ignored; only the connection numbering is checked.
        Chapter(out);
    }
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 6u);
    // Requests 0 to 2 share connection 1, and the third reply's Close retires it. Requests 3 and 4
    // use connection 2, and the 404 failure retires that one too. Request 5 therefore opens
    // connection 3.
    const int expected[] = {1, 1, 1, 2, 2, 3};
    for (std::size_t i = 0; i < requests.size(); ++i)
        EXPECT_EQ(requests[i].connection, expected[i]) << "request " << i;
}

TEST_F(WebService, ServerClosingAnIdleConnectionCostsNoCall)
{
    // The server closes after answering without saying so; the next call must not fail for it,
    // whether it comes at once or after an idle spell: the connection is checked before writing.
    const std::chrono::milliseconds idle[] = {std::chrono::milliseconds(0), std::chrono::milliseconds(150)};
    // Carries the last connection number from one pause to the next, since the server keeps
    // counting across iterations.
    int connection = 0;
    for (const auto pause : idle) {
        server.PushBytes(HttpReply(200, SoapResultBody("GetChapterList", "one")), true);
        server.PushBytes(HttpReply(200, SoapResultBody("GetChapterList", "two")), true);
        BstrHolder first;
        ASSERT_EQ(Chapter(first), 0);
        // Waits until the server side has really closed. The second call then meets a connection
        // that is already dead rather than one being closed at that moment.
        ASSERT_TRUE(server.WaitForAllClosed(std::chrono::seconds(5)));
        std::this_thread::sleep_for(pause);
        BstrHolder second;
        ASSERT_EQ(Chapter(second), 0) << service.GetClientError() << " after " << pause.count() << " ms";
        EXPECT_EQ(std::u16string(second.value, SysStringLen(second.value)), u"two");
        // The first call in this iteration used connection + 1, so the second must have
        // reconnected on connection + 2.
        EXPECT_EQ(server.Requests().back().connection, connection + 2);
        ASSERT_TRUE(server.WaitForAllClosed(std::chrono::seconds(5)));
        connection = server.Requests().back().connection;
    }
}

TEST_F(WebService, ArgumentMappings)
{
    // Every field gets a distinct value, including the reserved ones. The expected bodies then
    // show which fields each operation sends and in what order; the reserved fields appear in none
    // of them.
    BankQuestionRecord r;
    r.reserved0 = u"R0";
    r.kmdm = u"KM";
    r.reserved2 = u"R2";
    r.question = u"Q";
    r.questionNum = u"QN";
    r.cognitiveLevel = u"CL";
    r.hardLevel = u"HL";
    r.keyPoints = u"KP";
    r.reserved8 = u"R8";
    r.createPerson = u"CP";
    r.reserved10 = u"R10";
    r.item1 = u"I1";
    r.item2 = u"I2";
    r.item3 = u"I3";
    r.item4 = u"I4";
    r.item5 = u"I5";
    r.item6 = u"I6";
    // A negative count, to show it is sent as signed decimal.
    r.answerNum = -7;
    const std::string common = "<questionNum>QN</questionNum><kmdm>KM</kmdm><question>Q</question>";
    const std::string tail =
        "<hardLevel>HL</hardLevel><cognitiveLevel>CL</cognitiveLevel><keyPoints>KP</keyPoints>"
        "<createPerson>CP</createPerson>";
    struct Case
    {
        const char* operation;
        std::function<HRESULT(BSTR*)> call;
        std::string children;
    };
    // Calls go through the IBrimwellDll interface, so each case exercises the dispatch a caller of
    // the interface would use.
    IBrimwellDll& s = service;
    // Element order follows the operation, not the argument or field order. For example, GetZjInfo
    // takes TIME, TYPE, NAME but sends zjname, zjtype, zjtime; InsAndUpdTkoperation sends I3
    // between I1 and I2. GetTksByTypeAlt posts the GetTksByType operation, and quote characters in
    // a password are sent unescaped.
    const Case cases[] = {
        {"GetChapterList", [&](BSTR* o) { return s.GetChapterList(o, u"k"); }, "<kmdm>k</kmdm>"},
        {"GetKeypointList", [&](BSTR* o) { return s.GetKeypointList(o, u"k"); }, "<kmdm>k</kmdm>"},
        {"GetTKDMByType", [&](BSTR* o) { return s.GetTKDMByType(o, u"d"); }, "<dmtype>d</dmtype>"},
        {"InsAndUpdTksinglechoice", [&](BSTR* o) { return s.InsAndUpdTksinglechoice(o, u"T", &r); },
         "<type>T</type>" + common +
             "<optionA>I1</optionA><optionB>I2</optionB><optionC>I3</optionC><optionD>I4</optionD>"
             "<answer>I5</answer>" +
             tail},
        {"InsAndUpdTkjudgment", [&](BSTR* o) { return s.InsAndUpdTkjudgment(o, u"T", &r); },
         "<type>T</type>" + common + "<answer>I1</answer>" + tail},
        {"InsAndUpdTkfillin", [&](BSTR* o) { return s.InsAndUpdTkfillin(o, u"T", &r); },
         "<type>T</type>" + common +
             "<answer1>I1</answer1><answer2>I2</answer2><answer3>I3</answer3><answer4>I4</answer4>"
             "<answer5>I5</answer5><answer6>I6</answer6>" +
             tail + "<answerNum>-7</answerNum>"},
        {"InsAndUpdTkoperation", [&](BSTR* o) { return s.InsAndUpdTkoperation(o, u"T", &r); },
         "<type>T</type>" + common +
             "<file_Question>I1</file_Question><questionFileName>I3</questionFileName>"
             "<file_Answer>I2</file_Answer><answerFileName>I4</answerFileName>" +
             tail + "<fileType>I5</fileType>"},
        {"GetTksByType", [&](BSTR* o) { return s.GetTksByType(o, u"{}"); }, "<jsonstr>{}</jsonstr>"},
        {"GetTksByType", [&](BSTR* o) { return s.GetTksByTypeAlt(o, u"{}"); }, "<jsonstr>{}</jsonstr>"},
        {"DelTk", [&](BSTR* o) { return s.DelTk(o, u"1", u"Q9"); },
         "<type>1</type><questionnum>Q9</questionnum>"},
        {"BatchDelTk", [&](BSTR* o) { return s.BatchDelTk(o, u"[]"); }, "<jsonstr>[]</jsonstr>"},
        {"Login", [&](BSTR* o) { return s.Login(o, u"adm", u"p'w\"", 3); },
         "<loginname>adm</loginname><pwd>p'w\"</pwd><usertype>3</usertype>"},
        {"Login", [&](BSTR* o) { return s.Login(o, u"", u"", -2); },
         "<loginname></loginname><pwd></pwd><usertype>-2</usertype>"},
        {"GetTkNumInfo", [&](BSTR* o) { return s.GetTkNumInfo(o); }, ""},
        {"CombinePaper", [&](BSTR* o) { return s.CombinePaper(o, u"j"); }, "<json>j</json>"},
        {"ManualCbinePaper", [&](BSTR* o) { return s.ManualCbinePaper(o, u"j"); }, "<json>j</json>"},
        {"GetZjInfo", [&](BSTR* o) { return s.GetZjInfo(o, 2, 50, u"TIME", u"TYPE", u"NAME", u"USER"); },
         "<pageindex>2</pageindex><pagesize>50</pagesize><zjname>NAME</zjname><zjtype>TYPE</zjtype>"
         "<zjtime>TIME</zjtime><createuser>USER</createuser>"},
        {"GetTestInfo", [&](BSTR* o) { return s.GetTestInfo(o, u"z"); }, "<zjid>z</zjid>"},
        {"GetExTestDetailInfo", [&](BSTR* o) { return s.GetExTestDetailInfo(o, u"t"); },
         "<testnum>t</testnum>"},
        {"DelZjInfoByZjid", [&](BSTR* o) { return s.DelZjInfoByZjid(o, u"z"); }, "<zjid>z</zjid>"},
        {"DelTestInfoByTestNum", [&](BSTR* o) { return s.DelTestInfoByTestNum(o, u"t"); },
         "<testnum>t</testnum>"},
        {"GetCbProgress", [&](BSTR* o) { return s.GetCbProgress(o, u"z"); }, "<zjid>z</zjid>"},
        {"AddKdAnserPkInfo", [&](BSTR* o) { return s.AddKdAnserPkInfo(o, u"kd", u"f.zip"); },
         "<kddm>kd</kddm><filename>f.zip</filename>"},
        {"UptKdDownLoadFlags", [&](BSTR* o) { return s.UptKdDownLoadFlags(o, u"kd"); }, "<kddm>kd</kddm>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.operation);
        // The reply names the operation just called, so the response matches and the call can
        // succeed.
        server.PushBytes(HttpReply(200, SoapResultBody(c.operation, "r")));
        BstrHolder out;
        ASSERT_EQ(c.call(&out.value), 0) << service.GetClientError();
        EXPECT_EQ(LastBody(), Document(c.operation, c.children));
        // The whole recorded request, searched for the SOAPAction header naming this case's
        // operation.
        const std::string head = server.Requests().back().bytes;
        EXPECT_NE(head.find(std::string("SOAPAction: \"http://brimwell.org/ctk/") + c.operation + "\"\r\n"),
                  std::string::npos);
        ASSERT_NE(out.value, nullptr);
        EXPECT_EQ(std::u16string(out.value, SysStringLen(out.value)), u"r");
    }
}

TEST_F(WebService, ReservedCallMakesNoRequest)
{
    BstrHolder out;
    // Returns success without touching the out parameter or sending anything, so the marker
    // survives and the server log stays empty.
    EXPECT_EQ(service.ReservedCall(&out.value, u"a", u"b"), 0);
    EXPECT_EQ(out.value, BstrHolder::Sentinel());
    EXPECT_TRUE(server.Requests().empty());
}

TEST_F(WebService, MissingOutParameterOrRecordIsRefusedWithoutARequest)
{
    // A null out parameter is refused with kPointer and client error 2 before any request is
    // built.
    EXPECT_EQ(service.GetChapterList(nullptr, u"01"), brimwell::kPointer);
    EXPECT_EQ(service.GetClientError(), 2);
    BstrHolder out;
    // A null record is refused the same way, and the non-null out parameter is left alone.
    EXPECT_EQ(service.InsAndUpdTkfillin(&out.value, u"1", nullptr), brimwell::kPointer);
    EXPECT_EQ(service.GetClientError(), 2);
    EXPECT_EQ(out.value, BstrHolder::Sentinel());
    EXPECT_TRUE(server.Requests().empty());
}

TEST(WebServiceAddress, FlagTimeOutAndDefaultAddress)
{
    CDADBWebService service;
    // A fresh service reports no URL set, HTTP status -1, client error 0 and a 10000 ms time-out,
    // yet already carries the address parsed from kDefaultServiceUrl.
    EXPECT_FALSE(service.IsUrlSet());
    EXPECT_EQ(service.GetHttpStatus(), -1);
    EXPECT_EQ(service.GetClientError(), 0);
    EXPECT_EQ(service.Proxy().GetTimeout(), 10000);
    tallyro::ServiceAddress def;
    ASSERT_TRUE(tallyro::SplitUrl(tallyro::kDefaultServiceUrl, def));
    EXPECT_EQ(service.Proxy().GetAddress().connectHost, def.connectHost);
    EXPECT_EQ(service.Proxy().GetAddress().port, def.port);
    EXPECT_EQ(service.Proxy().GetAddress().target, "/CTK.asmx");

    struct Case
    {
        const char16_t* url;
        bool set;
    };
    // Each case uses a fresh service. A space in the path is escaped and accepted. https, a port
    // above 65535 and a non-ASCII host are all refused.
    const Case cases[] = {
        {u"http://127.0.0.1:1/CTK.asmx", true},
        {u"", false},
        {u"http://bank.example/svc dir/CTK.asmx", true}, // escaped, then accepted
        {u"not an address", false},
        {u"https://bank.example/CTK.asmx", false},
        {u"http://bank.example:99999/CTK.asmx", false},
        {u"http://\u4E2D.example/CTK.asmx", false},
    };
    for (const Case& c : cases) {
        CDADBWebService fresh;
        fresh.SetServiceUrl(c.url);
        EXPECT_EQ(fresh.IsUrlSet(), c.set);
        // Only an accepted URL raises the time-out from 10000 to 16000 ms.
        EXPECT_EQ(fresh.Proxy().GetTimeout(), c.set ? 16000 : 10000);
    }

    service.SetServiceUrl(u"http://bank.example/svc dir/CTK.asmx");
    // The space in the path is sent as %20.
    EXPECT_EQ(service.Proxy().GetAddress().target, "/svc%20dir/CTK.asmx");
    EXPECT_EQ(service.Proxy().GetTimeout(), 16000);
}

TEST(WebServiceAddress, RejectedAddressLeavesNoUsableAddress)
{
    SoapTestServer server;
    CDADBWebService service;
    // First sets a valid address naming this server.
    service.SetServiceUrl(std::u16string(u"http://127.0.0.1:") + U(std::to_string(server.Port())) +
                          u"/CTK.asmx");
    // The empty host is rejected, and the earlier valid address is dropped as well: the call fails
    // with client error 5 and status -1 without reaching the server.
    service.SetServiceUrl(u"http://:5/CTK.asmx");
    EXPECT_FALSE(service.IsUrlSet());
    BstrHolder out;
    EXPECT_EQ(service.GetChapterList(&out.value, u"1"), brimwell::kFail);
    EXPECT_EQ(service.GetClientError(), 5);
    EXPECT_EQ(service.GetHttpStatus(), -1);
    EXPECT_TRUE(server.Requests().empty());
}

TEST(WebServiceTimeOut, UnreachableAndSilentPeersFailWithinTheTimeOut)
{
    SoapTestServer silent;
    CannedReply never;
    never.kind = CannedReply::Kind::kSilent;
    silent.Push(never);
    // Backlog 4: a connect completes into the queue, but nobody ever accepts or answers.
    Backlog backlog(4);
    // Backlog 0, filled up, so a new connect never completes at all.
    Backlog full(0);
    full.Fill();

    struct Case
    {
        const char* name;
        std::string url;
    };
    // Four ways a peer can fail to answer: refused, queued but never accepted, stuck in connect,
    // and accepted but silent.
    const Case cases[] = {
        {"nobody listening", "http://127.0.0.1:" + std::to_string(UnusedLoopbackPort()) + "/CTK.asmx"},
        {"never accepted", "http://127.0.0.1:" + std::to_string(backlog.port) + "/CTK.asmx"},
        {"connect never completes", "http://127.0.0.1:" + std::to_string(full.port) + "/CTK.asmx"},
        {"accepted, never answered", silent.Url()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CDADBWebService service;
        service.SetServiceUrl(U(c.url));
        // The time-out is set after SetServiceUrl, because an accepted URL sets it to 16000 ms.
        // Each case has 300 ms and must fail well inside 3 seconds.
        service.Proxy().SetTimeout(300);
        BstrHolder out;
        const auto start = Clock::now();
        EXPECT_EQ(service.GetChapterList(&out.value, u"1"), brimwell::kFail);
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(3));
        EXPECT_EQ(service.GetClientError(), 5);
        EXPECT_EQ(service.GetHttpStatus(), -1);
        // A time-out leaves the out parameter untouched, the same as any failure.
        EXPECT_EQ(out.value, BstrHolder::Sentinel());
    }
}

namespace {
// One call against a fresh server that answers with `replies`: it fails well within `limit`.
void ExpectTimelyFailure(const std::vector<CannedReply>& replies, int timeoutMs, std::chrono::seconds limit,
                         int clientError, int httpStatus)
{
    SoapTestServer server;
    for (const auto& reply : replies)
        server.Push(reply);
    CDADBWebService service;
    service.SetServiceUrl(U(server.Url()));
    // Set after the URL for the same reason as above: SetServiceUrl would replace it with 16000
    // ms.
    service.Proxy().SetTimeout(timeoutMs);
    BstrHolder out;
    const auto start = Clock::now();
    EXPECT_EQ(service.GetChapterList(&out.value, u"1"), brimwell::kFail);
    EXPECT_LT(Clock::now() - start, limit);
    EXPECT_EQ(service.GetClientError(), clientError);
    EXPECT_EQ(service.GetHttpStatus(), httpStatus);
    EXPECT_EQ(out.value, BstrHolder::Sentinel());
}
} // namespace

TEST(WebServiceTimeOut, HostileResponsesFailCleanly)
{
    std::string deep;
    // 100000 opening tags with no closing ones, to test that depth does not exhaust the stack.
    for (int i = 0; i < 100000; ++i)
        deep += "<a>";
    // Entity a is ten characters.
    std::string laughs = "<!DOCTYPE r [<!ENTITY a \"aaaaaaaaaa\">";
    // Defines entities b through l, each as ten references to the previous letter. Referencing l
    // would expand to 10^12 characters; the case expects client error 10 anyway, without that
    // expansion.
    for (int i = 1; i < 12; ++i)
        laughs += "<!ENTITY " + std::string(1, static_cast<char>('a' + i)) + " \"" + [&] {
            std::string ten;
            for (int k = 0; k < 10; ++k)
                ten += std::string("&") + static_cast<char>('a' + i - 1) + ";";
            return ten;
        }() + "\">";
    // The root's only content is a reference to the last entity, l.
    laughs += "]><r>&l;</r>";

    struct Case
    {
        const char* name;
        CannedReply reply;
        int clientError;
        int httpStatus;
    };
    // A reply sent once as given.
    const auto bytes = [](const std::string& b) {
        CannedReply r;
        r.bytes = b;
        return r;
    };
    // A reply that writes its head and then keeps sending without end.
    const auto endless = [](const std::string& head) {
        CannedReply r;
        r.kind = CannedReply::Kind::kEndless;
        r.bytes = head;
        return r;
    };
    const Case cases[] = {
        {"deep nesting", bytes(HttpReply(200, deep)), 10, 200},
        {"entity expansion", bytes(HttpReply(200, laughs)), 10, 200},
        {"100 MB announced", endless("HTTP/1.1 200 OK\r\nContent-Length: 104857600\r\n\r\n"), 5, 200},
        {"endless chunk", endless("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n6400000\r\n"), 5,
         200},
        {"endless header", endless("HTTP/1.1 200 OK\r\nX-Pad: "), 5, -1},
        {"endless 500", endless("HTTP/1.1 500 Internal Server Error\r\nContent-Length: 104857600\r\n\r\n"), 5,
         500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // 2000 ms time-out with a 10-second limit, to leave room for slow test machines.
        ExpectTimelyFailure({c.reply}, 2000, std::chrono::seconds(10), c.clientError, c.httpStatus);
    }
}

TEST_F(WebService, RequestThatMayHaveArrivedIsNeverSentAgain)
{
    // The peer reads the second request and hangs up without answering: it may have acted on it,
    // so the call fails rather than sending it once more on a new connection.
    server.PushBytes(HttpReply(200, SoapResultBody("GetChapterList", "one")));
    // This reply reads the request and closes without answering.
    CannedReply hangUp;
    hangUp.kind = CannedReply::Kind::kHangUp;
    server.Push(hangUp);
    server.PushBytes(HttpReply(200, SoapResultBody("GetChapterList", "two")));
    BstrHolder first, second, third;
    ASSERT_EQ(Chapter(first), 0);
    EXPECT_EQ(Chapter(second), brimwell::kFail);
    EXPECT_EQ(service.GetClientError(), 5);
    EXPECT_EQ(service.GetHttpStatus(), -1);
    EXPECT_EQ(second.value, BstrHolder::Sentinel());
    // Exactly two requests: the one that may have been acted on was not resent.
    EXPECT_EQ(server.Requests().size(), 2u);

    // The next call opens a fresh connection.
    ASSERT_EQ(Chapter(third), 0);
    EXPECT_EQ(std::u16string(third.value, SysStringLen(third.value)), u"two");
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 3u);
    // The hang-up retired connection 1, so the third call opens connection 2 and gets the reply
    // queued after the hang-up.
    EXPECT_EQ(requests[2].connection, 2);
}

TEST_F(WebService, BytesAfterAResponseRetireTheConnection)
{
    const std::string one = HttpReply(200, SoapResultBody("GetChapterList", "one"));
    const std::string stale = HttpReply(200, SoapResultBody("GetChapterList", "stale"));
    struct Case
    {
        const char* name;
        std::string bytes;
        std::string trailer;
    };
    const Case cases[] = {
        {"a second response in the same write", one + stale, ""},
        {"a second response in a write of its own", one, stale},
        {"stray bytes", one + "\r\nxyz", ""},
    };
    // Counts the trailers sent across all cases, because WaitForTrailers expects the running
    // total.
    int trailers = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t requestsBefore = server.Requests().size();
        CannedReply reply;
        reply.bytes = c.bytes;
        reply.trailer = c.trailer;
        server.Push(reply);
        server.PushBytes(HttpReply(200, SoapResultBody("GetChapterList", "two")));
        BstrHolder first, second;
        ASSERT_EQ(Chapter(first), 0);
        EXPECT_EQ(std::u16string(first.value, SysStringLen(first.value)), u"one");
        if (!c.trailer.empty()) {
            // Waits until the server has written the trailer, so the leftover bytes are in place
            // before the second call starts.
            ASSERT_TRUE(server.WaitForTrailers(++trailers, std::chrono::seconds(5)));
        }
        ASSERT_EQ(Chapter(second), 0) << service.GetClientError();
        EXPECT_EQ(std::u16string(second.value, SysStringLen(second.value)), u"two");
        const auto requests = server.Requests();
        ASSERT_EQ(requests.size(), requestsBefore + 2);
        // Connection numbers continue across cases, so the check is relative: the second call must
        // use a connection one higher than the first call of this case.
        EXPECT_EQ(requests.back().connection, requests[requestsBefore].connection + 1);
    }
}

TEST(WebServiceTimeOut, OneDeadlineCoversTheWholeCall)
{
    // Each wait alone is short; together they outlast the call's time-out.
    const auto endless = [](const std::string& head, const std::string& fill, int intervalMs) {
        CannedReply r;
        r.kind = CannedReply::Kind::kEndless;
        r.bytes = head;
        r.fill = fill;
        r.interval = std::chrono::milliseconds(intervalMs);
        return std::vector<CannedReply>{r};
    };
    const std::string cont = "HTTP/1.1 100 Continue\r\n\r\n";
    std::vector<CannedReply> slowRedirects;
    // Three redirects, each answered after 200 ms. Each wait is under the 400 ms time-out, but
    // together they pass it before the final 200 is reached.
    for (int i = 0; i < 3; ++i) {
        CannedReply r;
        r.bytes = HttpReply(302, "", "Location: /again\r\n");
        r.interval = std::chrono::milliseconds(200);
        slowRedirects.push_back(r);
    }
    // A default reply with only its bytes set, answered without delay.
    slowRedirects.emplace_back();
    slowRedirects.back().bytes = HttpReply(200, SoapResultBody("GetChapterList", "late"));
    struct Case
    {
        const char* name;
        std::vector<CannedReply> replies;
        int httpStatus;
    };
    // The expected status is whatever was last parsed: 100 from the endless Continues, 200 from
    // the slow body, and -1 when no status line was completed.
    const Case cases[] = {
        {"100 Continue every 10 ms", endless(cont, cont, 10), 100},
        {"body a byte every 20 ms", endless("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n", "a", 20),
         200},
        {"header a byte every 20 ms", endless("HTTP/1.1 200 OK\r\nX-Pad: ", "a", 20), -1},
        {"redirects answered after 200 ms each", slowRedirects, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // 400 ms for the whole call, with a 3-second limit; every case must end with client error
        // 5.
        ExpectTimelyFailure(c.replies, 400, std::chrono::seconds(3), 5, c.httpStatus);
    }
}
