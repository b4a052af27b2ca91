// The end screen: the final save and the hand-in message to the exam-site server (three
// attempts, then retries in the background), the manual export of the answers to a folder,
// and the wait for the next examination session.
#pragma once

#include "core/SysTime.h"
#include "examdata/LogicSJManager.h"
#include "toolkit/HostDialog.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

class QLabel;
class QLineEdit;
class QPushButton;

class CStudEndDlg : public tallyro::HostDialog
{
public:
    static constexpr int kAttempts = 3;
    static constexpr std::chrono::seconds kDefaultRetryInterval{30};

    // done: the hand-in already succeeded, the success view shows at once.
    explicit CStudEndDlg(bool done);
    ~CStudEndDlg() override;

    // "end_text" for a submission kind after a successful or a failed hand-in; `current` for
    // a kind without a text of its own.
    static std::wstring StatusText(int kind, bool success, const std::wstring& current);

    // Test hooks: the clock of the waiting thread (empty: the local time) and the period of the
    // background retries (zero: 30 s).
    using Clock = std::function<tallyro::SystemTime()>;
    static void SetClock(Clock clock);
    static void SetRetryInterval(std::chrono::milliseconds interval);

protected:
    void OnInitDialog() override;
    void OnUserMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) override;

private:
    void SubmitThreadProc(tallyro::WindowRef window);
    void WaitThreadProc(tallyro::WindowRef window, Clock clock);
    // One final save and hand-in message; true when both went through.
    bool HandIn();
    // Sleeps `interval` unless the dialog is ending; true when it slept the whole time.
    bool Pause(std::chrono::milliseconds interval);
    void Stop();

    // On the dialog's thread.
    void ShowSuccess();
    void ShowFailure();
    // The export controls: folder, "btn_openfile", "btn_export".
    void ShowExport(bool visible);
    void OnHandedIn();
    void OnChooseFolder();
    void OnExport();
    // The crash-resume record notes that the answers are safe (handed in or exported).
    void MarkResumeSubmitted();

    CLogicSJManager m_manager;
    const std::wstring m_strZkzh;
    std::atomic<bool> m_bDone;
    std::atomic<bool> m_bRunning{true};
    std::mutex m_stopLock;
    std::condition_variable m_stopped;
    std::thread m_submitThread;
    std::thread m_waitThread;
    std::wstring m_strFolder;
    std::wstring m_strInfo;

    QLabel* m_pOverPic = nullptr;
    QLabel* m_pInfo = nullptr;
    QLabel* m_pEnd = nullptr;
    QLabel* m_pFail = nullptr;
    QLabel* m_pAttempt = nullptr;
    QLabel* m_pFolderLabel = nullptr;
    QLineEdit* m_pFolder = nullptr;
    QPushButton* m_pBtnOpenFile = nullptr;
    QPushButton* m_pBtnExport = nullptr;
};
