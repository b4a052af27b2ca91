// The document server plugin with real LibreOffice under Xvfb: the document is shown in a
// visible, editable window; a change left unsaved is in the file after Close; ExitServ leaves
// no office behind.
#include "OfficeTestSupport.h"

#include "ExamFixture.h"

#include <array>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tallyro::test {
namespace {

bool OnPath(const std::string& program)
{
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        if (!dir.empty() && ::access((dir + "/" + program).c_str(), X_OK) == 0) {
            return true;
        }
    }
    return false;
}

// Runs a shell command line; its output (stdout) and exit status.
int RunShell(const std::string& command, std::string& output)
{
    output.clear();
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) {
        return -1;
    }
    std::array<char, 4096> buf{};
    size_t n = 0;
    while ((n = std::fread(buf.data(), 1, buf.size(), pipe)) > 0) {
        output.append(buf.data(), n);
    }
    const int status = ::pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// An X server on a display it picks itself, ended with the test.
class Xvfb
{
public:
    Xvfb()
    {
        // A display nobody uses: no lock file and no socket.
        int number = 90 + static_cast<int>(::getpid() % 400);
        for (int tries = 0; tries < 400; ++tries, number = 90 + (number - 90 + 1) % 400) {
            const std::string n = std::to_string(number);
            if (!fs::exists("/tmp/.X" + n + "-lock") && !fs::exists("/tmp/.X11-unix/X" + n)) {
                break;
            }
        }
        const std::string display = ":" + std::to_string(number);
        m_pid = ::fork();
        if (m_pid == 0) {
            const int devnull = ::open("/dev/null", O_RDWR);
            ::dup2(devnull, 0);
            ::dup2(devnull, 1);
            ::dup2(devnull, 2);
            ::execlp("Xvfb", "Xvfb", display.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
                     static_cast<char*>(nullptr));
            ::_exit(127);
        }
        const std::string socket = "/tmp/.X11-unix/X" + std::to_string(number);
        if (m_pid > 0 && WaitFor([&] { return fs::exists(socket); }, std::chrono::seconds(10))) {
            m_display = display;
        }
    }
    ~Xvfb()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;

    const std::string& Display() const { return m_display; }

private:
    pid_t m_pid = -1;
    std::string m_display;
};

const char* kUnoProbe = R"PY(
import sys, uno
local = uno.getComponentContext()
resolver = local.ServiceManager.createInstanceWithContext("com.sun.star.bridge.UnoUrlResolver", local)
ctx = resolver.resolve("uno:pipe,name=%s;urp;StarOffice.ComponentContext" % sys.argv[1])
desktop = ctx.ServiceManager.createInstanceWithContext("com.sun.star.frame.Desktop", ctx)
for doc in desktop.getComponents():
    if doc.getURL() != uno.systemPathToFileUrl(sys.argv[2]):
        continue
    window = doc.getCurrentController().getFrame().getContainerWindow()
    print("visible=%d readonly=%d width=%d" % (window.isVisible(), doc.isReadonly(), window.getPosSize().Width))
    if sys.argv[3] == "edit":
        doc.getText().getEnd().setString(" Changed through UNO.")
        print("modified=%d" % doc.isModified())
)PY";

class PendrelLibreOfficeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!OnPath("soffice") || ::access("/usr/bin/python3", X_OK) != 0) {
            GTEST_SKIP() << "LibreOffice is not installed";
        }
        ASSERT_FALSE(m_xvfb.Display().empty()) << "Xvfb did not start";
        ::setenv("DISPLAY", m_xvfb.Display().c_str(), 1);
        m_work = (m_dir.path() / "work").string();
        // A small Word document made by LibreOffice itself.
        std::ofstream(m_dir.path() / "task.txt") << "Operation question document.\n";
        std::string output;
        ASSERT_EQ(RunShell("cd '" + m_dir.path().string() +
                               "' && timeout 60 soffice --headless --convert-to docx task.txt "
                               "-env:UserInstallation=file://" +
                               m_dir.path().string() + "/convert >/dev/null 2>&1",
                           output),
                  0);
        m_doc = (m_dir.path() / "task.docx").string();
        ASSERT_TRUE(fs::exists(m_doc));
        std::ofstream(m_dir.path() / "probe.py") << kUnoProbe;
    }

    std::string Probe(const std::string& pipe, const char* action)
    {
        std::string output;
        RunShell("/usr/bin/python3 '" + (m_dir.path() / "probe.py").string() + "' '" + pipe + "' '" + m_doc +
                     "' " + action + " 2>&1",
                 output);
        return output;
    }

    TempDir m_dir;
    LogCapture m_log;
    Xvfb m_xvfb;
    std::string m_work;
    std::string m_doc;
};

TEST_F(PendrelLibreOfficeTest, OpenShowsTheDocumentAndCloseKeepsAnUnsavedChange)
{
    auto bridge = MakeBridge();
    ASSERT_TRUE(bridge->IsLoaded());
    bridge->SetOption("workdir", m_work);
    // Xvfb has no window manager to maximise with; the X11 backend sizes the window itself.
    bridge->SetOption("vclplugin", "gen");
    ASSERT_TRUE(bridge->InitServ(0)) << ::testing::PrintToString(m_log.Take())
                                     << Slurp(m_work + "/office.log");
    const std::string pipe = OfficePipe(m_work);
    ASSERT_FALSE(pipe.empty());

    bridge->Open(fs::path(m_doc).wstring());
    EXPECT_NE(Probe(pipe, "look").find("visible=1 readonly=0 width=1280"), std::string::npos)
        << Probe(pipe, "look");
    std::string windows;
    RunShell("DISPLAY=" + m_xvfb.Display() + " xwininfo -root -tree", windows);
    EXPECT_NE(
        windows.find("task.docx - LibreOffice Writer\": (\"libreoffice\" \"libreoffice-writer\")  1280x"),
        std::string::npos)
        << windows;

    // The examinee types and never saves.
    EXPECT_NE(Probe(pipe, "edit").find("modified=1"), std::string::npos);
    bridge->Close(0);
    EXPECT_FALSE(fs::exists(m_dir.path() / ".~lock.task.docx#"));
    std::string body;
    ASSERT_EQ(RunShell("unzip -p '" + m_doc + "' word/document.xml", body), 0);
    EXPECT_NE(body.find("Changed through UNO."), std::string::npos);
    // Closed: the office holds it no more.
    EXPECT_EQ(Probe(pipe, "look").find("visible="), std::string::npos);

    bridge->ExitServ(0);
    EXPECT_TRUE(WaitFor([&] { return CountProcesses(m_work) == 0; }, std::chrono::seconds(5)));
}

} // namespace
} // namespace tallyro::test
