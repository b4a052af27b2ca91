/*
 * Runs the end screen after an exam. Unless the hand-in is already done, a submit thread tries
 * HandIn up to kAttempts times. If all fail, it shows the export controls and keeps retrying every
 * interval until it succeeds, Stop is called, or the context's examinee changes. The success view
 * comes from the thread through PostCall or from a manual export. It marks the resume record and
 * starts a wait thread, which samples the session clock about once a second and posts
 * UM_ENDSTUDENT or UM_WAITNEXT to the dialog. Stop clears m_bRunning under m_stopLock, wakes every
 * Pause and joins both threads; the destructor calls it.
 */
#include "workflow/StudentEnd.h"

#include "context/AppContext.h"
#include "core/Encoding.h"
#include "core/FileTree.h"
#include "core/Log.h"
#include "examdata/ResumeRecord.h"
#include "link/LogicClient.h"
#include "toolkit/Controls.h"
#include "toolkit/Folder.h"
#include "toolkit/MessageBox.h"
#include "transfer/ExportArchive.h"
#include "transfer/ZipBridge.h"
#include "workflow/SessionWatch.h"
#include "workflow/UserMessages.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <initializer_list>

using namespace tallyro;

namespace {

// Guards g_clock and g_retryInterval, static hooks shared by every instance and read by its
// threads.
std::mutex g_hookLock;
CStudEndDlg::Clock g_clock;
// A count of zero or less makes the submit thread use kDefaultRetryInterval.
std::chrono::milliseconds g_retryInterval{0};

std::wstring ContextZkzh()
{
    return g_pAppContext ? g_pAppContext->GetZkzh() : std::wstring();
}

int SubmitKind()
{
    // 0 without a context, for which StatusText keeps the current text.
    return g_pAppContext ? g_pAppContext->m_nSubmitState.load() : 0;
}

void Show(QWidget* control, bool visible)
{
    if (control) {
        control->setVisible(visible);
    }
}

} // namespace

// m_strInfo is built from m_strZkzh. This works because m_strZkzh is declared, and so initialised,
// before m_strInfo.
CStudEndDlg::CStudEndDlg(bool done)
    : HostDialog("layout:XML_STUEND"), m_strZkzh(ContextZkzh()), m_bDone(done),
      m_strInfo(L"准考证号:" + m_strZkzh)
{
    BindCommand("btn_openfile", [this]() { OnChooseFolder(); });
    BindCommand("btn_export", [this]() { OnExport(); });
}

CStudEndDlg::~CStudEndDlg()
{
    Stop();
}

void CStudEndDlg::Stop()
{
    {
        // The flag is cleared under the lock Pause waits on, so a Pause between checking its
        // predicate and waiting cannot miss the notify.
        std::lock_guard<std::mutex> hold(m_stopLock);
        m_bRunning = false;
    }
    m_stopped.notify_all();
    // Joined after the notify, so a thread inside Pause wakes and returns instead of sleeping out
    // its interval.
    if (m_submitThread.joinable()) {
        m_submitThread.join();
    }
    if (m_waitThread.joinable()) {
        m_waitThread.join();
    }
}

void CStudEndDlg::SetClock(Clock clock)
{
    std::lock_guard<std::mutex> hold(g_hookLock);
    g_clock = std::move(clock);
}

void CStudEndDlg::SetRetryInterval(std::chrono::milliseconds interval)
{
    std::lock_guard<std::mutex> hold(g_hookLock);
    g_retryInterval = interval;
}

// Kinds 1 to 3 pick a success or a failure text, and kind 4 has one text whatever the outcome. For
// example, kind 3 with success false gives the automatic hand-in failure text, while kind 0 or 5
// returns current unchanged.
std::wstring CStudEndDlg::StatusText(int kind, bool success, const std::wstring& current)
{
    switch (kind) {
    case 1:
        return success ? L" 交卷成功!" : L" 交卷失败，请联系监考员手动导出试卷!";
    case 2:
        return success ? L" 由于考试违纪，被监考人员强制收卷!"
                       : L" 由于考试违纪，被监考人员强制收卷，收卷失败，请联系监考员手动导出试卷!";
    case 3:
        return success ? L" 考试时间到，自动交卷成功!" : L" 自动交卷失败，请联系监考员手动导出试卷!";
    case 4:
        return L" 交卷异常，联系管理员!";
    default:
        return current;
    }
}

void CStudEndDlg::OnInitDialog()
{
    m_pOverPic = FindChildByName<QLabel>("over_pic");
    m_pInfo = FindChildByName<QLabel>("infor_text");
    m_pEnd = FindChildByName<QLabel>("end_text");
    m_pFail = FindChildByName<QLabel>("fail_text");
    m_pAttempt = FindChildByName<QLabel>("i_text");
    m_pFolderLabel = FindChildByName<QLabel>("text_itemfile");
    m_pFolder = FindChildByName<QLineEdit>("edit_itemfile");
    m_pBtnOpenFile = FindChildByName<QPushButton>("btn_openfile");
    m_pBtnExport = FindChildByName<QPushButton>("btn_export");

    SetWindowText(m_pInfo, m_strInfo);
    if (m_bDone) {
        ShowSuccess();
        return;
    }
    Show(m_pOverPic, false);
    // The export is offered only once the hand-in has failed.
    ShowExport(false);
    Show(m_pFail, false);
    // The thread gets the window handle so that it posts every control change to the dialog's
    // thread.
    m_submitThread = std::thread(&CStudEndDlg::SubmitThreadProc, this, Handle());
}

void CStudEndDlg::OnUserMessage(uint32_t msg, uintptr_t wParam, intptr_t)
{
    if (msg == UM_ENDSTUDENT) {
        // wParam 0, which the wait thread sends when the next session opens, gives result 2. Any
        // other value, such as 8 when all sessions ended, gives 3.
        m_nResult = wParam == 0 ? 2 : 3;
        EndDialog(IDOK);
    } else if (msg == UM_WAITNEXT) {
        if (g_pAppContext) {
            // Clearing the examinee number also ends the background retries, which stop once
            // ContextZkzh() differs from m_strZkzh.
            g_pAppContext->SetZkzh(std::wstring());
        }
        SetWindowText(m_pEnd, L"此场考试已经，等待下场考试开始中...");
    }
}

bool CStudEndDlg::Pause(std::chrono::milliseconds interval)
{
    std::unique_lock<std::mutex> hold(m_stopLock);
    // wait_for returns true when the predicate holds, meaning the dialog is stopping. Negated, the
    // result is true only after a full interval while still running, and false at once if already
    // stopped.
    return !m_stopped.wait_for(hold, interval, [this]() { return !m_bRunning; });
}

bool CStudEndDlg::HandIn()
{
    // The final save comes first; a failed save counts as a failed attempt and nothing is sent.
    if (!m_manager.SaveAll()) {
        return false;
    }
    CLogicClient* client = g_pAppContext ? g_pAppContext->m_pLogicClient.get() : nullptr;
    // False when there is no context or no logic client.
    return client && client->SendSubmit(m_strZkzh, SubmitKind());
}

// Every change of a control goes to the dialog's thread; this thread touches none.
void CStudEndDlg::SubmitThreadProc(WindowRef window)
{
    PostCall(window, [this]() { Show(m_pFail, true); });
    // Up to kAttempts tries back to back, with no pause between them. Each try checks m_bRunning
    // first.
    for (int attempt = 1; attempt <= kAttempts && m_bRunning; ++attempt) {
        const std::wstring text = L"正在进行第" + std::to_wstring(attempt) + L"次尝试";
        PostCall(window, [this, text]() { SetWindowText(m_pAttempt, text); });
        if (HandIn()) {
            m_bDone = true;
            PostCall(window, [this]() { OnHandedIn(); });
            return;
        }
    }
    // Stopped during the attempts: no failure view and no background retries.
    if (!m_bRunning) {
        return;
    }
    PostCall(window, [this]() { ShowFailure(); });

    // The paper is not left to an invigilator alone: the hand-in goes on in the background,
    // whether or not the answers were exported meanwhile.
    std::chrono::milliseconds interval;
    {
        std::lock_guard<std::mutex> hold(g_hookLock);
        // The hook is read once, so a later SetRetryInterval does not change this thread's period.
        interval = g_retryInterval.count() > 0 ? g_retryInterval : kDefaultRetryInterval;
    }
    TLOG_INFO("hand-in failed " + std::to_string(kAttempts) + " times, retrying every " +
              std::to_string(interval.count()) + " ms in the background");
    // The first retry comes one full interval after the failure view. Pause returns false on Stop,
    // which ends the loop.
    while (Pause(interval)) {
        if (ContextZkzh() != m_strZkzh) {
            // The workstation waits for the next examinee now: nothing to hand in under this name.
            TLOG_INFO("background hand-in stopped, the examinee has left");
            return;
        }
        TLOG_INFO("background hand-in retry");
        if (HandIn()) {
            TLOG_INFO("background hand-in succeeded");
            m_bDone = true;
            PostCall(window, [this]() { OnHandedIn(); });
            return;
        }
        TLOG_INFO("background hand-in retry failed");
    }
}

void CStudEndDlg::OnHandedIn()
{
    MarkResumeSubmitted();
    ShowSuccess();
    TLOG_INFO("hand-in accepted by the exam-site server");
}

void CStudEndDlg::MarkResumeSubmitted()
{
    // The answers are with the server or exported: the next log-in starts afresh and puts
    // this tree aside. Only this examinee's record is touched.
    if (!g_pAppContext) {
        return;
    }
    const std::wstring path = CResumeRecord::PathIn(g_pAppContext->m_strDataDir.Get());
    CResumeRecord record;
    std::string error;
    // The record is marked only when it loads and belongs to this examinee; another examinee's or
    // an unreadable record is left as it is.
    if (CResumeRecord::Load(path, record, error) && record.zkzh == m_strZkzh) {
        CResumeRecord::UpdateState(path, ResumeState::Submitted);
    }
}

void CStudEndDlg::ShowExport(bool visible)
{
    for (QWidget* control :
         std::initializer_list<QWidget*>{m_pFolderLabel, m_pFolder, m_pBtnOpenFile, m_pBtnExport}) {
        Show(control, visible);
    }
}

void CStudEndDlg::ShowSuccess()
{
    ShowExport(false);
    Show(m_pFail, false);
    Show(m_pAttempt, false);
    Show(m_pOverPic, true);
    if (g_pAppContext) {
        g_pAppContext->SetConfigValue("XSKTCONFIG", "kscommit", "0", false);
    }
    // The current end_text is passed, so a submission kind without its own text keeps what is
    // shown.
    SetWindowText(m_pEnd, StatusText(SubmitKind(), true, GetWindowText(m_pEnd)));
    // The success view can show twice, e.g. after an export and then a background success, but the
    // wait thread starts only once.
    if (!m_waitThread.joinable()) {
        Clock clock;
        {
            std::lock_guard<std::mutex> hold(g_hookLock);
            // The hook is copied under the lock; an empty hook falls back to GetLocalTimeNow.
            clock = g_clock ? g_clock : Clock(&GetLocalTimeNow);
        }
        m_waitThread = std::thread(&CStudEndDlg::WaitThreadProc, this, Handle(), std::move(clock));
    }
}

void CStudEndDlg::ShowFailure()
{
    SetWindowText(m_pEnd, StatusText(SubmitKind(), false, GetWindowText(m_pEnd)));
    Show(m_pFail, false);
    Show(m_pAttempt, false);
    ShowExport(true);
    // The export starts with the folder choice; the keyboard starts there too, ring and all.
    if (m_pBtnOpenFile) {
        m_pBtnOpenFile->setFocus(Qt::OtherFocusReason);
    }
}

// Waits for the next session: one sample of the clock about once a second.
void CStudEndDlg::WaitThreadProc(WindowRef window, Clock clock)
{
    if (!g_pAppContext) {
        return;
    }
    CDaKsPara& para = g_pAppContext->m_para;
    CSessionWatch watch(para.GetKsccList());
    // Steps of 100 ms, sampling on every tenth, so about once a second. The loop ends when the
    // dialog stops or the window is gone.
    for (int pass = 1; m_bRunning && IsWindow(window); ++pass) {
        if (!Pause(std::chrono::milliseconds(100))) {
            return;
        }
        if (pass % 10 != 0) {
            continue;
        }
        // nextOpens wins: it clears the examinee and ends the dialog with wParam 0. waitNext only
        // posts and keeps waiting. allEnded ends with wParam 8.
        const SessionSample sample = watch.Sample(clock(), para.xsloginbefore, para.tqjjsj);
        if (sample.nextOpens) {
            g_pAppContext->SetZkzh(std::wstring());
            tallyro::PostMessage(window, UM_ENDSTUDENT, 0);
            return;
        }
        if (sample.waitNext) {
            tallyro::PostMessage(window, UM_WAITNEXT);
        }
        if (sample.allEnded) {
            tallyro::PostMessage(window, UM_ENDSTUDENT, 8);
            return;
        }
    }
}

void CStudEndDlg::OnChooseFolder()
{
    // An empty result, e.g. when the choice is cancelled, keeps the folder chosen before.
    const std::wstring folder = BrowseForFolder(L"请选择导出目标路径", Window(), RemovableMediaFolder());
    if (folder.empty()) {
        return;
    }
    m_strFolder = folder;
    SetWindowText(m_pFolder, m_strFolder);
}

void CStudEndDlg::OnExport()
{
    ZipBridge bridge;
    if (m_strFolder.empty()) {
        ShowMessageBox(L"保存路径不能为空，请点击“浏览”进行选择", L"警告", MB_OK, Window());
        return;
    }
    if (!DirectoryExists(m_strFolder)) {
        ShowMessageBox(L"输入的文件路径不存在，请通过“浏览”按钮选择路径", L"警告", MB_OK, Window());
        return;
    }
    // An empty archive path takes the same error path as a failed compression.
    const std::wstring archive = ExportArchivePath(m_strFolder, m_strZkzh);
    const std::wstring dataDir = g_pAppContext ? g_pAppContext->m_strDataDir.Get() : std::wstring();
    // The whole info/dj tree, where the working copies live, goes into the archive.
    const std::wstring source = dataDir + kPathSep + L"info" + kPathSep + L"dj";
    if (archive.empty() || !CompressAtomically(bridge, source, archive)) {
        TLOG_ERROR("create upload zip file fail");
        ShowMessageBox(L"压缩考生答题包失败，请重试", L"错误", MB_OK, Window());
        return;
    }
    ShowMessageBox(L"压缩考生答题包成功,文件名为：" + m_strZkzh + L".zip", L"提示", MB_OK, Window());
    // A successful export counts as the answers being safe: the resume record is marked and the
    // success view shows, as after a hand-in.
    MarkResumeSubmitted();
    ShowSuccess();
}
