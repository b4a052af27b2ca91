// Registration end to end: site-sim (pack server and FTP side) sends XSREGISTERINFO to
// tallyro-linkcheck running in a workstation folder, which downloads make-exam's package,
// lays out res/xsinfo and records the examinee for the session in force.
#include "LinkTestSupport.h"

#include "core/SysUtil.h"
#include "settings/IniFile.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>
#include <json/json.h>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// A program run in `dir` with its output in dir/out.txt; killed if still running at the end.
class Program
{
public:
    Program(const std::string& dir, std::vector<std::string> args) : m_out(dir + "/out.txt")
    {
        m_pid = ::fork();
        if (m_pid == 0) {
            const int out = ::open(m_out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (::chdir(dir.c_str()) != 0 || out < 0) {
                ::_exit(126);
            }
            ::dup2(out, 1);
            ::dup2(out, 2);
            std::vector<char*> argv;
            for (auto& a : args) {
                argv.push_back(a.data());
            }
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
    }
    ~Program()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            if (!linktest::WaitFor([&] { return ::waitpid(m_pid, nullptr, WNOHANG) == m_pid; }, 5s)) {
                ::kill(m_pid, SIGKILL);
                ::waitpid(m_pid, nullptr, 0);
            }
        }
    }
    std::string Out() const { return ReadAll(m_out); }

private:
    std::string m_out;
    pid_t m_pid = -1;
};

// The first session, in table order, whose end is not yet past (as the registration picks it).
int SessionInForce(const std::string& db)
{
    SQLite::Database exam(db);
    SQLite::Statement q(exam, "select kscc, endtime from kscc");
    const tallyro::SystemTime now = tallyro::GetLocalTimeNow();
    while (q.executeStep()) {
        tallyro::SystemTime end;
        const std::string text = q.getColumn(1).getString();
        if (tallyro::ParseDateTime(std::wstring(text.begin(), text.end()), end) &&
            tallyro::DiffSeconds(now, end) >= 0) {
            return q.getColumn(0).getInt();
        }
    }
    return -1;
}

std::vector<int> RecordedSessions(const std::string& db, const std::string& zkzh)
{
    std::vector<int> sessions;
    SQLite::Database exam(db);
    SQLite::Statement q(exam, "select kscc from ksxx where zkzh = ?");
    q.bind(1, zkzh);
    while (q.executeStep()) {
        sessions.push_back(q.getColumn(0).getInt());
    }
    return sessions;
}

TEST(RegistrationEndToEnd, LinkCheckRegistersFromTheSiteSimulator)
{
    linktest::TempDir dir;
    const std::string pkg = dir.Path() + "/pkg";
    const std::string site = dir.Path() + "/site";
    const std::string ws = dir.Path() + "/ws";
    fs::create_directories(site);
    fs::create_directories(ws + "/zconfig");
    ASSERT_EQ(std::system((std::string(TALLYRO_BIN_DIR) + "/make-exam " + pkg + " > /dev/null").c_str()), 0);
    fs::copy_file(pkg + "/jsdata.zip", site + "/jsdata.zip");

    linktest::SiteSim sim(dir.Path(), {"--ftp-root", site, "--ftp-log", dir.Path() + "/ftp.log"});
    ASSERT_TRUE(sim.Ready());
    Json::Value ready;
    std::istringstream(ReadAll(dir.Path() + "/site-sim-ready.json")) >> ready;
    const int ftpPort = ready["ftp_port"].asInt();
    ASSERT_GT(ftpPort, 0);

    const std::string zkzh = "2026010001";
    inifile::IniFile settings;
    ASSERT_EQ(settings.loadText("[SCHOOLNET]\nip=127.0.0.1\nport=" + std::to_string(sim.Port()) +
                                "\nheart=1000\nftpport=" + std::to_string(ftpPort) +
                                "\n[XSKTCONFIG]\nkscommit=1\nkszkzh=" + zkzh + "\n"),
              0);
    ASSERT_EQ(settings.save(ws + "/zconfig/config.tqc"), 0);

    Program tool(ws, {std::string(TALLYRO_BIN_DIR) + "/tallyro-linkcheck", "--keep-clock"});
    ASSERT_TRUE(sim.WaitCount("connections", 1, 10)) << tool.Out();
    EXPECT_EQ(sim.Command(R"(send {"cmd":"XSREGISTERINFO","result":"1","zkzh":"2026010001","sfzh":"1101",)"
                          R"("xm":"Student","xb":"1","ksh":"1","kscc":"1","kch":"1","pic":""})"),
              "ok 1");
    ASSERT_TRUE(linktest::WaitFor(
        [&] { return tool.Out().find("handled XSREGISTERINFO") != std::string::npos; }, 20s))
        << tool.Out();

    const std::string D = ws + "/res/xsinfo";
    EXPECT_EQ(ReadAll(D + "/jsdata.zip"), ReadAll(pkg + "/jsdata.zip"));
    EXPECT_EQ(ReadAll(D + "/info/st/ksdb.db"), ReadAll(pkg + "/info/st/ksdb.db"));
    ASSERT_TRUE(fs::exists(D + "/info/dj/ksdb.db")) << tool.Out();
    const int kscc = SessionInForce(D + "/info/dj/ksdb.db");
    EXPECT_GT(kscc, 0);
    EXPECT_EQ(RecordedSessions(D + "/info/dj/ksdb.db", zkzh), std::vector<int>{kscc}) << tool.Out();
    const std::string commands = ReadAll(dir.Path() + "/ftp.log");
    EXPECT_NE(commands.find("USER " + zkzh + "\nPASS ******\n"), std::string::npos) << commands;
    EXPECT_NE(commands.find("CWD .\n"), std::string::npos) << commands;
    EXPECT_NE(commands.find("RETR jsdata.zip\n"), std::string::npos) << commands;
}

} // namespace
