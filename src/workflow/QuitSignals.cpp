/*
 * Turns the quit signals into work on the Qt event loop through a pipe. The handler writes a byte
 * to the write end; a socket notifier on the read end wakes the main thread, which drains the pipe
 * and ends all dialogs with IDCANCEL. The pipe is file-scope because the handler cannot reach the
 * object.
 */
#include "workflow/QuitSignals.h"

#include "core/Log.h"
#include "toolkit/HostDialog.h"

#include <QSocketNotifier>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace tallyro {
namespace {

int g_pipe[2] = {-1, -1};

extern "C" void OnQuitSignal(int)
{
    const char byte = 1;
    // Only async-signal-safe work here: wake the main thread.
    [[maybe_unused]] const ssize_t written = ::write(g_pipe[1], &byte, 1);
}

} // namespace

struct QuitSignals::Impl
{
    std::unique_ptr<QSocketNotifier> notifier;
};

QuitSignals::QuitSignals() : m_impl(std::make_unique<Impl>())
{
    // Non-blocking, so neither the handler's write nor the drain loop can block. On failure no
    // handler is installed, and the signals keep their default action.
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        TLOG_ERROR("no pipe for the quit signals");
        return;
    }
    m_impl->notifier = std::make_unique<QSocketNotifier>(g_pipe[0], QSocketNotifier::Read);
    QObject::connect(m_impl->notifier.get(), &QSocketNotifier::activated, []() {
        char buffer[16];
        while (::read(g_pipe[0], buffer, sizeof buffer) > 0) {
        }
        TLOG_INFO("quit signal received");
        HostDialog::QuitAll(IDCANCEL);
    });
    struct sigaction action = {};
    action.sa_handler = OnQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
        sigaction(sig, &action, nullptr);
    }
}

QuitSignals::~QuitSignals()
{
    // The default actions return before the pipe closes, so the handler never writes to a closed
    // descriptor.
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
        sigaction(sig, &action, nullptr);
    }
    m_impl->notifier.reset();
    for (int& fd : g_pipe) {
        if (fd >= 0) {
            ::close(fd);
            fd = -1;
        }
    }
}

} // namespace tallyro
