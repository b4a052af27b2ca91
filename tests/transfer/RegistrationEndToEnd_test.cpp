// Registration end to end: site-sim (pack server and FTP side) sends XSREGISTERINFO to
// tallyro-linkcheck running in a workstation folder, which downloads make-exam's package,
// lays out res/xsinfo and records the examinee for the session in force.
#include "LinkTestSupport.h"

#include "core/SysTime.h"
#include "settings/IniFile.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>
#include <json/json.h>

#include <filesystem>
#include <fstream>
#include <sstream>

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// The first session, in table order, whose end is not yet past (as the registration picks it).
int SessionInForce(const std::string& db)
{
    // Steps through the kscc rows in the table's own order and returns the first whose endtime
    // parses and for which DiffSeconds(now, end) is not negative. It returns -1 when no row
    // qualifies, which the EXPECT_GT below treats as a failure.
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

// Returns every kscc stored in ksxx for one zkzh, in query order, so a single registration should
// yield exactly one value.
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
    // make-exam writes the package folder, and its jsdata.zip is copied into the FTP root so the
    // simulator serves the very bytes the checks below compare against.
    ASSERT_EQ(std::system((std::string(TALLYRO_BIN_DIR) + "/make-exam " + pkg + " > /dev/null").c_str()), 0);
    fs::copy_file(pkg + "/jsdata.zip", site + "/jsdata.zip");

    // The simulator writes site-sim-ready.json, which is read for the FTP port, and logs FTP
    // commands to ftp.log, which the last checks read.
    linktest::SiteSim sim(dir.Path(), {"--ftp-root", site, "--ftp-log", dir.Path() + "/ftp.log"});
    ASSERT_TRUE(sim.Ready());
    Json::Value ready;
    std::istringstream(linktest::ReadFile(dir.Path() + "/site-sim-ready.json")) >> ready;
    const int ftpPort = ready["ftp_port"].asInt();
    ASSERT_GT(ftpPort, 0);

    const std::string zkzh = "2026010001";
    inifile::IniFile settings;
    // The config points the tool at the simulator's pack port and FTP port, and kszkzh is the zkzh
    // the message carries and the USER command checked at the end expects.
    ASSERT_EQ(settings.loadText("[SCHOOLNET]\nip=127.0.0.1\nport=" + std::to_string(sim.Port()) +
                                "\nheart=1000\nftpport=" + std::to_string(ftpPort) +
                                "\n[XSKTCONFIG]\nkscommit=1\nkszkzh=" + zkzh + "\n"),
              0);
    ASSERT_EQ(settings.save(ws + "/zconfig/config.tqc"), 0);

    linktest::ChildProcess tool(ws, {std::string(TALLYRO_BIN_DIR) + "/tallyro-linkcheck", "--keep-clock"});
    // The message is sent only after the simulator has counted the tool's connection, so it has a
    // client to go to.
    ASSERT_TRUE(sim.WaitCount("connections", 1, 10)) << tool.Out();
    EXPECT_EQ(sim.Command(R"(send {"cmd":"XSREGISTERINFO","result":"1","zkzh":"2026010001","sfzh":"1101",)"
                          R"("xm":"Student","xb":"1","ksh":"1","kscc":"1","kch":"1","pic":""})"),
              "ok 1");
    // The tool handles the message on its own schedule, so its output line is awaited for up to 20
    // seconds before the files are checked.
    ASSERT_TRUE(linktest::WaitFor(
        [&] { return tool.Out().find("handled XSREGISTERINFO") != std::string::npos; }, 20s))
        << tool.Out();

    const std::string D = ws + "/res/xsinfo";
    EXPECT_EQ(linktest::ReadFile(D + "/jsdata.zip"), linktest::ReadFile(pkg + "/jsdata.zip"));
    EXPECT_EQ(linktest::ReadFile(D + "/info/st/ksdb.db"), linktest::ReadFile(pkg + "/info/st/ksdb.db"));
    ASSERT_TRUE(fs::exists(D + "/info/dj/ksdb.db")) << tool.Out();
    // The session is recomputed from the laid-out working database the way the registration picks
    // it, and it must be the only one recorded for the examinee.
    const int kscc = SessionInForce(D + "/info/dj/ksdb.db");
    EXPECT_GT(kscc, 0);
    EXPECT_EQ(RecordedSessions(D + "/info/dj/ksdb.db", zkzh), std::vector<int>{kscc}) << tool.Out();
    // The FTP log shows a login with the ticket number and a masked password, then CWD . and RETR
    // of the package.
    const std::string commands = linktest::ReadFile(dir.Path() + "/ftp.log");
    EXPECT_NE(commands.find("USER " + zkzh + "\nPASS ******\n"), std::string::npos) << commands;
    EXPECT_NE(commands.find("CWD .\n"), std::string::npos) << commands;
    EXPECT_NE(commands.find("RETR jsdata.zip\n"), std::string::npos) << commands;
}

} // namespace
