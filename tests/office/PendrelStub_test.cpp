// The document server plugin with a stub office: the order of the calls the office sees, saving
// on close, and every call bounded when the office misbehaves.
#include "OfficeTestSupport.h"

#include "ExamFixture.h"
#include "settings/IniFile.h"

#include <cstdlib>
#include <gtest/gtest.h>

namespace tallyro::test {
namespace {

const std::string kStub = std::string(TALLYRO_SOURCE_DIR) + "/tests/office/stub_office.py";

class PendrelStubTest : public ::testing::Test
{
protected:
    // Every test gets its own folder holding three documents and a bridge that runs the stub
    // script as both office and helper. PENDREL_STUB_DIR is set first, so that stub processes
    // started later find this folder for calls.log and for flag files.
    void SetUp() override
    {
        ::setenv("PENDREL_STUB_DIR", m_dir.path().c_str(), 1);
        fs::create_directories(m_dir.path() / "docs");
        for (const char* name : {"a.docx", "b.docx", "c.xlsx"}) {
            // Each document starts as "original <name>\n". The save checks below compare against
            // this text, and the stub's edit appends "edited by stub\n" to it.
            std::ofstream(m_dir.path() / "docs" / name) << "original " << name << "\n";
        }
        m_bridge = MakeBridge();
        ASSERT_TRUE(m_bridge->IsLoaded());
        m_bridge->SetOption("office", kStub);
        m_bridge->SetOption("helper", kStub);
        m_bridge->SetOption("workdir", (m_dir.path() / "work").string());
        // The close limit of 800 is what lets the hanging-close test require Close to return
        // within five seconds. The init limit is lowered further where InitServ is meant to fail.
        m_bridge->SetOption("initlimit", "5000");
        m_bridge->SetOption("closelimit", "800");
    }
    void TearDown() override
    {
        // The bridge is destroyed while PENDREL_STUB_DIR is still set, so whatever it does on
        // destruction still runs against this test's folder.
        m_bridge.reset();
        ::unsetenv("PENDREL_STUB_DIR");
    }

    std::wstring Doc(const char* name) const { return (m_dir.path() / "docs" / name).wstring(); }
    std::string Text(const char* name) const { return Slurp(m_dir.path() / "docs" / name); }
    // Writes an empty file of that name into the test folder. The tests use this to switch a stub
    // behaviour on, for example hang_close or ping_fail, and delete the file to switch it off
    // again.
    void Flag(const char* name) const { std::ofstream(m_dir.path() / name) << ""; }
    // The calls the office saw, without the readiness probes.
    std::vector<std::string> Calls() const { return ReadLines(m_dir.path() / "calls.log"); }
    // Stub processes are counted by the work folder path that each of them is tied to. A count of
    // 0 means no office is left running.
    int RunningStubs() const { return CountProcesses(m_dir.path().string() + "/work"); }

    TempDir m_dir;
    LogCapture m_log;
    std::unique_ptr<PendrelBridge> m_bridge;
};

// Names in the log depend on the pipe; "office-start P" becomes "office-start #n" by order.
std::vector<std::string> Normalised(std::vector<std::string> calls)
{
    // Pipes are numbered by first appearance, starting at 1. Both prefixes share one numbering, so
    // an exit is given the same number as its start. For example, "office-start P", "office-exit
    // P", "office-start Q" become "#1", "#1", "#2".
    std::vector<std::string> pipes;
    for (std::string& call : calls) {
        for (const char* prefix : {"office-start ", "office-exit "}) {
            // rfind with position 0 only matches at the start, so this is a starts-with test.
            if (call.rfind(prefix, 0) == 0) {
                const std::string pipe = call.substr(std::string(prefix).size());
                auto it = std::find(pipes.begin(), pipes.end(), pipe);
                if (it == pipes.end()) {
                    pipes.push_back(pipe);
                    it = pipes.end() - 1;
                }
                call = prefix + ("#" + std::to_string(it - pipes.begin() + 1));
            }
        }
    }
    return calls;
}

// A single office serves both text documents. ExitServ ends it, and the stub's own "exit" is
// logged before "office-exit". The next InitServ starts an office on a new pipe, which shows up as
// #2.
TEST_F(PendrelStubTest, OneOfficePerTypeInTheOrderTheDialogCalls)
{
    // Two text documents, then a spreadsheet, then leaving.
    ASSERT_TRUE(m_bridge->InitServ(0));
    m_bridge->Open(Doc("a.docx"));
    m_bridge->Close(0);
    m_bridge->Open(Doc("b.docx"));
    m_bridge->Close(0);
    m_bridge->ExitServ(0);
    EXPECT_EQ(RunningStubs(), 0);
    ASSERT_TRUE(m_bridge->InitServ(1));
    m_bridge->Open(Doc("c.xlsx"));
    m_bridge->Close(1);
    m_bridge->ExitServ(1);

    const std::vector<std::string> expected{
        "office-start #1", "open a.docx",  "close a.docx",   "open b.docx",
        "close b.docx",    "exit",         "office-exit #1", "office-start #2",
        "open c.xlsx",     "close c.xlsx", "exit",           "office-exit #2"};
    EXPECT_EQ(Normalised(Calls()), expected);
    EXPECT_EQ(RunningStubs(), 0);
}

// Open leaves the file unchanged but creates the lock file beside it. Close makes the stub save
// its edit and removes the lock.
TEST_F(PendrelStubTest, CloseSavesWhatTheExamineeLeftUnsavedAndReleasesTheLock)
{
    ASSERT_TRUE(m_bridge->InitServ(0));
    m_bridge->Open(Doc("a.docx"));
    EXPECT_EQ(Text("a.docx"), "original a.docx\n");
    EXPECT_TRUE(fs::exists(m_dir.path() / "docs" / ".~lock.a.docx#"));
    m_bridge->Close(0);
    EXPECT_EQ(Text("a.docx"), "original a.docx\nedited by stub\n");
    EXPECT_FALSE(fs::exists(m_dir.path() / "docs" / ".~lock.a.docx#"));
    // A second Close without a document leaves the file alone.
    m_bridge->Close(0);
    // ExitServ with nothing open must not save again, so the text keeps exactly one edit line.
    m_bridge->ExitServ(0);
    EXPECT_EQ(Text("a.docx"), "original a.docx\nedited by stub\n");
}

TEST_F(PendrelStubTest, ExitWithTheDocumentStillOpenSavesItFirst)
{
    ASSERT_TRUE(m_bridge->InitServ(2));
    m_bridge->Open(Doc("a.docx"));
    // The document is still open at exit, so ExitServ itself must cause the save.
    m_bridge->ExitServ(2);
    EXPECT_EQ(Text("a.docx"), "original a.docx\nedited by stub\n");
    EXPECT_EQ(RunningStubs(), 0);
}

TEST_F(PendrelStubTest, AnOfficeThatDoesNotAnswerCloseIsEndedAndTheNextOpenStartsAnother)
{
    ASSERT_TRUE(m_bridge->InitServ(0));
    m_bridge->Open(Doc("a.docx"));
    // Once the flag exists, the stub does not answer Close. The close limit bounds the wait, the
    // office is ended, and an ERROR containing "did not answer" is logged.
    Flag("hang_close");
    const auto start = std::chrono::steady_clock::now();
    m_bridge->Close(0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_TRUE(WaitFor([&] { return RunningStubs() == 0; }, std::chrono::seconds(5)));
    // The killed office's lock must not keep the file from the upload or from the next office.
    EXPECT_FALSE(fs::exists(m_dir.path() / "docs" / ".~lock.a.docx#"));
    const auto lines = m_log.Take();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const LogLine& l) {
        return l.level == "ERROR" && l.message.find("did not answer") != std::string::npos;
    }));

    fs::remove(m_dir.path() / "hang_close");
    m_bridge->Open(Doc("b.docx"));
    // After the hung office has been ended, Open alone must start a fresh office, without another
    // InitServ. Exactly one stub runs afterwards.
    EXPECT_EQ(RunningStubs(), 1);
    m_bridge->Close(0);
    m_bridge->ExitServ(0);
    EXPECT_EQ(Text("b.docx"), "original b.docx\nedited by stub\n");
    EXPECT_EQ(RunningStubs(), 0);
}

TEST_F(PendrelStubTest, InitServFailsWithALogLineWhenTheOfficeCannotServe)
{
    struct Case
    {
        const char* what;
        std::string office;
        std::string helper;
        bool pingFails;
        const char* logged;
    };
    // Each case makes InitServ fail in a different way: the office binary is missing, the office
    // never answers the readiness probe (ping_fail), or the helper exits at once. Each case names
    // the text its ERROR line must contain.
    const std::vector<Case> cases{
        {"missing office", "/nonexistent/soffice", kStub, false, "office not started"},
        {"office that never answers", kStub, kStub, true, "did not answer"},
        {"broken helper", kStub, "/bin/false", false, "UNO helper"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_bridge->SetOption("office", c.office);
        m_bridge->SetOption("helper", c.helper);
        // An init limit of 1500 keeps the failing InitServ under the six-second bound checked
        // below.
        m_bridge->SetOption("initlimit", "1500");
        if (c.pingFails) {
            Flag("ping_fail");
        }
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(m_bridge->InitServ(0));
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(6));
        // The flag is removed before the next case so it does not carry over. The log is taken so
        // each case sees only its own lines.
        fs::remove(m_dir.path() / "ping_fail");
        const auto lines = m_log.Take();
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const LogLine& l) {
            return l.level == "ERROR" && l.message.find(c.logged) != std::string::npos;
        })) << ::testing::PrintToString(lines);
        EXPECT_TRUE(WaitFor([&] { return RunningStubs() == 0; }, std::chrono::seconds(3)));
        // Nothing is opened without a server.
        m_bridge->Open(Doc("a.docx"));
        m_bridge->Close(0);
        m_bridge->ExitServ(0);
        EXPECT_EQ(Text("a.docx"), "original a.docx\n");
    }
}

TEST_F(PendrelStubTest, OfficeSettingsComeFromSectionPendrel)
{
    // The fixture's bridge is dropped first so it cannot interfere. This bridge reads office,
    // helper, workdir and initlimit from the [PENDREL] section, and InitServ must create its
    // profile under work2.
    m_bridge.reset();
    inifile::IniFile ini;
    ASSERT_EQ(ini.loadText("[PENDREL]\noffice=" + kStub + "\nhelper=" + kStub +
                           "\nworkdir=" + (m_dir.path() / "work2").string() + "\ninitlimit=5000\n"),
              0);
    // The library directory is set only while the bridge is being constructed and is reset right
    // afterwards.
    SetZipLibraryDir(TALLYRO_BIN_DIR);
    PendrelBridge bridge(&ini);
    SetZipLibraryDir("");
    ASSERT_TRUE(bridge.InitServ(0));
    EXPECT_TRUE(fs::exists(m_dir.path() / "work2" / "profile" / "user" / "registrymodifications.xcu"));
    bridge.ExitServ(0);
    EXPECT_EQ(RunningStubs(), 0);
}

TEST_F(PendrelStubTest, WithoutThePluginNothingIsServed)
{
    m_bridge.reset();
    // The library directory points at the test folder, which holds only the documents. No plugin
    // loads, so every later call must leave a.docx as it was.
    SetZipLibraryDir(m_dir.path().string());
    PendrelBridge bridge(nullptr);
    SetZipLibraryDir("");
    EXPECT_FALSE(bridge.IsLoaded());
    EXPECT_FALSE(bridge.InitServ(0));
    bridge.Open(Doc("a.docx"));
    bridge.Close(0);
    bridge.ExitServ(0);
    EXPECT_EQ(Text("a.docx"), "original a.docx\n");
}

} // namespace
} // namespace tallyro::test
