// tallyro-linkcheck: a technician's check of a workstation's link to the exam-site server.
// Run in the workstation folder: loads ./zconfig/config.tqc like the program, runs the
// connection client (heartbeats, received commands, registration) and shows the log lines
// and status reports on the console until interrupted.
#include "context/AppContext.h"
#include "core/Encoding.h"
#include "core/FileTree.h"
#include "core/LogManager.h"
#include "core/SysTime.h"
#include "link/LogicClient.h"
#include "link/Vocabulary.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <string>

namespace {

const char kUsage[] =
    "usage: tallyro-linkcheck [--keep-clock]\n"
    "\n"
    "Run in a workstation folder. Loads ./zconfig/config.tqc as the examinee client does,\n"
    "connects to the exam-site server of its SCHOOLNET section and keeps the link up:\n"
    "reconnects every 500 ms while it is down, sends XSHEART at the configured interval\n"
    "(the full status report while no examinee is set, else the short form) and handles\n"
    "every received command. Log lines (also written under ./log/) and status reports\n"
    "appear on the console. Ctrl+C or SIGTERM stops it.\n"
    "\n"
    "  --keep-clock   a KDLOGIN reports the time it would set instead of setting the clock\n"
    "\n"
    "Exit status: 0 after a clean stop, 1 when the settings cannot be read, 2 on bad usage.\n";

std::mutex g_consoleLock;

void Say(const std::string& text)
{
    std::lock_guard<std::mutex> lock(g_consoleLock);
    std::fprintf(stdout, "tallyro-linkcheck: %s\n", text.c_str());
    std::fflush(stdout);
}

// Shows status reports and finished analyzers on the console.
class ConsoleObserver : public tallyro::IObserverWindow
{
public:
    bool IsLiveWindow() const override { return true; }
    void ShowStatusBox(int code, const std::wstring& text, const std::wstring&) override
    {
        Say("status " + std::to_string(code) + ": " + tallyro::WideToUtf8(text));
    }
    tallyro::ObserverFunction Function()
    {
        return [](int kind, CAnalyze* analyzer, tallyro::IObserverWindow*) {
            if (kind == tallyro::kNotifyAnalyzed) {
                Say(std::string("handled ") + tallyro::CommandName(analyzer->m_nCmd));
            }
        };
    }
};

std::string Describe(CAppContext& context)
{
    std::string zkzh = tallyro::WideToUtf8(context.GetZkzh());
    return "server " + tallyro::WideToUtf8(context.m_strIp.Get()) + ":" +
           tallyro::WideToUtf8(context.m_strPort.Get()) + ", heart \"" +
           tallyro::WideToUtf8(context.m_strHeart.Get()) + "\", examinee " +
           (zkzh.empty() ? std::string("not set (full heartbeat)") : zkzh + " (short heartbeat)");
}

} // namespace

int main(int argc, char** argv)
{
    // A reader of the output that went away (| head) must not kill the tool mid-work.
    std::signal(SIGPIPE, SIG_IGN);
    bool keepClock = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--keep-clock") == 0) {
            keepClock = true;
        } else if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        } else {
            std::fprintf(stderr, "tallyro-linkcheck: unknown option %s (see --help)\n", argv[i]);
            return 2;
        }
    }

    // Every thread started from here on inherits the blocked signals; only sigwait takes them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    if (keepClock) {
        tallyro::SetClockSetter([](const tallyro::SystemTime& st) {
            Say("KDLOGIN would set the clock to " + tallyro::WideToUtf8(tallyro::FormatDateTime(st)));
            return true;
        });
    }

    // The console shows log lines once the settings are read; until then they go to ./log/ only,
    // so unreadable settings give one clear line.
    tallyro::LogManager logManager;
    logManager.CreateLogger("Korvain");
    logManager.SetLoggerDisplay(0, false);
    logManager.Start();
    tallyro::SetLogManager(&logManager);

    int status = 0;
    {
        auto context = std::make_unique<CAppContext>();
        g_pAppContext = context.get();
        ConsoleObserver observer;
        // The reason goes into the one line below instead of a line of its own.
        context->m_ini.setErrorStream(nullptr);
        if (!context->Init()) {
            // The store's messages are GBK bytes; the console shows UTF-8.
            const std::string reason = tallyro::AnsiToUtf8(context->m_ini.lastError());
            std::fprintf(stderr,
                         "tallyro-linkcheck: cannot read the settings file ./zconfig/config.tqc in %s: %s\n",
                         tallyro::WideToUtf8(tallyro::GetCurrentDir()).c_str(),
                         reason.empty() ? "missing or unreadable" : reason.c_str());
            status = 1;
        } else {
            logManager.SetLoggerDisplay(0, true);
            if (context->m_pLogicClient) {
                context->m_pLogicClient->SetObserver(observer.Function(), &observer);
            }
            Say(Describe(*context) + "; Ctrl+C stops");
            int signal = 0;
            sigwait(&stopSignals, &signal);
            Say(std::string("stopping on ") + (signal == SIGINT ? "SIGINT" : "SIGTERM"));
        }
        // The client and its threads end with the context.
        context.reset();
        g_pAppContext = nullptr;
    }
    tallyro::SetLogManager(nullptr);
    logManager.Stop();
    if (status == 0) {
        Say("stopped");
    }
    return status;
}
