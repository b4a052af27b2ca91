// tallyro-linkcheck run in a workstation folder against the exam-site simulator.
#include "LinkTestSupport.h"

#include "settings/IniFile.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

using namespace std::chrono_literals;
using linktest::SiteSim;
using linktest::TempDir;
using linktest::WaitFor;

namespace {

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The tool as a child process in `dir`, its output in dir/out.txt and dir/err.txt.
class LinkCheck
{
public:
    explicit LinkCheck(const std::string& dir) : m_dir(dir)
    {
        std::string program = std::string(TALLYRO_BIN_DIR) + "/tallyro-linkcheck";
        std::string out = dir + "/out.txt";
        std::string err = dir + "/err.txt";
        m_pid = ::fork();
        if (m_pid == 0) {
            if (::chdir(dir.c_str()) != 0) {
                ::_exit(126);
            }
            int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(o, 1);
            ::dup2(e, 2);
            char* argv[] = {program.data(), const_cast<char*>("--keep-clock"), nullptr};
            ::execv(argv[0], argv);
            ::_exit(127);
        }
    }
    ~LinkCheck()
    {
        if (m_pid > 0 && !m_done) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    // The exit status, or -1 when the process is still running after `timeout`.
    int Wait(std::chrono::milliseconds timeout)
    {
        int status = 0;
        if (!WaitFor([&] { return ::waitpid(m_pid, &status, WNOHANG) == m_pid; }, timeout)) {
            return -1;
        }
        m_done = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    void Signal(int sig) { ::kill(m_pid, sig); }
    std::string Out() const { return ReadAll(m_dir + "/out.txt"); }
    std::string Err() const { return ReadAll(m_dir + "/err.txt"); }

private:
    std::string m_dir;
    int m_pid = -1;
    bool m_done = false;
};

void WriteSettings(const std::string& dir, const std::string& ini)
{
    std::filesystem::create_directories(dir + "/zconfig");
    inifile::IniFile file;
    ASSERT_EQ(file.loadText(ini), 0);
    ASSERT_EQ(file.save(dir + "/zconfig/config.tqc"), 0);
}

} // namespace

TEST(LinkCheck, UnreadableSettingsGiveOneClearLine)
{
    struct Case
    {
        const char* name;
        std::string content; // empty: no settings file at all
    } cases[] = {{"missing", ""}, {"garbage", "this is no settings file"}};
    for (const auto& c : cases) {
        TempDir dir;
        if (!c.content.empty()) {
            std::filesystem::create_directories(dir.Path() + "/zconfig");
            std::ofstream(dir.Path() + "/zconfig/config.tqc") << c.content;
        }
        LinkCheck tool(dir.Path());
        EXPECT_EQ(tool.Wait(10s), 1) << c.name;
        std::string err = tool.Err();
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_NE(err.find("cannot read the settings file ./zconfig/config.tqc"), std::string::npos) << err;
        EXPECT_EQ(tool.Out(), "") << c.name;
    }
}

TEST(LinkCheck, BeatsAtTheConfiguredIntervalReconnectsAndStopsCleanly)
{
    TempDir dir;
    SiteSim sim(dir.Path());
    ASSERT_TRUE(sim.Ready());
    WriteSettings(dir.Path(), "[SCHOOLNET]\nip=127.0.0.1\nport=" + std::to_string(sim.Port()) +
                                  "\nheart=400\nftpport=21\n[XSKTCONFIG]\nkscommit=1\nkszkzh=65246291\n");
    LinkCheck tool(dir.Path());
    ASSERT_TRUE(sim.WaitCount("received", 4, 10)) << tool.Out() << tool.Err();
    auto records = sim.Records();
    for (const auto& record : records) {
        EXPECT_EQ(record["message"]["user"].asString(), "65246291");
        EXPECT_EQ(record["message"].size(), 3u);
    }
    // 400 ms apart (two steps of 200 ms); a loaded machine may wake the thread late.
    double gap = (records[3]["t"].asDouble() - records[1]["t"].asDouble()) / 2;
    EXPECT_GT(gap, 0.35);
    EXPECT_LT(gap, 0.7);

    // A dropped link comes back within about a second, heartbeats with it.
    EXPECT_EQ(sim.Command("drop"), "ok 1");
    auto dropped = std::chrono::steady_clock::now();
    ASSERT_TRUE(sim.WaitCount("accepted", 2, 5));
    EXPECT_LT(std::chrono::steady_clock::now() - dropped, 2s); // includes the first 1.5 s delay at worst
    int received = static_cast<int>(sim.Records().size());
    ASSERT_TRUE(sim.WaitCount("received", received + 1, 5));

    // A command is handled and shown; the clock is left alone.
    EXPECT_EQ(
        sim.Command(R"(send {"cmd":"KDLOGIN","result":"1","time":"2016/05/04 09:03:07","logresult":1})"),
        "ok 1");
    EXPECT_EQ(sim.Command(R"(send {"cmd":"KDTESTFLAGS","result":"0"})"), "ok 1");
    ASSERT_TRUE(WaitFor([&] { return tool.Out().find("status 15") != std::string::npos; }, 5s)) << tool.Out();

    auto stop = std::chrono::steady_clock::now();
    tool.Signal(SIGTERM);
    EXPECT_EQ(tool.Wait(5s), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - stop, 1s);
    std::string out = tool.Out();
    EXPECT_NE(out.find("KDLOGIN would set the clock to 2016/05/04 09:03:07"), std::string::npos) << out;
    EXPECT_NE(out.find("handled KDLOGIN"), std::string::npos) << out;
    EXPECT_NE(out.find("stopping on SIGTERM"), std::string::npos) << out;
    EXPECT_NE(out.find("stopped"), std::string::npos) << out;
    EXPECT_TRUE(std::filesystem::exists(dir.Path() + "/log"));
}
