/*
 * Shared helpers for the link tests. WaitFor polls a condition and underlies the other waits: the
 * observer's code wait, the simulator startup, and the child and simulator reaping. FakeContext
 * and RecordingObserver guard their state with a mutex, because the client reads and notifies from
 * its own threads while the test inspects them. SiteSim runs the site simulator as a child process
 * and talks to it one line at a time over a control socket, while reading what it recorded from a
 * JSONL file. QuietPeer accepts connections but never reads them, and ChildProcess runs a tool in
 * a folder with its output captured to files. A global environment makes clock setting fail unless
 * a test installs its own setter.
 */
#include "LinkTestSupport.h"

#include "core/SysTime.h"

#include <gtest/gtest.h>
#include <json/reader.h>

#include <arpa/inet.h>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace linktest {
namespace {

// No link test may change the machine's clock: every time a KDLOGIN would set is refused
// unless a test installs its own recording setter.
class ClockGuard : public ::testing::Environment
{
public:
    // This runs once before the first test. The setter returns false, so any attempt to set the
    // clock is reported as failed. Tests that install a recording setter put this refusing one
    // back afterwards.
    void SetUp() override
    {
        tallyro::SetClockSetter([](const tallyro::SystemTime&) { return false; });
    }
};
::testing::Environment* const g_clockGuard = ::testing::AddGlobalTestEnvironment(new ClockGuard);

} // namespace

// The condition is polled every 5 ms. At the deadline it is checked one last time, so a condition
// that became true during the final sleep still counts. A zero timeout checks at most twice.
bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout)
{
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return condition();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// This returns a copy made under the lock, so the caller never reads settings that another thread
// is halfway through replacing.
tallyro::LinkSettings FakeContext::GetLinkSettings() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_settings;
}

std::wstring FakeContext::GetZkzh() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_zkzh;
}

// All three values are replaced under one lock, so readers see either the old set or the new one,
// never a mix.
void FakeContext::Set(const std::wstring& ip, const std::wstring& port, const std::wstring& heart)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_settings = {ip, port, heart};
}

void FakeContext::SetZkzh(const std::wstring& zkzh)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_zkzh = zkzh;
}

// The caption check runs outside the lock. The code and its text are recorded together, so
// LastText always matches the last code.
void RecordingObserver::ShowStatusBox(int code, const std::wstring& text, const std::wstring& caption)
{
    EXPECT_EQ(caption, L"Error");
    std::lock_guard<std::mutex> lock(m_lock);
    m_codes.push_back(code);
    m_lastText = text;
}

// The returned function captures this, so the observer must outlive its registration. onAnalyzed
// runs before the kind is recorded and outside the lock. Anything it sets is therefore visible
// once the kind appears, and it may call the observer's getters without deadlocking.
tallyro::ObserverFunction RecordingObserver::Function()
{
    return [this](int kind, CAnalyze* analyzer, tallyro::IObserverWindow* window) {
        EXPECT_EQ(window, this);
        if (kind == tallyro::kNotifyStatus) {
            // Status notifications are expected to carry an analyzer whose command id is 37.
            EXPECT_EQ(analyzer->m_nCmd, 37);
        }
        if (kind == tallyro::kNotifyAnalyzed && onAnalyzed) {
            onAnalyzed(analyzer);
        }
        std::lock_guard<std::mutex> lock(m_lock);
        m_kinds.push_back(kind);
    };
}

std::vector<int> RecordingObserver::Codes() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_codes;
}

std::vector<int> RecordingObserver::Kinds() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_kinds;
}

std::wstring RecordingObserver::LastText() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_lastText;
}

// This succeeds once at least count codes are recorded, not exactly count.
bool RecordingObserver::WaitCodes(size_t count, std::chrono::milliseconds timeout) const
{
    return WaitFor([&] { return Codes().size() >= count; }, timeout);
}

SwitchableTransport::SwitchableTransport(tallyro::IPackListener& listener)
    : m_inner(tallyro::CreatePackClient(listener))
{
}

// Each call is counted, including failed ones. With failSends set, the inner transport is never
// reached.
bool SwitchableTransport::Send(const uint8_t* data, int length, int offset)
{
    ++sendCalls;
    if (failSends) {
        return false;
    }
    return m_inner->Send(data, length, offset);
}

bool SwitchableTransport::SendWritten(const uint8_t* data, int length, int timeoutMs)
{
    ++sendCalls;
    // Short-circuit evaluation keeps the inner transport untouched while failSends is set.
    return !failSends && m_inner->SendWritten(data, length, timeoutMs);
}

TempDir::TempDir()
{
    // mkdtemp replaces the XXXXXX in the buffer with the unique name it creates.
    std::string pattern = (std::filesystem::temp_directory_path() / "tallyro-link-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        // Throwing here means no test runs with an unset path.
        throw std::runtime_error("cannot create a temporary folder");
    }
    m_path = pattern;
}

TempDir::~TempDir()
{
    std::error_code ignored;
    // The error_code overload does not throw, which keeps the destructor from throwing.
    std::filesystem::remove_all(m_path, ignored);
}

// The simulator writes its ports to the ready file and records every message it receives as one
// JSON line.
SiteSim::SiteSim(const std::string& dir, const std::vector<std::string>& extraArgs) : m_dir(dir)
{
    std::string script = std::string(TALLYRO_SOURCE_DIR) + "/tools/site-sim/site-sim";
    std::string ready = dir + "/site-sim-ready.json";
    std::vector<std::string> args = {"/usr/bin/python3",
                                     script,
                                     "--quiet",
                                     "--ready-file",
                                     ready,
                                     "--record",
                                     dir + "/site-sim-record.jsonl"};
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    std::vector<char*> argv;
    for (auto& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    m_pid = ::fork();
    // In the child, a failed exec ends with _exit(127), which skips the parent's cleanup code
    // copied into the child.
    if (m_pid == 0) {
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    if (m_pid < 0) {
        return;
    }
    Json::Value info;
    // A missing or half-written ready file fails to parse and is retried, for up to 15 seconds.
    bool ok = WaitFor(
        [&] {
            std::ifstream in(ready);
            if (!in) {
                return false;
            }
            Json::CharReaderBuilder builder;
            std::string errors;
            return Json::parseFromStream(builder, in, &info, &errors) && info.isObject();
        },
        std::chrono::seconds(15));
    if (!ok) {
        return;
    }
    m_port = static_cast<uint16_t>(info["port"].asUInt());
    m_controlPort = static_cast<uint16_t>(info["control_port"].asUInt());
    m_control = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(m_controlPort);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The 30-second receive timeout makes a command the simulator never answers return an empty
    // reply instead of blocking forever.
    timeval tv{30, 0};
    ::setsockopt(m_control, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    // When the connect fails, the port is cleared along with the control socket.
    if (::connect(m_control, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
        ::close(m_control);
        m_control = -1;
        m_port = 0;
    }
}

SiteSim::~SiteSim()
{
    if (m_control >= 0) {
        // The simulator is asked to quit first. It gets 5 seconds to exit, then it is killed and
        // reaped so no zombie is left.
        Command("quit");
        ::close(m_control);
    }
    if (m_pid > 0) {
        int status = 0;
        bool ended =
            WaitFor([&] { return ::waitpid(m_pid, &status, WNOHANG) == m_pid; }, std::chrono::seconds(5));
        if (!ended) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, &status, 0);
        }
    }
}

// Each command is one line and each reply is one line. Bytes received past the first newline stay
// in m_pending for the next call. An empty string means no control socket, a short send, or a
// failed or timed-out receive.
std::string SiteSim::Command(const std::string& line)
{
    if (m_control < 0) {
        return "";
    }
    std::string out = line + "\n";
    // With MSG_NOSIGNAL, sending to a closed socket returns an error instead of raising SIGPIPE in
    // the test process.
    if (::send(m_control, out.data(), out.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(out.size())) {
        return "";
    }
    for (;;) {
        size_t end = m_pending.find('\n');
        if (end != std::string::npos) {
            std::string reply = m_pending.substr(0, end);
            m_pending.erase(0, end + 1);
            return reply;
        }
        char buffer[4096];
        ssize_t got = ::recv(m_control, buffer, sizeof(buffer), 0);
        if (got <= 0) {
            return "";
        }
        m_pending.append(buffer, static_cast<size_t>(got));
    }
}

// WaitCount("received", 4, 10) sends "wait received 4 10". Any reply that begins with "ok" counts
// as success.
bool SiteSim::WaitCount(const std::string& what, int count, double seconds)
{
    std::ostringstream line;
    line << "wait " << what << ' ' << count << ' ' << seconds;
    return Command(line.str()).rfind("ok", 0) == 0;
}

// The file is reread on every call. Lines that do not parse are skipped, and a missing file gives
// an empty list.
std::vector<Json::Value> SiteSim::Records() const
{
    std::vector<Json::Value> records;
    std::ifstream in(m_dir + "/site-sim-record.jsonl");
    std::string line;
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    while (std::getline(in, line)) {
        Json::Value record;
        if (reader->parse(line.data(), line.data() + line.size(), &record, nullptr)) {
            records.push_back(record);
        }
    }
    return records;
}

// Hex digits are decoded in pairs, so "7b7d" becomes "{}". A trailing unpaired digit is ignored.
std::string SiteSim::Body(const Json::Value& record)
{
    std::string hex = record["hex"].asString();
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

QuietPeer::QuietPeer()
{
    // A zeroed address binds to an ephemeral port on loopback. The port is read back from
    // getsockname.
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // A small receive buffer, combined with never reading, makes a sender's queue fill after
    // little data. The Submission test depends on that.
    const int small = 4096;
    ::setsockopt(m_listener, SOL_SOCKET, SO_RCVBUF, &small, sizeof(small)); // inherited by accepted ones
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(m_listener, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    ::listen(m_listener, 16);
    socklen_t len = sizeof(addr);
    ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&addr), &len);
    m_port = ntohs(addr.sin_port);
    // Polling with a 20 ms timeout lets the thread notice m_stop quickly. Accepted sockets are
    // kept open and counted under the lock.
    m_thread = std::thread([this] {
        while (!m_stop) {
            pollfd p{m_listener, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) {
                continue;
            }
            const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) {
                std::lock_guard<std::mutex> lock(m_lock);
                m_connections.push_back(fd);
                ++m_accepted;
            }
        }
    });
}

QuietPeer::~QuietPeer()
{
    // The thread is joined before anything is closed. After that no other thread touches the
    // connections, so the loop needs no lock.
    m_stop = true;
    m_thread.join();
    ::close(m_listener);
    for (int fd : m_connections) {
        ::close(fd);
    }
}

void QuietPeer::ResetAll()
{
    std::lock_guard<std::mutex> lock(m_lock);
    for (int fd : m_connections) {
        // A zero linger timeout makes close reset the connection instead of shutting it down
        // gracefully. A write waiting on the other side then fails at once.
        const linger reset{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof(reset));
        ::close(fd);
    }
    // Clearing the list keeps the destructor from closing these descriptors a second time.
    m_connections.clear();
}

// Binding to port 0 obtains a free port, which is then released. Connections to it are normally
// refused, which drives the tool's retries.
uint16_t UnusedPort()
{
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    socklen_t len = sizeof(addr);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

// The whole file is read as raw bytes. A file that cannot be opened gives an empty string.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

ChildProcess::ChildProcess(const std::string& dir, std::vector<std::string> args, bool brokenStdout)
    : m_dir(dir)
{
    // The tool's stdout and stderr are captured in the folder, where Out and Err read them back.
    const std::string out = dir + "/out.txt";
    const std::string err = dir + "/err.txt";
    int pipeFds[2] = {-1, -1};
    // The read end is closed before the fork, so the child's stdout is a pipe that nobody will
    // ever read.
    if (brokenStdout && ::pipe(pipeFds) == 0) {
        ::close(pipeFds[0]);
    }
    m_pid = ::fork();
    // An ignored SIGPIPE would survive exec. Restoring the default gives the tool the signal
    // behaviour it would have under a shell.
    if (m_pid == 0) {
        ::signal(SIGPIPE, SIG_DFL);
        const int o = brokenStdout ? pipeFds[1] : ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // Changing into the folder makes the tool's relative paths, such as ./zconfig/config.tqc,
        // resolve there. A setup failure ends the child with 126, and a failed exec with 127.
        if (o < 0 || e < 0 || ::chdir(dir.c_str()) != 0) {
            ::_exit(126);
        }
        ::dup2(o, 1);
        ::dup2(e, 2);
        std::vector<char*> argv;
        for (auto& a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    // The parent closes its copy of the write end, leaving the child as the only writer.
    if (pipeFds[1] >= 0) {
        ::close(pipeFds[1]);
    }
}

ChildProcess::~ChildProcess()
{
    // A child already reaped by Wait is left alone. Otherwise it is sent SIGTERM, given 5 seconds,
    // then killed and reaped.
    if (m_pid > 0 && !m_done) {
        ::kill(m_pid, SIGTERM);
        if (!WaitFor([&] { return ::waitpid(m_pid, nullptr, WNOHANG) == m_pid; }, std::chrono::seconds(5))) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
}

int ChildProcess::Wait(std::chrono::milliseconds timeout)
{
    int status = 0;
    // Returning -1 leaves the child unreaped, so Wait can be called again. The tests use this to
    // check that the tool is still running.
    if (!WaitFor([&] { return ::waitpid(m_pid, &status, WNOHANG) == m_pid; }, timeout)) {
        return -1;
    }
    m_done = true;
    // A normal exit returns its status. A death by signal returns 128 plus the signal number, so
    // SIGKILL gives 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void ChildProcess::Signal(int sig)
{
    ::kill(m_pid, sig);
}

} // namespace linktest
