/*
 * Tests the FTP upload and download calls and FtpPortFromText against a scripted server (FtpSide)
 * serving a temporary root, then checks the files on both sides and the command log that server
 * records. The fixture saves the FTP timeouts, sets all three to 2000 for each test so failing
 * cases end quickly, and restores the saved values afterwards. Several tests also check that no
 * leftover copy named after the local file with a trailing "t" remains beside it.
 */
#include "transfer/DaFtpClient.h"
#include "transfer/FtpConnection.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

using namespace tallyro::test;

namespace {

// Widens each byte to one wchar_t without decoding, so it only suits ASCII paths; the test with
// Chinese names builds its wide path by hand.
std::wstring W(const std::string& s)
{
    return std::wstring(s.begin(), s.end());
}

bool Contains(const std::vector<std::string>& lines, const std::string& line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

class FtpClientTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        saved = tallyro::GetFtpTimeouts();
        tallyro::SetFtpTimeouts({2000, 2000, 2000});
    }
    void TearDown() override { tallyro::SetFtpTimeouts(saved); }

    TempDir tmp;
    // FtpSide logs commands to root + ".commands.log", so each fixture gets its own log beside its
    // own site.
    std::string root = tmp / "site";
    tallyro::FtpTimeouts saved;
};

// Leading spaces and a '+' are skipped, and anything that reads as no port or as 0 falls back to
// 21. Larger values are cut to 16 bits: 70000 - 65536 = 4464. Both "-1" and the eleven-digit
// number give 65535.
TEST(FtpPortFromText, ReadsLeadingDigitsAndFallsBackTo21)
{
    const struct
    {
        const wchar_t* text;
        uint16_t port;
    } cases[] = {
        {L"2121", 2121}, {L"", 21},      {L"abc", 21},     {L"0", 21},     {L"  2100", 2100},
        {L"+990x", 990}, {L"21a21", 21}, {L"70000", 4464}, {L"-1", 65535}, {L"99999999999", 65535},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tallyro::FtpPortFromText(c.text), c.port) << std::string(c.text, c.text + wcslen(c.text));
    }
}

// Uploads a 1 MiB database and a 30000-byte document. The backslashed remote names reach STOR
// exactly as given, even with the doubled backslash after ".". They are still stored under info/dj
// in the site root, and no CWD is sent.
TEST_F(FtpClientTest, UploadsTheAnswerDatabaseAndADocumentUnderInfoDj)
{
    FtpSide ftp({root});
    ASSERT_TRUE(ftp.Started());
    const std::string db = SampleBytes(1 << 20, 7);
    const std::string doc = SampleBytes(30000, 9);
    WriteFile(tmp / "D/info/dj/ksdb.db", db);
    WriteFile(tmp / "D/info/dj/1.docx", doc);

    EXPECT_TRUE(UpFtpFile(W(tmp / "D/info/dj/ksdb.db"), L".\\info\\dj\\ksdb.db", L"2024001", L"",
                          L"127.0.0.1", ftp.WPort()));
    EXPECT_TRUE(UpFtpFile(W(tmp / "D/info/dj/1.docx"), L".\\\\info\\dj\\1.docx", L"2024001", L"",
                          L"127.0.0.1", ftp.WPort()));

    EXPECT_EQ(ReadFile(root + "/info/dj/ksdb.db"), db);
    EXPECT_EQ(ReadFile(root + "/info/dj/1.docx"), doc);
    EXPECT_FALSE(Exists(tmp / "D/info/dj/ksdb.dbt"));
    EXPECT_FALSE(Exists(tmp / "D/info/dj/1.docxt"));
    const auto commands = ftp.Commands();
    EXPECT_TRUE(Contains(commands, "STOR .\\info\\dj\\ksdb.db"));
    EXPECT_TRUE(Contains(commands, "STOR .\\\\info\\dj\\1.docx"));
    EXPECT_TRUE(Contains(commands, "USER 2024001"));
    EXPECT_TRUE(Contains(commands, "TYPE I"));
    EXPECT_TRUE(Contains(commands, "PASV"));
    EXPECT_FALSE(std::any_of(commands.begin(), commands.end(),
                             [](const std::string& c) { return c.rfind("CWD", 0) == 0; }));
    // One log-in per call: the transfer reuses the connection that logged in.
    EXPECT_EQ(std::count_if(commands.begin(), commands.end(),
                            [](const std::string& c) { return c.rfind("USER", 0) == 0; }),
              2);
}

// Binding port 21 often needs privileges, so the test is skipped rather than failed when the
// server cannot start there.
TEST_F(FtpClientTest, AnEmptyOrNonNumericPortConnectsToPort21)
{
    FtpSideOptions options{root};
    options.port = 21;
    FtpSide ftp(options);
    if (!ftp.Started()) {
        GTEST_SKIP() << "port 21 cannot be bound here";
    }
    WriteFile(tmp / "a.bin", "abc");
    // "", "ftp" and "0" all resolve to port 21 by the FtpPortFromText rules, so all three uploads
    // reach this server and write the same file.
    for (const wchar_t* port : {L"", L"ftp", L"0"}) {
        EXPECT_TRUE(UpFtpFile(W(tmp / "a.bin"), L"a.bin", L"u", L"", L"127.0.0.1", port));
    }
    EXPECT_EQ(ReadFile(root + "/a.bin"), "abc");
}

TEST_F(FtpClientTest, AnEmptyUserNameLogsInAsAnonymous)
{
    // The server refuses "USER" without a name (501), as real servers do.
    FtpSide ftp({root});
    ASSERT_TRUE(ftp.Started());
    WriteFile(tmp / "a.bin", "abc");
    EXPECT_TRUE(UpFtpFile(W(tmp / "a.bin"), L"a.bin", L"", L"", L"127.0.0.1", ftp.WPort()));
    EXPECT_TRUE(DownloadSingerFile(L".", L"a.bin", W(tmp / "down"), L"", L"", L"127.0.0.1", ftp.WPort()));
    EXPECT_EQ(ReadFile(tmp / "down/a.bin"), "abc");
    const auto commands = ftp.Commands();
    // The upload and the download each log in once, both with "anonymous" in place of the empty
    // name.
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "USER anonymous"), 2);
    EXPECT_FALSE(Contains(commands, "USER "));
}

TEST_F(FtpClientTest, NamesTravelInTheAnsiCodePage)
{
    FtpSide ftp({root}); // reads command lines as GBK, as the site's server does
    ASSERT_TRUE(ftp.Started());
    // The disk name is UTF-8 and the wide local path below names the same file. The site root ends
    // up with that UTF-8 name, so the name crossed the GBK wire intact both ways.
    WriteFile(tmp / "\xe4\xbd\x9c\xe4\xb8\x9a.docx", "doc"); // UTF-8 on this disk
    ASSERT_TRUE(UpFtpFile(W(tmp.Path()) + L"/\u4f5c\u4e1a.docx", L".\\\\info\\dj\\\u4f5c\u4e1a.docx", L"u",
                          L"", L"127.0.0.1", ftp.WPort()));
    EXPECT_EQ(ReadFile(root + "/info/dj/\xe4\xbd\x9c\xe4\xb8\x9a.docx"), "doc");
    ASSERT_TRUE(DownloadSingerFile(L"info\\dj", L"\u4f5c\u4e1a.docx", W(tmp / "down"), L"u", L"",
                                   L"127.0.0.1", ftp.WPort()));
    EXPECT_EQ(ReadFile(tmp / "down/\xe4\xbd\x9c\xe4\xb8\x9a.docx"), "doc");
}

// A directory and a missing path are both refused before any connection is made, and no temporary
// copy is created.
TEST_F(FtpClientTest, UploadRefusesWhatIsNotAFile)
{
    FtpSide ftp({root});
    ASSERT_TRUE(ftp.Started());
    tallyro::test::WriteFile(tmp / "dir/x", "x");
    EXPECT_FALSE(UpFtpFile(W(tmp / "dir"), L"dir", L"u", L"", L"127.0.0.1", ftp.WPort()));
    EXPECT_FALSE(UpFtpFile(W(tmp / "missing"), L"missing", L"u", L"", L"127.0.0.1", ftp.WPort()));
    EXPECT_TRUE(ftp.Commands().empty()); // the server was never contacted
    EXPECT_FALSE(Exists(tmp / "dirt"));
}

TEST_F(FtpClientTest, FailedUploadsLeaveNoTemporaryCopy)
{
    const std::string data = SampleBytes(300000);
    WriteFile(tmp / "ksdb.db", data);
    const std::wstring local = W(tmp / "ksdb.db");
    {
        // The second option makes the server refuse every login, and the third cuts the data
        // connection after 1000 bytes.
        FtpSide refusing({root, true});
        ASSERT_TRUE(refusing.Started());
        EXPECT_FALSE(UpFtpFile(local, L".\\info\\dj\\ksdb.db", L"u", L"", L"127.0.0.1", refusing.WPort()));
    }
    {
        FtpSide cutting({root, false, 1000});
        ASSERT_TRUE(cutting.Started());
        testing::internal::CaptureStdout();
        EXPECT_FALSE(UpFtpFile(local, L".\\info\\dj\\ksdb.db", L"u", L"", L"127.0.0.1", cutting.WPort()));
        // The cut upload reports on stdout with a line starting "InternetOpen Error:".
        EXPECT_EQ(testing::internal::GetCapturedStdout().rfind("InternetOpen Error:", 0), 0u);
    }
    EXPECT_FALSE(Exists(tmp / "ksdb.dbt"));
    EXPECT_EQ(ReadFile(tmp / "ksdb.db"), data);
}

// The local chain launch/res/xsinfo does not exist yet; the download creates it. CWD to the given
// directory must come before RETR.
TEST_F(FtpClientTest, DownloadCreatesTheDirectoryChainAndChangesDirectoryFirst)
{
    FtpSide ftp({root});
    ASSERT_TRUE(ftp.Started());
    const std::string zip = SampleBytes(2 << 20, 3);
    WriteFile(root + "/jsdata.zip", zip);
    const std::string local = tmp / "launch/res/xsinfo";

    EXPECT_TRUE(
        DownloadSingerFile(L".", L"jsdata.zip", W(local), L"2024001", L"", L"127.0.0.1", ftp.WPort()));
    EXPECT_EQ(ReadFile(local + "/jsdata.zip"), zip);

    const auto commands = ftp.Commands();
    const auto cwd = std::find(commands.begin(), commands.end(), "CWD .");
    const auto retr = std::find(commands.begin(), commands.end(), "RETR jsdata.zip");
    EXPECT_TRUE(cwd != commands.end() && retr != commands.end() && cwd < retr);
    EXPECT_TRUE(Contains(commands, "TYPE I"));
}

// The site root holds both a directory literally named "sub\dir" and the path sub/dir. Getting
// "new" shows the backslashed argument resolves to sub/dir. The shorter content also fully
// replaces the longer earlier file.
TEST_F(FtpClientTest, DownloadReplacesAnEarlierFile)
{
    FtpSide ftp({root});
    ASSERT_TRUE(ftp.Started());
    WriteFile(root + "/sub\\dir/jsdata.zip", "old name is not used");
    WriteFile(root + "/sub/dir/jsdata.zip", "new");
    WriteFile(tmp / "D/jsdata.zip", "an earlier, longer package");
    EXPECT_TRUE(
        DownloadSingerFile(L"sub\\dir", L"jsdata.zip", W(tmp / "D"), L"u", L"", L"127.0.0.1", ftp.WPort()));
    EXPECT_EQ(ReadFile(tmp / "D/jsdata.zip"), "new");
}

// A missing file or directory removes the earlier local file of that name instead of keeping it. A
// transfer cut after 5000 bytes leaves no partial file.
TEST_F(FtpClientTest, FailedDownloadsLeaveNoFile)
{
    FtpSide ftp({root});
    ASSERT_TRUE(ftp.Started());
    WriteFile(root + "/jsdata.zip", SampleBytes(200000));
    const std::wstring D = W(tmp / "D");
    const struct
    {
        const wchar_t* dir;
        const wchar_t* file;
    } cases[] = {{L".", L"absent.zip"}, {L"no-such-dir", L"jsdata.zip"}};
    for (const auto& c : cases) {
        WriteFile(tmp / "D/absent.zip", "earlier");
        WriteFile(tmp / "D/jsdata.zip", "earlier");
        EXPECT_FALSE(DownloadSingerFile(c.dir, c.file, D, L"u", L"", L"127.0.0.1", ftp.WPort()));
        EXPECT_FALSE(Exists(tmp / "D/" + std::string(c.file, c.file + wcslen(c.file))));
    }
    FtpSide cutting({root, false, 5000});
    ASSERT_TRUE(cutting.Started());
    EXPECT_FALSE(DownloadSingerFile(L".", L"jsdata.zip", D, L"u", L"", L"127.0.0.1", cutting.WPort()));
    EXPECT_FALSE(Exists(tmp / "D/jsdata.zip"));
}

// A directory occupying the target name, or a plain file where the directory chain must go, makes
// the download fail before the server is contacted.
TEST_F(FtpClientTest, DownloadFailsWhenTheLocalNameCannotBeFreed)
{
    FtpSide ftp({root});
    ASSERT_TRUE(ftp.Started());
    WriteFile(root + "/jsdata.zip", "x");
    WriteFile(tmp / "D/jsdata.zip/inner", "a directory in the way");
    WriteFile(tmp / "file", "a file where the directory should be");
    EXPECT_FALSE(DownloadSingerFile(L".", L"jsdata.zip", W(tmp / "D"), L"u", L"", L"127.0.0.1", ftp.WPort()));
    EXPECT_FALSE(
        DownloadSingerFile(L".", L"jsdata.zip", W(tmp / "file/D"), L"u", L"", L"127.0.0.1", ftp.WPort()));
    EXPECT_TRUE(ftp.Commands().empty());
}

// With 2000 ms timeouts, a closed port and a server that never answers must both fail within 10
// seconds. An empty server address fails outright.
TEST_F(FtpClientTest, UnreachableOrSilentServersFailWithinTheTimeout)
{
    SilentServer silent;
    WriteFile(tmp / "f", "f");
    const struct
    {
        const char* what;
        int port;
    } servers[] = {{"closed port", ClosedPort()}, {"silent server", silent.Port()}};
    for (const auto& s : servers) {
        const std::wstring port = std::to_wstring(s.port);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(UpFtpFile(W(tmp / "f"), L"f", L"u", L"", L"127.0.0.1", port)) << s.what;
        EXPECT_FALSE(DownloadSingerFile(L".", L"f", W(tmp / "D"), L"u", L"", L"127.0.0.1", port)) << s.what;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10)) << s.what;
    }
    EXPECT_FALSE(Exists(tmp / "ft"));
    EXPECT_FALSE(UpFtpFile(W(tmp / "f"), L"f", L"u", L"", L"", L"2121")); // no server address
}

// CR LF inside the user name, remote name or directory, and extra text in the host, each make the
// call fail. No logged command line may contain the injected DELE.
TEST_F(FtpClientTest, HostileNamesAndCredentialsSendNoExtraCommand)
{
    FtpSide ftp({root});
    ASSERT_TRUE(ftp.Started());
    WriteFile(tmp / "f", "f");
    EXPECT_FALSE(UpFtpFile(W(tmp / "f"), L"f", L"u\r\nDELE x", L"", L"127.0.0.1", ftp.WPort()));
    EXPECT_FALSE(UpFtpFile(W(tmp / "f"), L"f\r\nDELE x", L"u", L"", L"127.0.0.1", ftp.WPort()));
    EXPECT_FALSE(
        DownloadSingerFile(L".\r\nDELE x", L"f", W(tmp / "D"), L"u", L"", L"127.0.0.1", ftp.WPort()));
    EXPECT_FALSE(UpFtpFile(W(tmp / "f"), L"f", L"u", L"", L"127.0.0.1/x@evil", ftp.WPort()));
    for (const auto& c : ftp.Commands()) {
        EXPECT_EQ(c.find("DELE"), std::string::npos) << c;
    }
}

// Four threads upload their own 100000-byte files. Two threads upload the same 3 MiB ksdb.db to f4
// and f5. All must succeed without clashing over a shared temporary copy.
TEST_F(FtpClientTest, ConcurrentUploadsOfDifferentAndOfTheSameFile)
{
    FtpSide ftp({root});
    ASSERT_TRUE(ftp.Started());
    const std::string same = SampleBytes(3 << 20, 11);
    WriteFile(tmp / "ksdb.db", same);
    std::vector<std::thread> threads;
    // Each thread writes only its own slot, and the slots are read only after every join.
    bool ok[6] = {};
    for (int i = 0; i < 6; ++i) {
        // Four threads send their own file; two send the same one to two names.
        const std::string local = i < 4 ? tmp / ("f" + std::to_string(i)) : tmp / "ksdb.db";
        if (i < 4) {
            WriteFile(local, SampleBytes(100000, i));
        }
        threads.emplace_back([&, i, local] {
            ok[i] = UpFtpFile(W(local), L".\\info\\dj\\f" + std::to_wstring(i), L"u", L"", L"127.0.0.1",
                              ftp.WPort());
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    for (int i = 0; i < 6; ++i) {
        EXPECT_TRUE(ok[i]);
        EXPECT_EQ(ReadFile(root + "/info/dj/f" + std::to_string(i)), i < 4 ? SampleBytes(100000, i) : same);
    }
    EXPECT_FALSE(Exists(tmp / "ksdb.dbt"));
}

} // namespace
