// tallyro-linkcheck run in a workstation folder against the exam-site simulator.
#include "LinkTestSupport.h"

#include "settings/IniFile.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>

using namespace std::chrono_literals;
using linktest::SiteSim;
using linktest::TempDir;
using linktest::WaitFor;

namespace {

// The tool as a child process in `dir`.
linktest::ChildProcess LinkCheck(const std::string& dir, bool brokenStdout = false)
{
    // Every test starts the built tool with --keep-clock. When brokenStdout is set, ChildProcess
    // gives the tool a stdout pipe whose reader is already closed.
    return linktest::ChildProcess(dir, {std::string(TALLYRO_BIN_DIR) + "/tallyro-linkcheck", "--keep-clock"},
                                  brokenStdout);
}

// This writes the settings through IniFile into zconfig/config.tqc, where the tool looks. A failed
// load or save stops the calling test, because ASSERT returns from this helper.
void WriteSettings(const std::string& dir, const std::string& ini)
{
    std::filesystem::create_directories(dir + "/zconfig");
    inifile::IniFile file;
    ASSERT_EQ(file.loadText(ini), 0);
    ASSERT_EQ(file.save(dir + "/zconfig/config.tqc"), 0);
}

} // namespace

// Each case gets a fresh folder. The tool must exit with 1, write exactly one line to stderr
// naming the settings file, and write nothing to stdout.
TEST(LinkCheck, UnreadableSettingsGiveOneClearLine)
{
    struct Case
    {
        const char* name;
        std::string content; // empty: no settings file at all
    } cases[] = {{"missing", ""}, {"garbage", "this is no settings file"}};
    for (const auto& c : cases) {
        TempDir dir;
        // The "missing" case leaves out the zconfig folder as well as the file.
        if (!c.content.empty()) {
            std::filesystem::create_directories(dir.Path() + "/zconfig");
            std::ofstream(dir.Path() + "/zconfig/config.tqc") << c.content;
        }
        auto tool = LinkCheck(dir.Path());
        EXPECT_EQ(tool.Wait(10s), 1) << c.name;
        std::string err = tool.Err();
        // Exactly one newline means the error is reported as a single line.
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_NE(err.find("cannot read the settings file ./zconfig/config.tqc"), std::string::npos) << err;
        EXPECT_EQ(tool.Out(), "") << c.name;
    }
}

TEST(LinkCheck, SettingsErrorsAreShownInUtf8)
{
    TempDir dir;
    std::filesystem::create_directories(dir.Path() + "/zconfig");
    // "[学校]" twice, in GBK as the sites write it.
    const std::string text = "[\xd1\xa7\xd0\xa3]\r\nip=1\r\n[\xd1\xa7\xd0\xa3]\r\n######end##########";
    std::string scrambled;
    // The text is scrambled the way the tool expects to read it. It is written in binary so the CR
    // LF endings reach the file unchanged.
    ASSERT_TRUE(inifile::ScrambleBuffer(text.data(), text.size(), scrambled));
    std::ofstream(dir.Path() + "/zconfig/config.tqc", std::ios::binary) << scrambled;
    auto tool = LinkCheck(dir.Path());
    EXPECT_EQ(tool.Wait(10s), 1);
    // The duplicate-section error must reach stderr with the section name as UTF-8 text.
    EXPECT_NE(tool.Err().find("此段已存在:学校"), std::string::npos) << tool.Err();
}

TEST(LinkCheck, StopsAtOnceWithRegistrationsQueuedAgainstAHangingFtpServer)
{
    TempDir dir;
    SiteSim sim(dir.Path());
    ASSERT_TRUE(sim.Ready());
    linktest::QuietPeer ftp;
    // ftpport points at a QuietPeer, which accepts connections but never answers. A registration
    // that reaches FTP therefore hangs there.
    WriteSettings(dir.Path(), "[SCHOOLNET]\nip=127.0.0.1\nport=" + std::to_string(sim.Port()) +
                                  "\nheart=60000\nftpport=" + std::to_string(ftp.Port()) + "\n");
    auto tool = LinkCheck(dir.Path());
    ASSERT_TRUE(sim.WaitCount("accepted", 1, 10)) << tool.Err();
    const std::string registration = R"(send {"cmd":"XSREGISTERINFO","result":"1","zkzh":"1","sfzh":"2",)"
                                     R"("xm":"x","xb":"1","ksh":"3","kscc":"1","kch":"4","pic":""})";
    for (const std::string& line : {registration, registration, registration,
                                    std::string(R"(send {"cmd":"KDLOGIN","result":"1",)"
                                                R"("time":"2016/05/04 09:03:07","logresult":1})")}) {
        ASSERT_EQ(sim.Command(line), "ok 1");
    }
    // One accepted FTP connection means the first registration is in flight and the rest are
    // queued behind it.
    ASSERT_TRUE(WaitFor([&] { return ftp.Accepted() == 1; }, 10s));

    const auto stop = std::chrono::steady_clock::now();
    // After SIGTERM the tool must exit with 0 within a second. The queued KDLOGIN must never be
    // handled, and no queued registration may open a second FTP connection.
    tool.Signal(SIGTERM);
    EXPECT_EQ(tool.Wait(5s), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - stop, 1s);
    EXPECT_EQ(tool.Out().find("KDLOGIN would set"), std::string::npos) << tool.Out();
    EXPECT_EQ(ftp.Accepted(), 1);
}

TEST(LinkCheck, BeatsAtTheConfiguredIntervalReconnectsAndStopsCleanly)
{
    TempDir dir;
    SiteSim sim(dir.Path());
    ASSERT_TRUE(sim.Ready());
    // Here heart=400 sets the beat interval. kscommit and kszkzh set the user that every recorded
    // message must carry.
    WriteSettings(dir.Path(), "[SCHOOLNET]\nip=127.0.0.1\nport=" + std::to_string(sim.Port()) +
                                  "\nheart=400\nftpport=21\n[XSKTCONFIG]\nkscommit=1\nkszkzh=65246291\n");
    auto tool = LinkCheck(dir.Path());
    ASSERT_TRUE(sim.WaitCount("received", 4, 10)) << tool.Out() << tool.Err();
    auto records = sim.Records();
    for (const auto& record : records) {
        EXPECT_EQ(record["message"]["user"].asString(), "65246291");
        // Each recorded message must have exactly three fields, one of which is user.
        EXPECT_EQ(record["message"].size(), 3u);
    }
    // 400 ms apart (two steps of 200 ms); a loaded machine may wake the thread late.
    double gap = (records[3]["t"].asDouble() - records[1]["t"].asDouble()) / 2;
    EXPECT_GT(gap, 0.35);
    EXPECT_LT(gap, 0.7);

    // A dropped link comes back within about a second, heartbeats with it.
    EXPECT_EQ(sim.Command("drop"), "ok 1");
    auto dropped = std::chrono::steady_clock::now();
    // A second accepted connection proves the tool reconnected after the drop.
    ASSERT_TRUE(sim.WaitCount("accepted", 2, 5));
    EXPECT_LT(std::chrono::steady_clock::now() - dropped, 2s); // includes the first 1.5 s delay at worst
    int received = static_cast<int>(sim.Records().size());
    // At least one message must arrive on the new connection.
    ASSERT_TRUE(sim.WaitCount("received", received + 1, 5));

    // A command is handled and shown; the clock is left alone.
    EXPECT_EQ(
        sim.Command(R"(send {"cmd":"KDLOGIN","result":"1","time":"2016/05/04 09:03:07","logresult":1})"),
        "ok 1");
    EXPECT_EQ(sim.Command(R"(send {"cmd":"KDTESTFLAGS","result":"0"})"), "ok 1");
    // The refused KDTESTFLAGS is expected to appear in the tool's output as status 15.
    ASSERT_TRUE(WaitFor([&] { return tool.Out().find("status 15") != std::string::npos; }, 5s)) << tool.Out();

    auto stop = std::chrono::steady_clock::now();
    tool.Signal(SIGTERM);
    EXPECT_EQ(tool.Wait(5s), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - stop, 1s);
    std::string out = tool.Out();
    // KDLOGIN must only report the time it would set, while still counting as handled. The stop
    // messages and the log folder must also exist.
    EXPECT_NE(out.find("KDLOGIN would set the clock to 2016/05/04 09:03:07"), std::string::npos) << out;
    EXPECT_NE(out.find("handled KDLOGIN"), std::string::npos) << out;
    EXPECT_NE(out.find("stopping on SIGTERM"), std::string::npos) << out;
    EXPECT_NE(out.find("stopped"), std::string::npos) << out;
    EXPECT_TRUE(std::filesystem::exists(dir.Path() + "/log"));
}

TEST(LinkCheck, AConsoleReaderThatWentAwayDoesNotEndTheTool)
{
    // As in "tallyro-linkcheck | head": the lines it writes once the reader has gone are lost.
    TempDir dir;
    // Nothing listens on this port, so every connection attempt fails and the tool keeps retrying.
    WriteSettings(dir.Path(), "[SCHOOLNET]\nip=127.0.0.1\nport=" + std::to_string(linktest::UnusedPort()) +
                                  "\nheart=100\nftpport=21\n[XSKTCONFIG]\nkscommit=0\n");
    // ChildProcess restores SIGPIPE to its default action in the child. If the tool itself did not
    // deal with writes to the closed pipe, it would die. Wait would then return 128 plus the
    // signal number instead of -1.
    auto tool = LinkCheck(dir.Path(), true);
    // Its first line goes out at once; reconnection attempts follow every 500 ms.
    EXPECT_EQ(tool.Wait(1500ms), -1) << "ended early: " << tool.Err();
    tool.Signal(SIGTERM);
    EXPECT_EQ(tool.Wait(5s), 0); // its last lines are lost, not the tool
}
