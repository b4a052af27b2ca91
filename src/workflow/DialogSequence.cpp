/*
 * Drives the examinee through a chain of modal dialogs as a state machine: loading, log-in,
 * entrance check, notice, exam, end, and from the end back to log-in. Each state shows one dialog
 * and picks the next state from its DoModal code and result code; an unexpected outcome ends the
 * loop. The log-in stores a resume plan. For a resumed examinee the entrance check sets the
 * recorded subject and fills the exam start options, and the exam state consumes them. RunWorkflow
 * wraps a loop so that an escaping exception is logged and shown instead of propagating.
 */
#include "workflow/DialogSequence.h"

#include "context/AppContext.h"
#include "core/Encoding.h"
#include "core/Log.h"
#include "core/SysTime.h"
#include "examdata/DaKsDBRes.h"
#include "examdata/ExamQueries.h"
#include "examdata/ExamResume.h"
#include "toolkit/MessageBox.h"
#include "workflow/EntranceDlg.h"
#include "workflow/ExamMainDlg.h"
#include "workflow/StudLoadDlg.h"
#include "workflow/StudMsgDlg.h"
#include "workflow/StudentEnd.h"
#include "workflow/StudentExam.h"
#include "workflow/StudentNotice.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <vector>

namespace tallyro {
namespace {

// Log-in: accepted credentials lead to the entrance check, anything else stops. `resume`
// receives what the log-in found in the working tree.
bool RunLogin(int& state, ResumePlan& resume)
{
    CExamMainDlg login;
    const int code = login.DoModal();
    // Both IDOK and result code 0 are needed; any other outcome returns false and ends the dialog
    // loop.
    if (code == IDOK && login.GetResultCode() == 0) {
        resume = login.GetResumePlan();
        state = STATE_ENTRANCE;
        return true;
    }
    return false;
}

// A resumed exam works on the recorded subject and duration, as the subject choice and the
// entrance check would have set them.
void UseRecordedSubject(const CResumeRecord& record)
{
    if (!g_pAppContext) {
        return;
    }
    std::vector<SubjectRow> subjects;
    std::string error;
    // A failed query is only logged; the loop below then finds no row, and the subject name stays
    // empty.
    if (!QuerySubjects(CDaKsDBRes::DatabasePath(g_pAppContext->m_strDataDir.Get()), subjects, error)) {
        TLOG_ERROR("get tjxx fail");
    }
    std::wstring name;
    for (const SubjectRow& subject : subjects) {
        if (subject.kmbh == record.kmbh) {
            name = subject.subject;
            break;
        }
    }
    // The number and the duration are set from the record even when no subject row matched.
    g_pAppContext->m_nKmbh = record.kmbh;
    g_pAppContext->m_strSubject = name;
    g_pAppContext->m_nDckssj = record.durationMinutes;
}

// After the entrance check of a resuming examinee: the state that goes on with the recorded
// exam, and how the exam dialog starts.
int ResumedState(const ResumePlan& resume, CStudExamDlg::StartOptions& options)
{
    // A paper already handed in skips the exam and is marked as confirmed.
    if (resume.action == ResumeAction::HandedIn) {
        if (g_pAppContext) {
            g_pAppContext->m_nSubmitState = SUBMIT_CONFIRMED;
        }
        TLOG_INFO("resume: the paper was handed in, on to the end screen");
        return STATE_END;
    }
    // The time left on the wall clock now, after the entrance check.
    const int64_t left = resume.record.RemainingSeconds(GetLocalTimeNow());
    // Negative time is clamped to zero. Example: 600 s left gives a deadline of now plus 600 s,
    // and -30 s gives now.
    options.deadline = CStudExamDlg::Now() + std::chrono::seconds(std::max<int64_t>(left, 0));
    options.showStoredAnswers = true;
    // With no time left, the exam opens and hands in at once, without the message dialog.
    if (left <= 0) {
        TLOG_INFO("resume: the examination time is over, handing in");
        options.handInAtOnce = true;
        return STATE_EXAM;
    }
    TLOG_INFO("resume: the exam goes on, " + std::to_string(left) + " s left");
    CStudMsgDlg message(6);
    message.SetRemaining(left);
    message.DoModal();
    return STATE_EXAM;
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
    ResumePlan resume;
    CStudExamDlg::StartOptions examStart;
    while (running) {
        switch (state) {
        case STATE_LOADING: {
            {
                CStudLoadDlg loading;
                // Any other return leaves the state unchanged, but RunLogin below overwrites it on
                // success and ends the loop otherwise.
                if (loading.DoModal() == IDOK) {
                    state = STATE_LOGIN;
                }
            }
            // The log-in follows whatever the loading screen returned.
            running = RunLogin(state, resume);
            break;
        }
        case STATE_LOGIN:
            running = RunLogin(state, resume);
            break;
        case STATE_ENTRANCE: {
            // Any resume action other than Fresh counts as resuming.
            const bool resuming = resume.action != ResumeAction::Fresh;
            if (resuming) {
                UseRecordedSubject(resume.record);
            }
            CEntranceDlg entrance(!resuming);
            const int code = entrance.DoModal();
            if (code != IDOK) {
                running = false;
            } else if (entrance.GetResultCode() == 0) {
                // The options are reset before ResumedState fills them, so values from an earlier
                // pass cannot carry over.
                examStart = CStudExamDlg::StartOptions();
                // A fresh examinee goes on to the notice; a resumed one goes to the state
                // ResumedState picks, either end or exam.
                state = resuming ? ResumedState(resume, examStart) : STATE_NOTICE;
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
            CStudExamDlg exam(examStart);
            // The options are cleared once the dialog is constructed, so a later exam reached
            // through the notice starts with defaults.
            examStart = CStudExamDlg::StartOptions();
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
            // Result 3 or a non-IDOK close ends the workflow, while 0 or 2 returns to log-in for
            // the next examinee.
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
        // The parameters are initialised only when the commit setting is exactly "1".
        if (g_pAppContext && g_pAppContext->m_strKsCommit.Get() == L"1") {
            g_pAppContext->m_para.init();
        }
        loop();
        // Without a context, an empty ticket number is logged.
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
