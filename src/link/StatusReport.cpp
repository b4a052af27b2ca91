// Status codes: reported to a registered observer, in order, on the report thread.
#include "link/LogicClient.h"
#include "link/Vocabulary.h"

namespace tallyro {

std::wstring StatusText(int code)
{
    switch (code) {
    case 1:
    case 2:
    case 3:
    case 5:
        return L"网络存在问题,请检查网络.";
    case 7:
        return L"网络数据传输存在问题,请再次尝试,如多次失败,则尝试重启.";
    case 8:
        return L"命令执行失败，请再次尝试.";
    case 9:
        return L"命令发送太过频繁，请稍后再试.";
    case 10:
    case 11:
    case 13:
    case 19:
    case 20:
    case 25:
        return L"程序发生错误，请尝试重启程序运行.";
    case 14:
    case 16:
    case 18:
    case 21:
    case 22:
    case 23:
        return L"程序发生异常，请尝试再次运行.";
    case 15:
    case 17:
        return L"网络数据存在丢失，请再次尝试.";
    default:
        return std::wstring();
    }
}

} // namespace tallyro

void CLogicClient::ReportStatus(int code)
{
    // Nothing happens without an observer whose window is live.
    bool shown = false;
    for (const ObserverPtr& observer : Observers()) {
        if (observer->window != nullptr && observer->function && BeginCall(observer)) {
            shown = observer->window->IsLiveWindow();
            EndCall(observer);
        }
        if (shown) {
            break;
        }
    }
    if (!shown) {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_reportLock);
        if (m_reportStop) {
            return;
        }
        m_reports.push_back(code);
        if (!m_reportThread.joinable()) {
            m_reportThread = std::thread(&CLogicClient::ReportThreadProc, this);
        }
    }
    m_reportReady.notify_one();
}

void CLogicClient::ReportThreadProc()
{
    for (;;) {
        int code = 0;
        {
            std::unique_lock<std::mutex> lock(m_reportLock);
            m_reportReady.wait(lock, [this] { return !m_reports.empty() || m_reportStop; });
            if (m_reports.empty()) {
                return;
            }
            code = m_reports.front();
            m_reports.pop_front();
        }
        const std::wstring text = tallyro::StatusText(code);
        // One box, over the window of the newest observer whose window is live; then every
        // observer with a live window is told.
        bool boxShown = text.empty();
        std::vector<ObserverPtr> observers = Observers();
        for (auto it = observers.rbegin(); it != observers.rend(); ++it) {
            const ObserverPtr& observer = *it;
            if (observer->window == nullptr || !observer->function || !BeginCall(observer)) {
                continue;
            }
            try {
                if (observer->window->IsLiveWindow()) {
                    if (!boxShown) {
                        observer->window->ShowStatusBox(code, text, L"Error");
                        boxShown = true;
                    }
                    CAnalyze runError(tallyro::CMD_RUNERROR, this);
                    observer->function(tallyro::kNotifyStatus, &runError, observer->window);
                }
            } catch (...) {
                // An observer that throws loses this report, never the thread.
            }
            EndCall(observer);
        }
    }
}
