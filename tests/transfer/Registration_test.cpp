// Registration on XSREGISTERINFO: the analyzer downloads the exam data from the site's FTP
// side, lays out D/info and records the examinee for the session in force.
#include "context/AppContext.h"
#include "core/LogManager.h"
#include "examdata/ExamDataInUse.h"
#include "link/Analyzers.h"
#include "link/Vocabulary.h"
#include "transfer/FtpConnection.h"
#include "transfer/ZipBridge.h"

#include "TestSupport.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

using namespace tallyro::test;
namespace fs = std::filesystem;

namespace {

// Widens byte by byte, one wchar_t per char, with no character decoding.
std::wstring W(const std::string& s)
{
    return std::wstring(s.begin(), s.end());
}

// zkzh here matches the m_strZkzh the fixture sets, so the row recorded in ksxx is looked up under
// 2024001.
const char* const kMessage =
    R"({"cmd":"XSREGISTERINFO","result":"ok","zkzh":"2024001","sfzh":"110101200001010011",)"
    R"("xm":"Student","xb":"1","ksh":"7","kscc":"1","kch":"3","pic":""})";

// make-exam's package for a date ("" = today), built once per date and reused.
std::string SamplePackage(const std::string& date)
{
    // The static TempDir lives for the whole test program, so each date's package is built by the
    // first test that asks for it and reused by the rest.
    static TempDir packages;
    const std::string dir = packages / ("exam" + date);
    if (!Exists(dir + "/jsdata.zip")) {
        const std::string cmd = std::string(TALLYRO_BIN_DIR) + "/make-exam " + dir +
                                (date.empty() ? "" : " --date " + date) + " > /dev/null";
        // EXPECT rather than ASSERT, because this helper returns a value; a failed build shows up
        // later as a missing jsdata.zip.
        EXPECT_EQ(Run(cmd), 0) << cmd;
    }
    return dir;
}

// The files (no folder entries) of dir/info, as archive items.
std::vector<ZipItem> InfoFiles(const std::string& dir)
{
    // Only regular files are taken, so an archive built from these items has no folder entries at
    // all, including no info/dj/.
    std::vector<ZipItem> items;
    for (const auto& name : ListTree(dir + "/info")) {
        if (fs::is_regular_file(dir + "/info/" + name)) {
            items.push_back({"info/" + name, ReadFile(dir + "/info/" + name)});
        }
    }
    return items;
}

// The expected log of a download that never succeeds: three INFO retry lines from CreateKsInfo,
// then the two ERROR lines that end the registration.
const std::vector<std::string> kServerDownLines = {"INFO ks file download fail,try again @CreateKsInfo",
                                                   "INFO ks file download fail,try again @CreateKsInfo",
                                                   "INFO ks file download fail,try again @CreateKsInfo",
                                                   "ERROR ks down fail @CreateKsInfo",
                                                   "ERROR ks create info fail!!! @AnalyzeData"};

class RegistrationTest : public ::testing::Test
{
protected:
    // Log files go to tmp/log, where Lines() reads them. The zip plugin is loaded from the build's
    // bin folder, and the context is filled before g_pAppContext exposes it to the analyzer.
    RegistrationTest()
    {
        fs::create_directories(tmp / "log/");
        log.SetLoggerPath(0, tmp / "log/");
        log.SetLoggerDisplay(0, false);
        log.Start();
        tallyro::SetLogManager(&log);
        tallyro::SetZipLibraryDir(TALLYRO_BIN_DIR);
        tallyro::SetFtpTimeouts({2000, 2000, 2000});
        ctx.m_strIp.Set(L"127.0.0.1");
        ctx.m_strZkzh.Set(L"2024001");
        ctx.m_strDataDir.Set(W(D));
        g_pAppContext = &ctx;
    }
    ~RegistrationTest() override
    {
        // The global hooks are cleared before the logger stops and the other process-wide settings
        // are reset, so the next test starts from defaults.
        g_pAppContext = nullptr;
        tallyro::SetLogManager(nullptr);
        log.Stop();
        tallyro::SetZipLibraryDir("");
        tallyro::SetFtpTimeouts({});
    }

    // Serves `archive` as jsdata.zip and runs the analyzer on the message.
    bool Register(const std::string& archive, const FtpSideOptions& extra = {})
    {
        // An empty archive path leaves site without jsdata.zip, so the server runs but has nothing
        // to serve.
        fs::create_directories(site);
        if (!archive.empty()) {
            fs::copy_file(archive, site + "/jsdata.zip", fs::copy_options::overwrite_existing);
        }
        FtpSideOptions options = extra;
        options.root = site;
        // Assigning a new FtpSide destroys the one from an earlier call, and the context is
        // pointed at the new port.
        ftp = std::make_unique<FtpSide>(options);
        EXPECT_TRUE(ftp->Started());
        ctx.m_strFtpPort.Set(ftp->WPort());
        return Analyze();
    }
    bool Analyze()
    {
        // The analyzer reads the message straight from kMessage, so each call repeats the same
        // registration against whatever server m_strFtpPort names.
        CAnalyzrsREGISTERINFO analyzer(tallyro::CMD_XSREGISTERINFO, nullptr);
        analyzer.m_pData = kMessage;
        analyzer.m_nDataLen = static_cast<int32_t>(std::strlen(kMessage));
        return analyzer.AnalyzeData();
    }

    // The registration's log lines: level and quoted message, in order.
    std::vector<std::string> Lines() const
    {
        // Each log file is read in sorted name order. Offset 10 is the length of `Vantorix "` and
        // 23 the length of `CAnalyzrsREGISTERINFO::`. A line such as `... ERROR  mod Vantorix "ks
        // down fail" CAnalyzrsREGISTERINFO::CreateKsInfo (f):9` becomes "ERROR ks down fail
        // @CreateKsInfo".
        std::vector<std::string> lines;
        for (const auto& name : ListTree(tmp / "log")) {
            std::istringstream in(ReadFile(tmp / "log/" + name));
            for (std::string line; std::getline(in, line);) {
                // ... LEVEL  module Vantorix "message" function (file):line
                const size_t tag = line.find("Vantorix \"");
                if (tag == std::string::npos) {
                    continue;
                }
                const size_t end = line.find('"', tag + 10);
                const size_t function = line.find("CAnalyzrsREGISTERINFO::", end);
                if (function == std::string::npos) {
                    continue; // a line of another part (the FTP client's own)
                }
                for (const char* level : {"INFO", "ERROR"}) {
                    // The level is taken only from a " INFO " or " ERROR " that comes before the
                    // message tag, so those words inside the message do not count.
                    if (line.find(std::string(" ") + level + " ") < tag) {
                        lines.push_back(std::string(level) + " " + line.substr(tag + 10, end - tag - 10) +
                                        " @" +
                                        line.substr(function + 23, line.find(' ', function) - function - 23));
                    }
                }
            }
        }
        return lines;
    }

    // The sessions recorded for an examinee in the working database.
    std::vector<int> Ksxx(const std::string& zkzh) const
    {
        std::vector<int> rows;
        SQLite::Database db(D + "/info/dj/ksdb.db");
        SQLite::Statement q(db, "select kscc from ksxx where zkzh = ?");
        q.bind(1, zkzh);
        while (q.executeStep()) {
            rows.push_back(q.getColumn(0).getInt());
        }
        return rows;
    }

    TempDir tmp;
    // D and site are built from tmp, which is declared first and therefore already holds its path
    // when these initializers run.
    std::string D = tmp / "launch/res/xsinfo";
    std::string site = tmp / "site";
    tallyro::LogManager log;
    CAppContext ctx;
    std::unique_ptr<FtpSide> ftp;
};

TEST_F(RegistrationTest, DownloadsLaysOutTheDataAndRecordsTheExaminee)
{
    const std::string pkg = SamplePackage("");
    // A folder absent from the package must not survive, because info is replaced as a whole.
    WriteFile(D + "/info/stale/old.txt", "from an earlier package");
    ASSERT_TRUE(Register(pkg + "/jsdata.zip"));

    EXPECT_EQ(ReadFile(D + "/jsdata.zip"), ReadFile(pkg + "/jsdata.zip")); // kept
    EXPECT_FALSE(Exists(D + "/info/stale"));
    // Only the size of the question database is compared here; the copy in D must be neither
    // truncated nor padded.
    EXPECT_EQ(ReadFile(D + "/info/st/ksdb.db").size(), ReadFile(pkg + "/info/st/ksdb.db").size());
    EXPECT_TRUE(Exists(D + "/info/other/ksxz.rtf"));
    // The session in force: today's all-day session, or tomorrow's in the last second of the day.
    const int kscc = ctx.m_nKscc;
    EXPECT_TRUE(kscc == 1 || kscc == 2) << kscc;
    EXPECT_NE(ctx.m_tmKsccEnd.Get().wYear, 0);
    EXPECT_EQ(Ksxx("2024001"), std::vector<int>{kscc});
    // A successful registration writes no INFO or ERROR line from the analyzer's own functions.
    EXPECT_TRUE(Lines().empty());
}

TEST_F(RegistrationTest, APackageWithoutTheEmptyWorkingFolderStillRegisters)
{
    const std::string pkg = SamplePackage("");
    // Entries beside info/ land in D as the archive has them, over earlier files.
    std::vector<ZipItem> items = InfoFiles(pkg);
    items.push_back({"extra/readme.txt", "new"});
    WriteFile(D + "/extra/readme.txt", "old");
    WriteFile(D + "/extra/kept.txt", "kept");
    ASSERT_TRUE(MakeZip(tmp / "nodj.zip", items));
    ASSERT_TRUE(Register(tmp / "nodj.zip"));
    EXPECT_EQ(Ksxx("2024001").size(), 1u);
    EXPECT_EQ(ReadFile(D + "/extra/readme.txt"), "new");
    EXPECT_EQ(ReadFile(D + "/extra/kept.txt"), "kept");
}

TEST_F(RegistrationTest, ServerDownTriesThreeTimesAndTouchesNothing)
{
    WriteFile(D + "/info/dj/ksdb.db", "earlier working copy");
    // No FtpSide is started here: the port has no listener, so every download attempt is refused
    // and the earlier working copy must stay byte for byte.
    ctx.m_strFtpPort.Set(std::to_wstring(ClosedPort()));
    EXPECT_FALSE(Analyze());
    EXPECT_EQ(Lines(), kServerDownLines);
    EXPECT_EQ(ReadFile(D + "/info/dj/ksdb.db"), "earlier working copy");
}

TEST_F(RegistrationTest, FailureRowsOfThePackageAndTheSessions)
{
    // nost.zip lacks info/st, and slip.zip pairs a valid entry with one whose name climbs out of
    // D.
    ASSERT_TRUE(MakeZip(tmp / "nost.zip", {{"info/other/ksxz.rtf", "{\\rtf1}"}}));
    ASSERT_TRUE(MakeZip(tmp / "slip.zip", {{"info/st/a", "a"}, {"../../outside.txt", "evil"}}));
    const struct
    {
        std::string archive;
        std::vector<std::string> lines;
    } cases[] = {
        {tmp / "nost.zip",
         {"ERROR create ks dj fail @CreateKsInfo", "ERROR ks create info fail!!! @AnalyzeData"}},
        {tmp / "slip.zip",
         {"ERROR zip kd res extract fail @CreateKsInfo", "ERROR ks create info fail!!! @AnalyzeData"}},
        {SamplePackage("2001-02-03") + "/jsdata.zip", {"ERROR ks create kscc fail!!! @AnalyzeData"}},
        {tmp / "missing.zip", kServerDownLines},
    };
    for (const auto& c : cases) {
        fs::remove_all(tmp / "log");
        fs::create_directories(tmp / "log");
        fs::remove(site + "/jsdata.zip");
        // The data of an earlier package stays as it was when the new one is bad.
        fs::remove_all(D + "/info");
        WriteFile(D + "/info/st/ksdb.db", "earlier package");
        WriteFile(D + "/info/dj/ksdb.db", "earlier answers");
        EXPECT_FALSE(Register(Exists(c.archive) ? c.archive : "")) << c.archive;
        EXPECT_EQ(Lines(), c.lines) << c.archive;
        // The earlier data is checked only for cases that end in "ks create info fail", where the
        // new package was rejected before the earlier info was replaced.
        if (c.lines.back() == "ERROR ks create info fail!!! @AnalyzeData") {
            EXPECT_EQ(ReadFile(D + "/info/st/ksdb.db"), "earlier package") << c.archive;
            EXPECT_EQ(ReadFile(D + "/info/dj/ksdb.db"), "earlier answers") << c.archive;
            EXPECT_EQ(ListTree(D + "/info"),
                      (std::vector<std::string>{"dj", "dj/ksdb.db", "st", "st/ksdb.db"}));
        }
        for (const auto& name : ListTree(D)) {
            // Staging folders have ".info-" in their names, and none may be left behind after a
            // failure.
            EXPECT_EQ(name.find(".info-"), std::string::npos) << name; // nothing staged is left
        }
    }
    // Neither the launch folder nor res may receive the file that slip.zip tried to write above D.
    EXPECT_FALSE(Exists(tmp / "launch/outside.txt"));
    EXPECT_FALSE(Exists(tmp / "launch/res/outside.txt"));
}

TEST_F(RegistrationTest, RecordingTheExamineeFailsWithoutTheKsxxTable)
{
    const std::string pkg = SamplePackage("");
    const std::string copy = tmp / "noksxx";
    fs::create_directories(copy);
    fs::copy(pkg + "/info", copy + "/info", fs::copy_options::recursive);
    {
        SQLite::Database db(copy + "/info/st/ksdb.db", SQLite::OPEN_READWRITE);
        // Dropping ksxx from the question database leaves everything else valid, so only the final
        // recording step fails.
        db.exec("drop table ksxx");
    }
    ASSERT_TRUE(MakeZip(tmp / "noksxx.zip", InfoFiles(copy)));
    EXPECT_FALSE(Register(tmp / "noksxx.zip"));
    EXPECT_EQ(Lines(), std::vector<std::string>{"ERROR ks create ksxx fail!!! @AnalyzeData"});
    // m_nKscc is already set when recording fails, because the session is chosen before the
    // examinee is recorded.
    EXPECT_NE(ctx.m_nKscc, 0); // the session was chosen before
}

TEST_F(RegistrationTest, RefusedWhileTheExamHoldsTheWorkingData)
{
    const std::string pkg = SamplePackage("");
    ASSERT_TRUE(Register(pkg + "/jsdata.zip"));
    const std::string working = D + "/info/dj/ksdb.db";
    const std::string before = ReadFile(working);
    struct stat held
    {
    };
    // The inode taken before the exam holds the data proves afterwards that the file was not
    // replaced by a new one under the same name.
    ASSERT_EQ(::stat(working.c_str(), &held), 0);
    {
        // While this object lives, the analyzer refuses to delete the working data; leaving the
        // block releases it.
        CExamDataInUse exam;
        fs::remove_all(tmp / "log");
        fs::create_directories(tmp / "log");
        EXPECT_FALSE(Analyze());
        EXPECT_EQ(Lines(), (std::vector<std::string>{"ERROR delete aready ks file fail @CreateKsInfo",
                                                     "ERROR ks create info fail!!! @AnalyzeData"}));
        // The very file the exam holds open is still in place, unchanged.
        struct stat now
        {
        };
        ASSERT_EQ(::stat(working.c_str(), &now), 0);
        EXPECT_EQ(now.st_ino, held.st_ino);
        EXPECT_EQ(ReadFile(working), before);
    }
    // Once the exam has let go, the next registration goes through.
    EXPECT_TRUE(Analyze());
}

TEST_F(RegistrationTest, AnEmptyTicketNumberDownloadsAnonymously)
{
    // With an empty ticket number the login is USER anonymous, and the row is recorded under an
    // empty zkzh.
    ctx.SetZkzh(L"");
    ASSERT_TRUE(Register(SamplePackage("") + "/jsdata.zip"));
    const auto commands = ftp->Commands();
    EXPECT_NE(std::find(commands.begin(), commands.end(), "USER anonymous"), commands.end());
    EXPECT_EQ(Ksxx(""), std::vector<int>{ctx.m_nKscc});
}

} // namespace
