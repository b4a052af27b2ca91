// Helpers of the document server tests: the bridge set up on a test folder, reading the stub's
// call log, waiting with deadlines, finding processes by their command line.
#pragma once

#include "../examdata/ExamFixture.h"
#include "office/PendrelBridge.h"
#include "transfer/ZipBridge.h"

#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace tallyro::test {

namespace fs = std::filesystem;

inline std::vector<std::string> ReadLines(const std::filesystem::path& file)
{
    std::ifstream in(file);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) {
        lines.push_back(line);
    }
    return lines;
}

inline std::string Slurp(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The command lines (arguments split) of the running processes.
inline std::vector<std::vector<std::string>> CommandLines()
{
    std::vector<std::vector<std::string>> all;
    DIR* proc = ::opendir("/proc");
    if (!proc) {
        return all;
    }
    while (dirent* entry = ::readdir(proc)) {
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9') {
            continue;
        }
        std::stringstream cmdline(Slurp(std::string("/proc/") + entry->d_name + "/cmdline"));
        std::vector<std::string> args;
        std::string arg;
        while (std::getline(cmdline, arg, '\0')) {
            args.push_back(arg);
        }
        if (!args.empty()) {
            all.push_back(args);
        }
    }
    ::closedir(proc);
    return all;
}

// Processes with an argument that contains `needle` (zombies have none and do not count).
inline int CountProcesses(const std::string& needle)
{
    int count = 0;
    for (const auto& args : CommandLines()) {
        for (const std::string& arg : args) {
            if (arg.find(needle) != std::string::npos) {
                ++count;
                break;
            }
        }
    }
    return count;
}

// The pipe the office started for `workDir` listens on.
inline std::string OfficePipe(const std::string& workDir)
{
    const std::string accept = "--accept=pipe,name=";
    for (const auto& args : CommandLines()) {
        std::string pipe;
        bool ours = false;
        for (const std::string& arg : args) {
            ours = ours || arg.find(workDir) != std::string::npos;
            if (arg.rfind(accept, 0) == 0) {
                pipe = arg.substr(accept.size(), arg.find(';') - accept.size());
            }
        }
        if (ours && !pipe.empty()) {
            return pipe;
        }
    }
    return "";
}

inline bool OnPath(const std::string& program)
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

// LibreOffice and the python3 UNO bridge the document server drives it with.
inline bool LibreOfficeInstalled()
{
    return OnPath("soffice") && ::access("/usr/bin/python3", X_OK) == 0;
}

// Runs a shell command line; its output (stdout) and exit status.
inline int RunShell(const std::string& command, std::string& output)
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

// Skips the calling test where LibreOffice is missing; otherwise the office shows on `xvfb`.
// The caller returns when IsSkipped() or HasFatalFailure().
inline void UseLibreOfficeOn(const Xvfb& xvfb)
{
    if (!LibreOfficeInstalled()) {
        GTEST_SKIP() << "LibreOffice is not installed";
    }
    ASSERT_FALSE(xvfb.Display().empty()) << "Xvfb did not start";
    ::setenv("DISPLAY", xvfb.Display().c_str(), 1);
}

inline const char* kUnoProbe = R"PY(
import os, sys, uno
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
sys.stdout.flush()
os._exit(0)  # the UNO bridge can crash in the interpreter's teardown
)PY";

// A small Word document `dir`/`stem`.docx made by LibreOffice itself; its path, empty on failure.
inline std::string MakeWordDocument(const fs::path& dir, const std::string& stem)
{
    std::ofstream(dir / (stem + ".txt")) << "Operation question document.\n";
    std::string output;
    RunShell("cd '" + dir.string() + "' && timeout 60 soffice --headless --convert-to docx '" + stem +
                 ".txt' -env:UserInstallation=file://" + dir.string() + "/convert >/dev/null 2>&1",
             output);
    const fs::path doc = dir / (stem + ".docx");
    return fs::exists(doc) ? doc.string() : std::string();
}

// Runs the UNO probe on the document `doc` in the office on `pipe`: "look" prints what the
// examinee sees, "edit" types into it without saving.
inline std::string Probe(const fs::path& scratch, const std::string& pipe, const std::string& doc,
                         const char* action)
{
    const fs::path script = scratch / "probe.py";
    if (!fs::exists(script)) {
        std::ofstream(script) << kUnoProbe;
    }
    std::string output;
    RunShell("/usr/bin/python3 '" + script.string() + "' '" + pipe + "' '" + doc + "' " + action + " 2>&1",
             output);
    return output;
}

// The bridge over the plugin in the build's program folder.
inline std::unique_ptr<PendrelBridge> MakeBridge()
{
    SetZipLibraryDir(TALLYRO_BIN_DIR);
    auto bridge = std::make_unique<PendrelBridge>(nullptr);
    SetZipLibraryDir("");
    return bridge;
}

} // namespace tallyro::test
