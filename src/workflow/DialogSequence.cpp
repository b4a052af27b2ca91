#include "workflow/DialogSequence.h"

#include "context/AppContext.h"
#include "core/Encoding.h"
#include "core/Log.h"
#include "toolkit/MessageBox.h"
#include "workflow/EntranceDlg.h"
#include "workflow/ExamMainDlg.h"
#include "workflow/StudLoadDlg.h"
#include "workflow/StudentEnd.h"
#include "workflow/StudentExam.h"
#include "workflow/StudentNotice.h"

#include <exception>

namespace tallyro {
namespace {

// Log-in: accepted credentials lead to the entrance check, anything else stops.
bool RunLogin(int& state)
{
    CExamMainDlg login;
    const int code = login.DoModal();
    if (code == IDOK && login.GetResultCode() == 0) {
        state = STATE_ENTRANCE;
        return true;
    }
    return false;
}

} // namespace

void RunDialogLoop()
{
    RunDialogLoopFrom(STATE_LOADING);
}

void RunDialogLoopFrom(int state)
{
    bool running = true;
    const bool endDialogFlag = false; // the end dialog always hands in first
    while (running) {
        switch (state) {
        case STATE_LOADING: {
            {
                CStudLoadDlg loading;
                if (loading.DoModal() == IDOK) {
                    state = STATE_LOGIN;
                }
            }
            // The log-in follows whatever the loading screen returned.
            running = RunLogin(state);
            break;
        }
        case STATE_LOGIN:
            running = RunLogin(state);
            break;
        case STATE_ENTRANCE: {
            CEntranceDlg entrance;
            const int code = entrance.DoModal();
            if (code != IDOK) {
                running = false;
            } else if (entrance.GetResultCode() == 0) {
                state = STATE_NOTICE;
            } else if (entrance.GetResultCode() == 1) {
                state = STATE_LOGIN;
            } // any other result shows the entrance check again
            break;
        }
        case STATE_NOTICE: {
            CStudNoticeDlg notice;
            const int code = notice.DoModal();
            if (code == IDOK && notice.GetResultCode() == 0) {
                state = STATE_EXAM;
            } else if (code == IDOK && notice.GetResultCode() == 1) {
                state = STATE_LOGIN;
            } else {
                running = false;
            }
            break;
        }
        case STATE_EXAM: {
            CStudExamDlg exam;
            const int code = exam.DoModal();
            if (code == IDOK && exam.GetResultCode() == 0) {
                state = STATE_END;
            } else {
                running = false;
            }
            break;
        }
        case STATE_END: {
            CStudEndDlg end(endDialogFlag);
            const int code = end.DoModal();
            const int result = end.GetResultCode();
            if (code != IDOK || result == 3) {
                running = false;
            } else if (result == 0 || result == 2) {
                state = STATE_LOGIN;
            } // any other result shows the end dialog again
            break;
        }
        default:
            running = false;
            break;
        }
    }
}

void RunWorkflow(const std::function<void()>& loop)
{
    try {
        if (g_pAppContext && g_pAppContext->m_strKsCommit.Get() == L"1") {
            g_pAppContext->m_para.init();
        }
        loop();
        const std::wstring zkzh = g_pAppContext ? g_pAppContext->GetZkzh() : std::wstring();
        TLOG_ENTRY(LOG_LEVEL_INFO, WideToAnsi(L"用户：" + zkzh + L"离开登录界面"));
    } catch (const std::exception& e) {
        TLOG_ENTRY(LOG_LEVEL_ERROR, e.what());
        TLOG_ENTRY(LOG_LEVEL_FATAL, WideToAnsi(L"窗口创建失败！"));
        ShowMessageBox(L"窗口创建失败！", L"Error", MB_ICONEXCLAMATION);
    } catch (...) {
        TLOG_ENTRY(LOG_LEVEL_FATAL, WideToAnsi(L"窗口创建失败！"));
        ShowMessageBox(L"窗口创建失败！", L"Error", MB_ICONEXCLAMATION);
    }
}

} // namespace tallyro
