#include "workflow/ForceSubmitWatch.h"

#include "context/AppContext.h"
#include "core/Log.h"
#include "link/ForceSubmit.h"

CForceSubmitWatch::CForceSubmitWatch(tallyro::HostDialog& dialog, std::function<void()> onForceSubmit)
    : m_window(dialog)
{
    if (!g_pAppContext || !g_pAppContext->m_pLogicClient) {
        TLOG_ERROR("no connection client: FORCESUBMIT cannot reach the exam");
        return;
    }
    m_pClient = g_pAppContext->m_pLogicClient.get();
    // Runs on the client's receiving thread: decide there, act on the dialog's thread.
    auto observer = [this, onForceSubmit](int kind, CAnalyze* analyzer, tallyro::IObserverWindow*) {
        if (kind != tallyro::kNotifyAnalyzed || !analyzer || !g_pAppContext ||
            !tallyro::AcceptForceSubmit(*analyzer, g_pAppContext->GetZkzh())) {
            return;
        }
        TLOG_INFO("FORCESUBMIT accepted: the invigilator collects the paper");
        m_window.Post(onForceSubmit);
    };
    m_nToken = m_pClient->AddObserver(observer, &m_window);
}

CForceSubmitWatch::~CForceSubmitWatch()
{
    // A reload of the settings replaces the client, and the old one took its observers along.
    if (m_nToken > 0 && g_pAppContext && g_pAppContext->m_pLogicClient.get() == m_pClient) {
        m_pClient->RemoveObserver(m_nToken);
    }
}
