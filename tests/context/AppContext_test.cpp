/*
 * Tests CAppContext loading its settings from ./zconfig/config.tqc, which the fixture makes by
 * running the external settings tool on plain INI text. Each test runs in a fresh temporary folder
 * that is also the working directory. For the test's lifetime the global g_pAppContext points at
 * the fixture's own context. The tests check which fields Init and LoadConfig fill and how
 * kscommit and cztuptime are read. They also check that a failed load leaves the context invalid,
 * with no logic client and a logged reason, that SetConfigValue writes to the file first loaded,
 * and that GetZkzh hands other threads whole values.
 */
#include "context/AppContext.h"

#include "core/LogManager.h"
#include "link/LogicClient.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Each test works in its own folder, which is also the working directory while it runs.
class AppContextTest : public ::testing::Test
{
protected:
    // The order matters. mkdtemp replaces the trailing XXXXXX in place, so the pattern's own
    // buffer is passed. The old working directory is saved before the change so the destructor can
    // go back to it.
    AppContextTest()
    {
        std::string pattern = (fs::temp_directory_path() / "tallyro-context-XXXXXX").string();
        m_root = fs::path(mkdtemp(pattern.data()));
        m_oldCwd = fs::current_path();
        fs::current_path(m_root);
        // Any code that reads g_pAppContext during the test reaches m_context.
        g_pAppContext = &m_context;
    }
    ~AppContextTest() override
    {
        // The global is cleared in the destructor body, before the members are destroyed, so it
        // never points at a destroyed context.
        g_pAppContext = nullptr;
        // The process leaves m_root before it is removed. The error_code overload of remove_all
        // keeps a failed removal from throwing out of a destructor.
        fs::current_path(m_oldCwd);
        std::error_code ec;
        fs::remove_all(m_root, ec);
    }

    // Writes ./zconfig/config.tqc from plain INI text with the settings tool.
    void WriteSettings(const std::string& ini, const fs::path& dir = ".")
    {
        fs::create_directories(dir / "zconfig");
        std::ofstream(dir / "settings.ini", std::ios::binary) << ini;
        // The shell command is '<bin dir>/tallyro-settings' encode '<ini>' '<tqc>'. The single
        // quotes keep blanks in the temporary path together.
        const std::string command = std::string("'") + TALLYRO_BIN_DIR + "/tallyro-settings' encode '" +
                                    (dir / "settings.ini").string() + "' '" +
                                    (dir / "zconfig/config.tqc").string() + "'";
        // ASSERT_EQ in a void helper only returns from WriteSettings. A failed encode is recorded
        // as a fatal failure, but the calling test carries on.
        ASSERT_EQ(std::system(command.c_str()), 0);
    }

    // Gives the wide form of the working directory, from which the expected data directory is
    // built.
    static std::wstring Cwd() { return fs::current_path().wstring(); }

    fs::path m_root;
    fs::path m_oldCwd;
    CAppContext m_context;
};

// Every value here differs from the others, so each expectation in LoadsSettingsWrittenByTheTool
// ties exactly one key to one field.
constexpr const char* kFullSettings = "[SCHOOLNET]\n"
                                      "ip=127.0.0.1\n"
                                      "port=9\n"
                                      "heart=30\n"
                                      "ftpport=2121\n"
                                      "[XSKTCONFIG]\n"
                                      "cztuptime=60000\n"
                                      "kscommit=1\n"
                                      "kszkzh=2026010001\n"
                                      "ksjjtype=2\n";

// Before Init the context already counts as valid. It holds no ticket number, zero and default
// times, and no logic client.
TEST_F(AppContextTest, FreshContextIsValidAndEmpty)
{
    EXPECT_TRUE(m_context.IsValid());
    EXPECT_EQ(m_context.GetZkzh(), L"");
    EXPECT_EQ(m_context.m_nKmbh, 0);
    EXPECT_EQ(m_context.m_tmKsccBegin.Get(), tallyro::SystemTime());
    EXPECT_EQ(m_context.m_pLogicClient, nullptr);
}

// String keys stay text, and cztuptime becomes an int. The absent ftp password reads as empty, and
// the data directory is the working directory plus /res/xsinfo. A successful Init also creates the
// logic client.
TEST_F(AppContextTest, LoadsSettingsWrittenByTheTool)
{
    WriteSettings(kFullSettings);
    ASSERT_TRUE(m_context.Init());
    EXPECT_TRUE(m_context.IsValid());
    EXPECT_EQ(m_context.m_strIp.Get(), L"127.0.0.1");
    EXPECT_EQ(m_context.m_strPort.Get(), L"9");
    EXPECT_EQ(m_context.m_strHeart.Get(), L"30");
    EXPECT_EQ(m_context.m_strFtpPort.Get(), L"2121");
    EXPECT_EQ(m_context.m_nCztUpTime, 60000);
    EXPECT_EQ(m_context.m_strKsCommit.Get(), L"1");
    EXPECT_EQ(m_context.GetZkzh(), L"2026010001");
    EXPECT_EQ(m_context.m_strKsJjType.Get(), L"2");
    EXPECT_EQ(m_context.m_strFtpPass.Get(), L"");
    EXPECT_EQ(m_context.m_strDataDir.Get(), Cwd() + L"/res/xsinfo");
    EXPECT_NE(m_context.m_pLogicClient, nullptr);
}

// Only kscommit exactly "1" presets the admission-ticket number and ksjjtype; any other value
// clears a number set before.
TEST_F(AppContextTest, KscommitRules)
{
    // The comparison is on text. "01" is numerically 1 but does not preset, and " 1" keeps its
    // leading blank and fails too. A missing key behaves like any other non-"1" value.
    const std::vector<std::pair<std::optional<std::string>, bool>> cases = {
        {"1", true}, {"0", false}, {"", false}, {" 1", false}, {"01", false}, {std::nullopt, false}};
    for (const auto& [kscommit, preset] : cases) {
        SCOPED_TRACE(kscommit ? "'" + *kscommit + "'" : "no key");
        std::string ini = "[XSKTCONFIG]\nkszkzh=2026010003\nksjjtype=1\n";
        if (kscommit) {
            // Lines are trimmed at both ends by the store, so only a leading blank survives.
            ini += "kscommit=" + *kscommit + "\n";
        }
        WriteSettings(ini);
        // A number is set before every load, so a false case proves the load clears an earlier
        // number rather than merely leaving it empty.
        m_context.SetZkzh(L"set-at-login");
        // The same context is reloaded case after case without Init, so each case also checks that
        // LoadConfig overwrites what the previous case loaded.
        ASSERT_TRUE(m_context.LoadConfig());
        EXPECT_EQ(m_context.GetZkzh(), preset ? L"2026010003" : L"");
        EXPECT_EQ(m_context.m_strKsJjType.Get(), preset ? L"1" : L"");
    }
}

TEST_F(AppContextTest, CztUpTimeConversion)
{
    // Empty, non-numeric and missing values all give 0. Only digit strings carry through.
    const std::vector<std::pair<std::optional<std::string>, int>> cases = {
        {"60000", 60000}, {"0", 0}, {"", 0}, {"abc", 0}, {std::nullopt, 0}, {"1500", 1500}};
    for (const auto& [value, expected] : cases) {
        SCOPED_TRACE(value ? *value : "no key");
        // The no-key case still writes one XSKTCONFIG key, so the file exists and loads and only
        // cztuptime is absent.
        WriteSettings(value ? "[XSKTCONFIG]\ncztuptime=" + *value + "\n" : "[XSKTCONFIG]\nkscommit=0\n");
        // The -1 sentinel means an expected 0 proves the load wrote 0 and did not just keep the
        // earlier value.
        m_context.m_nCztUpTime = -1;
        ASSERT_TRUE(m_context.LoadConfig());
        EXPECT_EQ(m_context.m_nCztUpTime, expected);
    }
}

// Without [SCHOOLNET] the connection strings are empty, yet Init succeeds and the client is still
// created.
TEST_F(AppContextTest, MissingSchoolnetSectionStillLoads)
{
    WriteSettings("[XSKTCONFIG]\ncztuptime=60000\nkscommit=0\n");
    ASSERT_TRUE(m_context.Init());
    EXPECT_TRUE(m_context.IsValid());
    EXPECT_EQ(m_context.m_strIp.Get(), L"");
    EXPECT_EQ(m_context.m_strPort.Get(), L"");
    EXPECT_EQ(m_context.m_strHeart.Get(), L"");
    EXPECT_EQ(m_context.m_strFtpPort.Get(), L"");
    EXPECT_NE(m_context.m_pLogicClient, nullptr);
}

// This covers two failures: no settings file at all, and a file written as plain text instead of
// by the tool.
TEST_F(AppContextTest, MissingOrUnreadableFileMakesTheContextInvalid)
{
    EXPECT_FALSE(m_context.Init());
    EXPECT_FALSE(m_context.IsValid());
    EXPECT_EQ(m_context.m_pLogicClient, nullptr);

    // A second, fresh context is used because m_context has already gone through one failed Init.
    CAppContext other;
    fs::create_directories("zconfig");
    std::ofstream("zconfig/config.tqc", std::ios::binary) << "plain text, not scrambled\n";
    EXPECT_FALSE(other.Init());
    EXPECT_FALSE(other.IsValid());
    EXPECT_EQ(other.m_pLogicClient, nullptr);
}

TEST_F(AppContextTest, AContextThatCannotLoadSaysWhy)
{
    struct Case
    {
        const char* name;
        std::string folder;
        const char* settings; // nullptr: no settings file
        // A substring that must appear somewhere in the log files after this case's Init.
        const char* logged;
    };
    // The third case has a full, valid settings file, so its only fault is the folder name that is
    // not UTF-8.
    const Case cases[] = {
        {"no settings file", "plain", nullptr,
         "settings file ./zconfig/config.tqc missing or unreadable in "},
        {"garbage", "garbage", "", "settings file ./zconfig/config.tqc not loaded: "},
        {"working directory not UTF-8", "bad-\xff\xfe", kFullSettings,
         "no data directory: the working directory cannot be read or its name is not UTF-8"},
    };
    // This local manager writes into m_root/log with the console off. Installed as the global log
    // manager, it puts the context's failure messages into files the test can read.
    tallyro::LogManager log;
    log.SetLoggerPath(0, (m_root / "log").string() + "/");
    log.SetLoggerDisplay(0, false);
    log.Start();
    tallyro::SetLogManager(&log);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = m_root / c.folder;
        fs::create_directories(folder);
        // A non-empty text goes through the tool. An empty text gives a raw plain-text file.
        // nullptr writes nothing.
        if (c.settings && *c.settings) {
            WriteSettings(c.settings, folder);
        } else if (c.settings) {
            fs::create_directories(folder / "zconfig");
            std::ofstream(folder / "zconfig/config.tqc", std::ios::binary) << "plain text, not scrambled\n";
        }
        // Each case runs in its own folder, made the working directory before a new context loads.
        fs::current_path(folder);
        CAppContext context;
        EXPECT_FALSE(context.Init());
        EXPECT_FALSE(context.IsValid());
        EXPECT_TRUE(context.m_strDataDir.Get().empty()); // no path the dialogs could start at the root
        std::string text;
        // Every file in the log folder is read because the test does not depend on which file gets
        // the line. Text from earlier cases stays, but each case's expected message is distinct.
        for (const auto& entry : fs::directory_iterator(m_root / "log")) {
            std::ifstream in(entry.path(), std::ios::binary);
            text.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        EXPECT_NE(text.find(c.logged), std::string::npos) << text;
    }
    // The global is cleared before Stop and before log goes out of scope, so it never points at a
    // stopped or destroyed manager.
    tallyro::SetLogManager(nullptr);
    log.Stop();
}

// The file and the data directory are taken relative to the working directory of each load.
TEST_F(AppContextTest, WorkingDirectoryAtLoadTime)
{
    WriteSettings(kFullSettings);
    ASSERT_TRUE(m_context.Init());
    EXPECT_EQ(m_context.m_strDataDir.Get(), (m_root.wstring() + L"/res/xsinfo"));

    const fs::path elsewhere = m_root / "elsewhere";
    // The second file has only the ip key, so the reload has to pick it up from the new working
    // directory.
    WriteSettings("[SCHOOLNET]\nip=127.0.0.2\n", elsewhere);
    fs::current_path(elsewhere);
    // LoadConfig reads ./zconfig/config.tqc of the current working directory and recomputes the
    // data directory from it.
    ASSERT_TRUE(m_context.LoadConfig());
    EXPECT_EQ(m_context.m_strIp.Get(), L"127.0.0.2");
    EXPECT_EQ(m_context.m_strDataDir.Get(), Cwd() + L"/res/xsinfo");
}

// A write saves the file at once; only a reload changes the fields. A reload that fails
// leaves no connection client behind.
TEST_F(AppContextTest, SetConfigValueWritesAndReloads)
{
    WriteSettings(kFullSettings);
    ASSERT_TRUE(m_context.Init());

    // With the last argument false the file changes at once, but the fields keep the values loaded
    // by Init.
    m_context.SetConfigValue("XSKTCONFIG", "kscommit", "0", false);
    EXPECT_EQ(m_context.GetZkzh(), L"2026010001");
    inifile::IniFile saved;
    // The saved file is read back directly with IniFile.load, which is expected to return 0.
    ASSERT_EQ(saved.load("./zconfig/config.tqc"), 0);
    std::string value;
    saved.getValue("XSKTCONFIG", "kscommit", value);
    EXPECT_EQ(value, "0");
    // The untouched ip shows that the write keeps every other key of the file.
    saved.getValue("SCHOOLNET", "ip", value);
    EXPECT_EQ(value, "127.0.0.1");

    // With reload, kscommit 0 clears the preset ticket number.
    m_context.SetConfigValue("XSKTCONFIG", "kscommit", "0", true);
    EXPECT_EQ(m_context.GetZkzh(), L"");
    EXPECT_EQ(m_context.m_strKsCommit.Get(), L"0");
    EXPECT_NE(m_context.m_pLogicClient, nullptr);

    // From a folder without zconfig/ the reload fails (the write goes to the file loaded).
    fs::create_directories(m_root / "empty");
    fs::current_path(m_root / "empty");
    // The write still goes to m_root/zconfig, but the reload looks in empty/ and fails, dropping
    // both the client and validity.
    m_context.SetConfigValue("XSKTCONFIG", "kscommit", "1", true);
    EXPECT_EQ(m_context.m_pLogicClient, nullptr);
    EXPECT_FALSE(m_context.IsValid());
}

// The entry point moves to ../Vantorix after Init; the end screen's write must still reach the
// file the next start reads.
TEST_F(AppContextTest, TheWriteReachesTheFileReadAtStartUp)
{
    // The settings file lives only in launch/. Init runs there, and then the process moves to the
    // sibling Vantorix/.
    WriteSettings(kFullSettings, "launch");
    fs::create_directories(m_root / "Vantorix");
    fs::current_path(m_root / "launch");
    ASSERT_TRUE(m_context.Init());
    fs::current_path("../Vantorix");
    m_context.SetConfigValue("XSKTCONFIG", "kscommit", "0", false);

    // No zconfig appears under Vantorix, which shows the write did not follow the working
    // directory.
    EXPECT_FALSE(fs::exists(m_root / "Vantorix/zconfig"));
    inifile::IniFile saved;
    ASSERT_EQ(saved.load((m_root / "launch/zconfig/config.tqc").string()), 0);
    std::string value;
    saved.getValue("XSKTCONFIG", "kscommit", value);
    EXPECT_EQ(value, "0");
    saved.getValue("SCHOOLNET", "ip", value);
    EXPECT_EQ(value, "127.0.0.1");
}

// A file the context could not read is never overwritten by a write.
TEST_F(AppContextTest, NoWriteAfterAFailedLoad)
{
    WriteSettings(kFullSettings);
    {
        // One appended byte makes the file unloadable. The temporary stream flushes it when it is
        // destroyed, before the size is taken.
        std::ofstream(m_root / "zconfig/config.tqc", std::ios::binary | std::ios::app) << 'x';
    }
    const fs::path file = m_root / "zconfig/config.tqc";
    const auto size = fs::file_size(file);
    EXPECT_FALSE(m_context.Init());
    // A write after a failed Init must leave the file byte for byte as it was, which the size
    // check and the failing reload confirm.
    m_context.SetConfigValue("XSKTCONFIG", "kscommit", "0", false);
    EXPECT_EQ(fs::file_size(file), size);
    inifile::IniFile back;
    back.setErrorStream(nullptr);
    EXPECT_EQ(back.load(file.string()), -1); // still the same damaged file, all keys in it
}

// Readers on other threads always see one whole admission-ticket number.
TEST_F(AppContextTest, ConcurrentReadersSeeWholeValues)
{
    // The two values have different lengths, so a read that mixed parts of both would match
    // neither.
    const std::wstring a(64, L'a');
    const std::wstring b = L"2026010002";
    m_context.SetZkzh(a);
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};
    std::thread reader([&] {
        while (!stop) {
            const std::wstring seen = m_context.GetZkzh();
            if (seen != a && seen != b) {
                ++torn;
            }
        }
    });
    // 20000 alternating writes of the ticket number, plus writes to m_strXm from this thread while
    // the reader loops.
    for (int i = 0; i < 20000; ++i) {
        m_context.SetZkzh(i % 2 ? a : b);
        m_context.m_strXm = i % 2 ? a : b;
    }
    stop = true;
    reader.join();
    // torn counts every read that matched neither value.
    EXPECT_EQ(torn, 0);
}

} // namespace
