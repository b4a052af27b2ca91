// The exam dialog: the paper one question at a time in the walking order single choice,
// true/false, fill-in, operation; every answer is recorded as the examinee leaves its question;
// a countdown to a deadline on the monotonic clock; the hand-in marks the objective questions
// and shows the results.
#pragma once

#include "examdata/LogicSJManager.h"
#include "toolkit/HostDialog.h"
#include "workflow/CztOwner.h"

#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

class CForceSubmitWatch;
class QAbstractButton;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTextEdit;
class CStudCztDlg;

namespace tallyro {
class KeyBindings;
class ListCtrl;
} // namespace tallyro

// Kind codes of the question records.
enum ExamKind : int
{
    KIND_DX = 0, // single choice
    KIND_TK = 1, // fill-in
    KIND_PD = 2, // true/false
    KIND_CZ = 3, // operation
    KIND_NONE = 5,
};

// How ShowQuestion got there.
enum ShowMode : int
{
    SHOW_FORWARD = 0,  // the index ran past the end moving forward
    SHOW_BACKWARD = 1, // the index ran before the start moving backward
    SHOW_CURRENT = 2,
};

// Submission kinds in the context: open, confirmed by the examinee, forced by the server,
// time up.
enum SubmitKind : int
{
    SUBMIT_CONFIRMED = 1,
    SUBMIT_FORCED = 2,
    SUBMIT_TIMEUP = 3,
    SUBMIT_OPEN = 4,
};

class CStudExamDlg : public tallyro::HostDialog, public ICztOwner
{
public:
    using Clock = std::chrono::steady_clock;
    using ClockFunction = std::function<Clock::time_point()>;

    // How the exam starts: a fresh one counts down the context's duration from the dialog's
    // start; a resumed one counts to the deadline it had and shows the stored answers.
    // A fresh exam writes the resume record when answering starts; a resumed one keeps it.
    struct StartOptions
    {
        std::optional<Clock::time_point> deadline;
        bool showStoredAnswers = false;
        // The time ran out while the program was down: hand in at once (time up) and go on
        // to the end screen.
        bool handInAtOnce = false;
    };

    CStudExamDlg();
    explicit CStudExamDlg(StartOptions options);
    ~CStudExamDlg() override;

    // The monotonic clock of every exam dialog (tests put their own in place; null = steady_clock).
    static void SetClock(ClockFunction clock);
    static Clock::time_point Now();

    // What the board and the operation dialog use.
    void SaveAnswer(int kind, int index);
    void ShowQuestion(int mode);
    void LoadAnswer();
    void OnLast() override;
    void OnNext() override;
    void OnAgain();
    void OnSubmit();
    int GetCurKind() const { return m_nCurKind; }
    int GetCurIndex() const { return m_nCurIndex; }
    void SetCurrent(int kind, int index);
    // Makes the kind's pane the only visible one; btn_goto shows exactly with operation.
    void ShowPane(int kind);
    CLogicSJManager& Manager() { return *m_pManager; }
    int Count(int kind) const;
    int FullMarks(int kind) const;
    int ObtainedMarks(int kind) const;
    // Questions with an answer over the four lists.
    int CountAnswered();
    bool IsHandedIn() const { return m_bHandedIn; }

    // Hands in at once with `submitKind`, without asking (time up, forced by the server).
    // Does nothing when the paper was handed in already. UI thread only: another thread
    // reaches it with tallyro::PostCall(Handle(), ...).
    void HandIn(int submitKind);

    // The operation-question dialog's view of this dialog.
    std::wstring CztHeading() const override;
    std::wstring CztRequirement() const override;
    CztList& CztQuestions() override { return m_pManager->Czt(); }
    int CztCurrentIndex() const override { return m_nCurIndex; }
    bool WriteAnswer(const std::wstring& tmbh, const std::wstring& answer) override;
    void ShowAgainButton(bool show) override;

protected:
    void OnInitDialog() override;
    void OnCloseRequest() override;
    void OnUserMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) override;

private:
    void FindControls();
    void BindKeys();
    void SwitchKind(int kind, bool forward);
    void ClearAnswerControls();
    void OnTick();
    void StartTimer();
    void StopTimer();
    // The resume record of a fresh exam: who, which subject, since when, how long.
    void WriteResumeRecord();
    // The one place the grading of the operation questions starts; posts UM_GRADINGDONE.
    void StartGrading();
    void ShowResults(uintptr_t outcome);
    // The invigilator collected the paper (FORCESUBMIT): handed in, straight on to the end screen.
    void OnForceSubmit();
    void FillResultList(tallyro::ListCtrl* list, int kind);
    void OpenBoard();
    // btn_goto: the operation-question dialog over this one, modally.
    void OpenCzt();
    void FocusAnswer();
    bool Answering() const;
    static int Slot(int kind);
    QuestionRecord* Record(int kind, int index);

    std::unique_ptr<CLogicSJManager> m_pManager;
    StartOptions m_start;
    int m_nCurKind = KIND_NONE;
    int m_nCurIndex = -1;
    // Per kind in the order single choice, true/false, fill-in, operation.
    std::array<int, 4> m_nCount{};
    std::array<int, 4> m_nFullMarks{};
    std::array<int, 4> m_nObtained{};
    int m_nDuration = 0;
    int m_nMinutes = 0;
    int m_nSeconds = 0;
    Clock::time_point m_deadline;
    std::atomic<bool> m_bTimerRunning{true};
    std::thread m_timerThread;
    std::thread m_gradingThread;
    int m_nGradingIndex = 0;          // written by the grading thread only
    CStudCztDlg* m_pCztDlg = nullptr; // while it runs: a hand-in ends it first
    bool m_bHandedIn = false;
    std::unique_ptr<tallyro::KeyBindings> m_pKeys;
    // Registered with the connection client while the exam runs.
    std::unique_ptr<CForceSubmitWatch> m_pForceSubmit;

    QWidget* m_pWinExam = nullptr;
    QWidget* m_pWinBtn = nullptr;
    QWidget* m_pWinWait = nullptr;
    QWidget* m_pWinTab = nullptr;
    std::array<QWidget*, 4> m_pPanes{};
    QLabel* m_pNoQuestion = nullptr;
    QLabel* m_pTigan = nullptr;
    QLabel* m_pTigan2 = nullptr;
    QLabel* m_pSingleContent = nullptr;
    QLabel* m_pCheckContent = nullptr;
    QLabel* m_pCompleteContent = nullptr;
    QLabel* m_pOperationContent = nullptr;
    QTextEdit* m_pOperationEdit = nullptr;
    std::array<QRadioButton*, 4> m_pSingle{};
    QRadioButton* m_pCheckTrue = nullptr;
    QRadioButton* m_pCheckFalse = nullptr;
    std::array<QLineEdit*, 4> m_pComplete{};
    QLabel* m_pUnderMsg = nullptr;
    QLabel* m_pTime = nullptr;
    QLabel* m_pResult = nullptr;
    QLabel* m_pAllScore = nullptr;
    QLabel* m_pWait = nullptr;
    QPushButton* m_pBtnAgain = nullptr;
    QPushButton* m_pBtnGoto = nullptr;
    std::array<tallyro::ListCtrl*, 4> m_pLists{};
};
