/*
 * Runs one office process listening on a private pipe with its own profile under the work
 * directory, and drives it by launching the UNO helper once per request with the pipe name and a
 * verb: ping, open, close or exit. Init starts or reuses the office, Open shows a document and
 * records it in m_openPath, Close stores and closes it, and Exit closes, asks the office to quit
 * and ends it. An office that dies or stops answering is ended and its lock on the open document
 * removed, and the next Open starts a fresh one. The helper's status decides each path: 0 is
 * success, 4 means no office answered, -1 a time-out or failed start.
 */
#include "pendrel/OfficeServer.h"

#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <thread>
#include <unistd.h>

namespace pendrel {
namespace {

constexpr int kInfo = 2;
constexpr int kWarn = 3;
constexpr int kError = 4;
// The helper's status when the office does not answer on its pipe.
constexpr int kHelperNoOffice = 4;
// Upper bound for a single ping, so StartOffice rechecks whether the office has exited at least
// this often, even under a long init limit.
constexpr int kPingLimitMs = 5000;

using Clock = std::chrono::steady_clock;

// Asks dladdr which shared object holds this very function and keeps its directory:
// "/opt/x/libpendrel.so" gives "/opt/x", and a failed lookup or a name without a slash gives ".".
std::string PluginDir()
{
    Dl_info info{};
    if (::dladdr(reinterpret_cast<const void*>(&PluginDir), &info) == 0 || !info.dli_fname) {
        return ".";
    }
    const std::string file = info.dli_fname;
    const size_t slash = file.rfind('/');
    return slash == std::string::npos ? "." : file.substr(0, slash);
}

std::string CurrentDir()
{
    char buf[PATH_MAX];
    return ::getcwd(buf, sizeof buf) ? std::string(buf) : std::string(".");
}

bool MakeDirs(const std::string& path)
{
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    // True also when the directory already existed; errors are swallowed and only the final check
    // counts.
    return std::filesystem::is_directory(path, ec);
}

bool Exists(const std::string& path)
{
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

std::string FileUrl(const std::string& absPath)
{
    static const char* hex = "0123456789ABCDEF";
    std::string url = "file://";
    for (unsigned char c : absPath) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
            url += static_cast<char>(c);
        } else {
            url += '%';
            url += hex[c >> 4];
            url += hex[c & 15];
        }
    }
    return url;
}

// Settings of a fresh profile: no tip dialog, no format question on saving OOXML, no macros.
void PrepareProfile(const std::string& profileDir)
{
    const std::string userDir = profileDir + "/user";
    const std::string file = userDir + "/registrymodifications.xcu";
    // An existing settings file is left as it is, so whatever the office stored there later
    // survives; when the user directory cannot be made, nothing is written and no error is
    // reported.
    if (Exists(file) || !MakeDirs(userDir)) {
        return;
    }
    std::ofstream out(file);
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<oor:items xmlns:oor=\"http://openoffice.org/2001/registry\" "
           "xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" "
           "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n"
           "<item oor:path=\"/org.openoffice.Office.Common/Misc\"><prop oor:name=\"ShowTipOfTheDay\" "
           "oor:op=\"fuse\"><value>false</value></prop></item>\n"
           "<item oor:path=\"/org.openoffice.Office.Common/Misc\"><prop oor:name=\"FirstRun\" "
           "oor:op=\"fuse\"><value>false</value></prop></item>\n"
           "<item oor:path=\"/org.openoffice.Office.Common/Save/Document\"><prop "
           "oor:name=\"WarnAlienFormat\" "
           "oor:op=\"fuse\"><value>false</value></prop></item>\n"
           "<item oor:path=\"/org.openoffice.Office.Common/Security/Scripting\"><prop "
           "oor:name=\"MacroSecurityLevel\" oor:op=\"fuse\"><value>3</value></prop></item>\n"
           "</oor:items>\n";
}

std::string FirstLine(const std::string& text)
{
    const size_t end = text.find('\n');
    return end == std::string::npos ? text : text.substr(0, end);
}

} // namespace

// String options are taken as given, an empty one meaning the default chosen elsewhere, while an
// empty "office" falls back to "soffice" at once.
bool OfficeOptions::Set(const std::string& key, const std::string& value)
{
    int* limit = nullptr;
    if (key == "office") {
        office = value.empty() ? "soffice" : value;
    } else if (key == "helper") {
        helper = value;
    } else if (key == "workdir") {
        workDir = value;
    } else if (key == "vclplugin") {
        vclPlugin = value;
    } else if (key == "initlimit") {
        limit = &initLimitMs;
    } else if (key == "openlimit") {
        limit = &openLimitMs;
    } else if (key == "closelimit") {
        limit = &closeLimitMs;
    } else if (key == "exitlimit") {
        limit = &exitLimitMs;
    } else {
        return false;
    }
    if (limit) {
        char* end = nullptr;
        errno = 0;
        const long ms = std::strtol(value.c_str(), &end, 10);
        // A limit must be a whole decimal number from 1 to 600000 ms with nothing after it:
        // "30000" is taken, while "30s", "" and "0" are refused and leave the old limit.
        if (value.empty() || *end != '\0' || errno != 0 || ms <= 0 || ms > 600000) {
            return false;
        }
        *limit = static_cast<int>(ms);
    }
    return true;
}

// Maps the type given to InitServ to the UNO service the helper is asked for; any other type
// yields an empty name.
const char* DocumentServiceForType(int32_t type)
{
    switch (type) {
    case 0:
        return "com.sun.star.text.TextDocument";
    case 1:
        return "com.sun.star.sheet.SpreadsheetDocument";
    case 2:
        return "com.sun.star.presentation.PresentationDocument";
    default:
        return "";
    }
}

// "/home/a/doc.odt" gives "/home/a/.~lock.doc.odt#", and a bare "doc.odt" gives
// "./.~lock.doc.odt#".
std::string LockFilePath(const std::string& document)
{
    const size_t slash = document.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : document.substr(0, slash);
    const std::string name = slash == std::string::npos ? document : document.substr(slash + 1);
    return dir + "/.~lock." + name + "#";
}

OfficeServer::OfficeServer(LogSink log) : m_log(std::move(log)) {}

OfficeServer::~OfficeServer()
{
    // Unloaded with the office still up (the program skipped ExitServ): never leave it behind.
    if (m_office) {
        // A grace of 0 sends SIGKILL right after SIGTERM.
        m_office->End(0);
    }
}

void OfficeServer::Log(int level, const char* function, const std::string& message) const
{
    if (m_log) {
        m_log(level, function, message);
    }
}

std::string OfficeServer::HelperPath() const
{
    return m_options.helper.empty() ? PluginDir() + "/pendrel_uno.py" : m_options.helper;
}

std::string OfficeServer::WorkDir() const
{
    std::string dir = m_options.workDir.empty() ? CurrentDir() + "/pendrel" : m_options.workDir;
    // A relative work directory is anchored at the current directory, so "data" in /srv gives
    // "/srv/data"; the profile URL built from it needs an absolute path.
    if (!dir.empty() && dir[0] != '/') {
        dir = CurrentDir() + "/" + dir;
    }
    return dir;
}

int OfficeServer::RunHelper(const std::vector<std::string>& args, int limitMs, std::string& output)
{
    // The helper always receives the pipe name as its first argument, before the verb and its
    // operands.
    std::vector<std::string> argv{HelperPath(), m_pipe};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunBounded(argv, limitMs, output);
}

bool OfficeServer::StartOffice()
{
    // Numbers each start in this process so a restarted office gets a new pipe name, e.g.
    // pendrel_1234_1 and then pendrel_1234_2.
    static std::atomic<int> counter{0};
    const std::string work = WorkDir();
    const std::string profile = work + "/profile";
    if (!MakeDirs(work)) {
        Log(kError, "Pendrel::InitServ", "cannot create " + work);
        return false;
    }
    PrepareProfile(profile);
    m_pipe = "pendrel_" + std::to_string(::getpid()) + "_" + std::to_string(++counter);
    const std::vector<std::string> argv{m_options.office,
                                        "--accept=pipe,name=" + m_pipe + ";urp;",
                                        "--nologo",
                                        "--norestore",
                                        "--nofirststartwizard",
                                        "--nodefault",
                                        "--nolockcheck",
                                        "-env:UserInstallation=" + FileUrl(profile)};
    std::vector<std::string> env;
    if (!m_options.vclPlugin.empty()) {
        env.push_back("SAL_USE_VCLPLUGIN=" + m_options.vclPlugin);
    }
    // Held locally until the first successful ping; only then does it move into m_office, so a
    // failed start leaves m_office empty and the local owner's destructor ends whatever is left.
    auto office = std::make_unique<ChildProcess>();
    std::string error;
    if (!office->Start(argv, env, work + "/office.log", error)) {
        Log(kError, "Pendrel::InitServ", "office not started: " + error);
        return false;
    }
    const auto deadline = Clock::now() + std::chrono::milliseconds(m_options.initLimitMs);
    std::string output;
    for (;;) {
        // Checked before each ping so an office that dies at start fails at once rather than after
        // the whole limit.
        if (office->Wait(0)) {
            Log(kError, "Pendrel::InitServ",
                m_options.office + " ended at start with status " + std::to_string(office->ExitCode()));
            return false;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            break;
        }
        // Each ping gets the time left, but at most kPingLimitMs: with 60000 ms left it gets 5000,
        // and with 1200 left it gets 1200.
        const int rc = RunHelper({"ping"}, static_cast<int>(std::min<long long>(left, kPingLimitMs)), output);
        if (rc == 0) {
            m_office = std::move(office);
            Log(kInfo, "Pendrel::InitServ", "office ready on " + m_pipe);
            return true;
        }
        // Status 4 or -1 only means the office is not accepting on the pipe yet, so the loop tries
        // again.
        if (rc != kHelperNoOffice && rc != -1) {
            // The helper itself is broken (no python3-uno, not executable): waiting cannot help.
            Log(kError, "Pendrel::InitServ",
                "UNO helper " + HelperPath() + " failed with status " + std::to_string(rc) + ": " +
                    FirstLine(output));
            office->End(2000);
            return false;
        }
        // Pauses up to 100 ms between pings; an exit in that time is caught at the top of the
        // loop.
        office->Wait(100);
    }
    Log(kError, "Pendrel::InitServ",
        "office did not answer within " + std::to_string(m_options.initLimitMs) + " ms; ended it");
    office->End(2000);
    return false;
}

void OfficeServer::EndOffice()
{
    if (!m_office) {
        return;
    }
    m_office->End(2000);
    m_office.reset();
    // A killed office leaves its lock behind; the document must stay readable and editable.
    if (!m_openPath.empty()) {
        ::unlink(LockFilePath(m_openPath).c_str());
        m_openPath.clear();
    }
}

bool OfficeServer::Init(int32_t type)
{
    m_type = type;
    // A running office from an earlier InitServ is reused, so a change of type needs no restart;
    // m_type only changes the service name that Open asks for.
    if (m_office && m_office->IsRunning()) {
        m_serving = true;
        return true;
    }
    m_office.reset();
    m_serving = StartOffice();
    return m_serving;
}

bool OfficeServer::Open(const std::string& path)
{
    if (!m_serving) {
        Log(kError, "Pendrel::Open", "no office for " + path);
        return false;
    }
    if (!m_office || !m_office->IsRunning()) {
        // Ended after a hang: the examinee still gets the next document.
        m_office.reset();
        if (!StartOffice()) {
            return false;
        }
    }
    // The current document's own lock is kept; for any other path, a lock file found beside it is
    // deleted before opening.
    if (path != m_openPath && Exists(LockFilePath(path))) {
        // Only this server opens the examinee's documents: a lock now is a stale one and would
        // only raise the office's "locked" question.
        ::unlink(LockFilePath(path).c_str());
    }
    std::string output;
    const int rc = RunHelper({"open", path, DocumentServiceForType(m_type)}, m_options.openLimitMs, output);
    if (rc != 0) {
        Log(kError, "Pendrel::Open",
            (rc < 0 ? "office did not show " + path + " in time" : "office did not open " + path) + ": " +
                FirstLine(output));
        return false;
    }
    // Recorded only on success; Close, EndOffice and the lock check above all key off this path.
    m_openPath = path;
    return true;
}

bool OfficeServer::Close(int32_t type)
{
    if (m_openPath.empty()) {
        return true;
    }
    // The office has already ended: EndOffice reaps it, removes its lock and forgets the document,
    // and the close is reported as failed.
    if (!m_office || !m_office->IsRunning()) {
        EndOffice();
        return false;
    }
    std::string output;
    const int rc = RunHelper({"close", m_openPath}, m_options.closeLimitMs, output);
    if (rc == 0) {
        m_openPath.clear();
        return true;
    }
    if (rc > 0 && rc != kHelperNoOffice) {
        // The office answered but could not store: the document stays open, nothing is lost.
        Log(kError, "Pendrel::Close", "close of " + m_openPath + " failed: " + FirstLine(output));
        return false;
    }
    Log(kError, "Pendrel::Close",
        "office did not answer within " + std::to_string(m_options.closeLimitMs) + " ms; ended it");
    EndOffice();
    return false;
}

bool OfficeServer::Exit(int32_t type)
{
    // Any open document is stored and closed first; Close's result does not change Exit's result.
    if (!m_openPath.empty()) {
        Close(type);
    }
    m_serving = false;
    if (!m_office) {
        return true;
    }
    bool clean = true;
    if (m_office->IsRunning()) {
        // One limit for asking and for the ending itself.
        const auto deadline = Clock::now() + std::chrono::milliseconds(m_options.exitLimitMs);
        std::string output;
        RunHelper({"exit"}, m_options.exitLimitMs, output);
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        // Waits only for what is left of the shared limit: with 10000 ms and a helper that took
        // 3000, up to 7000 ms; at least 0, so a helper that used it all gets a single check.
        if (!m_office->Wait(static_cast<int>(std::max<long long>(left, 0)))) {
            Log(kWarn, "Pendrel::ExitServ",
                "office still running after " + std::to_string(m_options.exitLimitMs) + " ms; ended it");
            clean = false;
        }
    }
    // Reaps an office that quit, or ends one still running; either way m_office is empty
    // afterwards.
    EndOffice();
    return clean;
}

} // namespace pendrel
