// brimwell-call against a local server, as a technician runs it.
#include "SoapTestServer.h"

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

// Passed to posix_spawn so the tool gets the test's own environment.
extern char** environ;

using namespace tallyro::test;

namespace {
// exitCode stays -1 when the spawn fails or the tool did not exit normally; out holds all of its
// stdout.
struct ToolRun
{
    int exitCode = -1;
    std::string out;
};

// Runs the built tool with `args`, collects its stdout through a pipe, then waits for it to end.
ToolRun BrimwellCall(const std::vector<std::string>& args)
{
    std::vector<std::string> all = {TALLYRO_BIN_DIR "/brimwell-call"};
    all.insert(all.end(), args.begin(), args.end());
    // The pointers point into `all`, which must stay alive until posix_spawn returns.
    std::vector<char*> argv;
    for (auto& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    int fds[2];
    ToolRun run;
    if (::pipe(fds) != 0)
        return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // In the child, stdout becomes the pipe's write end and the read end is closed.
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    // The parent closed its write end above; otherwise read would never reach end of file.
    if (rc == 0) {
        char buf[4096];
        ssize_t n;
        while ((n = ::read(fds[0], buf, sizeof buf)) > 0)
            run.out.append(buf, static_cast<std::size_t>(n));
        int status = 0;
        ::waitpid(pid, &status, 0);
        // A tool killed by a signal reports -1.
        run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    ::close(fds[0]);
    return run;
}

// Points at a loopback port from UnusedLoopbackPort, so the call cannot connect; the test expects
// client error 5 and HTTP -1.
std::string ClosedPortUrl()
{
    return "http://127.0.0.1:" + std::to_string(UnusedLoopbackPort()) + "/CTK.asmx";
}

// The exact four lines the tool prints. For example, Lines("0", 0, 200, "x") gives "status:
// 0\nclient error: 0\nhttp status: 200\nresult: x\n".
std::string Lines(const std::string& status, int clientError, int http, const std::string& result)
{
    return "status: " + status + "\nclient error: " + std::to_string(clientError) +
           "\nhttp status: " + std::to_string(http) + "\nresult: " + result + "\n";
}

// The status line expected for every failed call in these tests.
const std::string kFailed = "-2147467259";
} // namespace

TEST(BrimwellCall, ClientErrorTable)
{
    // A reply whose result element is nil; the tool prints "(null)", unlike "(none)" when there is
    // no result at all.
    const std::string nilBody =
        "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
        "xmlns:i=\"http://www.w3.org/2001/XMLSchema-instance\"><s:Body>"
        "<GetChapterListResponse xmlns=\"http://brimwell.org/ctk/\"><GetChapterListResult i:nil=\"true\"/>"
        "</GetChapterListResponse></s:Body></s:Envelope>";
    struct Case
    {
        const char* name;
        std::string reply;
        std::string expected;
        int exitCode;
    };
    // Client errors expected: 7 for a SOAP fault, 8 for an unreadable 500 body, 5 for 404, 6 for a
    // non-200 success code, 9 for an empty 200 body and 10 for unparsable XML. Only status 0 exits
    // with 0.
    const Case cases[] = {
        {"success", HttpReply(200, SoapResultBody("GetChapterList", "[\"\xE4\xB8\xAD\"]")),
         Lines("0", 0, 200, "[\"\xE4\xB8\xAD\"]"), 0},
        {"null result", HttpReply(200, nilBody), Lines("0", 0, 200, "(null)"), 0},
        {"fault", HttpReply(500, SoapFaultBody("soap:Server", "x")), Lines(kFailed, 7, 500, "(none)"), 1},
        {"unreadable fault", HttpReply(500, "<html/>"), Lines(kFailed, 8, 500, "(none)"), 1},
        {"not found", HttpReply(404, ""), Lines(kFailed, 5, 404, "(none)"), 1},
        {"created", HttpReply(201, ""), Lines(kFailed, 6, 201, "(none)"), 1},
        {"no body", HttpReply(200, ""), Lines(kFailed, 9, 200, "(none)"), 1},
        {"unparsable", HttpReply(200, "<a>"), Lines(kFailed, 10, 200, "(none)"), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh server for each case, so Requests() holds only this case's request.
        SoapTestServer server;
        server.PushBytes(c.reply);
        const ToolRun run = BrimwellCall({"--url", server.Url(), "GetChapterList", "\xE4\xB8\xAD"});
        EXPECT_EQ(run.out, c.expected);
        EXPECT_EQ(run.exitCode, c.exitCode);
        ASSERT_EQ(server.Requests().size(), 1u);
        // The non-ASCII argument must be sent as a numeric character reference.
        EXPECT_NE(server.Requests()[0].bytes.find("<kmdm>&#x4E2D;</kmdm>"), std::string::npos);
    }

    const ToolRun unreachable = BrimwellCall({"--url", ClosedPortUrl(), "GetTkNumInfo"});
    EXPECT_EQ(unreachable.out, Lines(kFailed, 5, -1, "(none)"));
    EXPECT_EQ(unreachable.exitCode, 1);
}

// Record fields are given as name=value and split at the first '='. So "item1=a=b" sends answer1
// with the value "a=b", a field not given is sent empty (questionNum), and a leading integer
// becomes <type>.
TEST(BrimwellCall, RecordAndIntegerArguments)
{
    SoapTestServer server;
    server.PushBytes(HttpReply(200, SoapResultBody("InsAndUpdTkfillin", "saved")));
    server.PushBytes(HttpReply(200, SoapResultBody("GetZjInfo", "[]")));
    ToolRun run = BrimwellCall(
        {"--url", server.Url(), "InsAndUpdTkfillin", "2", "kmdm=K1", "item1=a=b", "answerNum=3"});
    EXPECT_EQ(run.out, Lines("0", 0, 200, "saved"));
    const std::string body = BodyOf(server.Requests().at(0).bytes);
    EXPECT_NE(body.find("<type>2</type><questionNum></questionNum><kmdm>K1</kmdm>"), std::string::npos);
    EXPECT_NE(body.find("<answer1>a=b</answer1>"), std::string::npos);
    EXPECT_NE(body.find("<answerNum>3</answerNum>"), std::string::npos);

    run = BrimwellCall({"--url", server.Url(), "GetZjInfo", "1", "10", "T", "Y", "N", "U"});
    EXPECT_EQ(run.exitCode, 0);
    // The elements follow the operation's own order, not the argument order: zjname takes the
    // fifth argument and zjtime the third.
    EXPECT_NE(BodyOf(server.Requests().at(1).bytes)
                  .find("<pageindex>1</pageindex><pagesize>10</pagesize><zjname>N</zjname><zjtype>Y</zjtype>"
                        "<zjtime>T</zjtime>"),
              std::string::npos);
}

TEST(BrimwellCall, UsageErrorsMakeNoCall)
{
    SoapTestServer server;
    // The cases are: no arguments, an unknown operation, too few and too many arguments, an
    // unknown record field, an invalid UTF-8 byte and a non-http URL.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"--url", server.Url(), "NoSuchOperation"},
        {"--url", server.Url(), "GetChapterList"},
        {"--url", server.Url(), "GetChapterList", "a", "b"},
        {"--url", server.Url(), "Login", "a", "b", "three"},
        {"--url", server.Url(), "InsAndUpdTkjudgment", "1", "colour=red"},
        {"--url", server.Url(), "GetChapterList", "\xFF"},
        {"--url", "ftp://127.0.0.1/x", "GetTkNumInfo"},
    };
    for (const auto& args : cases) {
        const ToolRun run = BrimwellCall(args);
        // The failure message names the last argument.
        EXPECT_EQ(run.exitCode, 2) << (args.empty() ? "" : args.back());
        EXPECT_EQ(run.out, "");
    }
    // One server is shared across all cases, so an empty request list shows that no case reached
    // it.
    EXPECT_TRUE(server.Requests().empty());

    // --help exits 0 and lists each operation on its own line, with two spaces before it and a
    // space after.
    const ToolRun help = BrimwellCall({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    for (const char* op : {"GetChapterList", "InsAndUpdTkoperation", "GetTksByTypeAlt", "Login", "GetZjInfo",
                           "UptKdDownLoadFlags", "ReservedCall"})
        EXPECT_NE(help.out.find(std::string("  ") + op + " "), std::string::npos) << op;
}
