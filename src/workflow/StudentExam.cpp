/*
 * Runs the exam dialog over four question lists held by the manager: single choice, true/false,
 * fill-in and operation. Slot maps each kind to 0..3, which indexes the counts, full marks,
 * obtained marks, panes, section titles and result lists. Previous and next save the on-screen
 * answer, move through the kinds in the order DX, PD, TK, CZ, let ShowQuestion clear the controls,
 * then load the stored answer. A timer thread posts a tick about once a second, and OnTick counts
 * down to m_deadline and hands in at zero. HandIn can be triggered by confirmation, timeout,
 * forced submission or an immediate start. It marks the first three kinds on the dialog's thread,
 * then a grading thread scores the operation questions and posts UM_GRADINGDONE for ShowResults.
 */
#include "workflow/StudentExam.h"

#include "context/AppContext.h"
#include "core/DecimalText.h"
#include "core/Encoding.h"
#include "core/FileTree.h"
#include "core/Log.h"
#include "core/SysTime.h"
#include "examdata/ResumeRecord.h"
#include "office/GradingRun.h"
#include "toolkit/ControlState.h"
#include "toolkit/Controls.h"
#include "toolkit/KeyBindings.h"
#include "toolkit/ListCtrl.h"
#include "toolkit/MessageBox.h"
#include "workflow/ExamMarking.h"
#include "workflow/ForceSubmitWatch.h"
#include "workflow/StudMsgDlg.h"
#include "workflow/StudentCzt.h"
#include "workflow/StudentXuanTi.h"
#include "workflow/UserMessages.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTextEdit>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <mutex>

using namespace tallyro;

namespace {

// Guards g_clock, the static clock hook that Now reads on the dialog's thread.
std::mutex g_clockLock;
CStudExamDlg::ClockFunction g_clock;

// Indexed by Slot: 0 single choice through 3 operation.
const wchar_t* const kSectionTitles[4] = {L"一.选择题", L"二.判断题", L"三.填空题", L"四.操作题"};

// Holds at most 63 wide characters; L"%02d." with 3 gives L"03.".
std::wstring Format(const wchar_t* format, int value)
{
    wchar_t text[64];
    std::swprintf(text, 64, format, value);
    return text;
}

void SetVisible(QWidget* control, bool visible)
{
    if (control) {
        control->setVisible(visible);
    }
}

// The number of blanks is the leading decimal that LeadingDecimal reads from the record's input
// text.
int32_t BlankCount(const TktRecord& record)
{
    return LeadingDecimal(WideToAnsi(record.input));
}

} // namespace

CStudExamDlg::CStudExamDlg() : CStudExamDlg(StartOptions()) {}

// The duration is read once from the context, and the submission state is reset to SUBMIT_OPEN
// when the dialog is built.
CStudExamDlg::CStudExamDlg(StartOptions options)
    : HostDialog("layout:XML_STUEXAM"), m_pManager(std::make_unique<CLogicSJManager>()), m_start(options)
{
    if (g_pAppContext) {
        m_nDuration = g_pAppContext->m_nDckssj.load();
        g_pAppContext->m_nSubmitState = SUBMIT_OPEN;
    }
    BindCommand("btn_close", [this]() { CStudMsgDlg::ConfirmExit(*this); });
    BindCommand("btn_min", [this]() { Minimize(); });
    BindCommand("btn_last", [this]() { OnLast(); });
    BindCommand("btn_next", [this]() { OnNext(); });
    BindCommand("btn_again", [this]() { OnAgain(); });
    BindCommand("btn_goto", [this]() { OpenCzt(); });
    BindCommand("btn_sel", [this]() { OpenBoard(); });
    BindCommand("btn_submit", [this]() { OnSubmit(); });
    BindCommand("btn_finish", [this]() {
        m_nResult = 0;
        EndDialog(IDOK);
    });
}

CStudExamDlg::~CStudExamDlg()
{
    // The force-submit watch goes first. Then the timer thread is stopped and joined, then the
    // grading thread is joined; both threads capture this, so they must finish before the members
    // go.
    m_pForceSubmit.reset();
    StopTimer();
    if (m_gradingThread.joinable()) {
        m_gradingThread.join();
    }
}

void CStudExamDlg::SetClock(ClockFunction clock)
{
    std::lock_guard<std::mutex> lock(g_clockLock);
    g_clock = std::move(clock);
}

CStudExamDlg::Clock::time_point CStudExamDlg::Now()
{
    std::lock_guard<std::mutex> lock(g_clockLock);
    // The hook when one is set, else Clock::now; the lock keeps SetClock from swapping it
    // mid-call.
    return g_clock ? g_clock() : Clock::now();
}

// -1 for an unknown kind, for which Count, FullMarks and ObtainedMarks return 0.
int CStudExamDlg::Slot(int kind)
{
    switch (kind) {
    case KIND_DX:
        return 0;
    case KIND_PD:
        return 1;
    case KIND_TK:
        return 2;
    case KIND_CZ:
        return 3;
    default:
        return -1;
    }
}

QuestionRecord* CStudExamDlg::Record(int kind, int index)
{
    // An unknown kind has Count 0, so it returns null here. This leaves KIND_CZ as the only kind
    // reaching the default branch.
    if (index < 0 || index >= Count(kind)) {
        return nullptr;
    }
    const size_t at = static_cast<size_t>(index);
    switch (kind) {
    case KIND_DX:
        return &m_pManager->Dxt()[at];
    case KIND_PD:
        return &m_pManager->Pdt()[at];
    case KIND_TK:
        return &m_pManager->Tkt()[at];
    default:
        return &m_pManager->Czt()[at];
    }
}

int CStudExamDlg::Count(int kind) const
{
    const int slot = Slot(kind);
    return slot < 0 ? 0 : m_nCount[static_cast<size_t>(slot)];
}

int CStudExamDlg::FullMarks(int kind) const
{
    const int slot = Slot(kind);
    return slot < 0 ? 0 : m_nFullMarks[static_cast<size_t>(slot)];
}

int CStudExamDlg::ObtainedMarks(int kind) const
{
    const int slot = Slot(kind);
    return slot < 0 ? 0 : m_nObtained[static_cast<size_t>(slot)];
}

void CStudExamDlg::SetCurrent(int kind, int index)
{
    m_nCurKind = kind;
    m_nCurIndex = index;
}

bool CStudExamDlg::Answering() const
{
    // Answering lasts until the hand-in and while the window exists. Every navigation and key
    // action checks it.
    return !m_bHandedIn && Window();
}

void CStudExamDlg::FindControls()
{
    m_pWinExam = FindChildByName<QWidget>("win_exam");
    m_pWinBtn = FindChildByName<QWidget>("win_btn");
    m_pWinWait = FindChildByName<QWidget>("win_wait");
    m_pWinTab = FindChildByName<QWidget>("win_tab");
    // The pane order must match Slot, since ShowPane shows the pane whose index equals the slot.
    m_pPanes = {FindChildByName<QWidget>("win_single_content"), FindChildByName<QWidget>("win_check_content"),
                FindChildByName<QWidget>("win_complete_content"),
                FindChildByName<QWidget>("win_operation_content")};
    m_pNoQuestion = FindChildByName<QLabel>("text_notx");
    m_pTigan = FindChildByName<QLabel>("text_tigan");
    m_pTigan2 = FindChildByName<QLabel>("text_tigan2");
    m_pSingleContent = FindChildByName<QLabel>("text_single_content");
    m_pCheckContent = FindChildByName<QLabel>("text_check_content");
    m_pCompleteContent = FindChildByName<QLabel>("text_complete_content");
    m_pOperationContent = FindChildByName<QLabel>("text_operation_content");
    m_pOperationEdit = FindChildByName<QTextEdit>("edit_operation_content");
    m_pSingle = {
        FindChildByName<QRadioButton>("radio_single_A"), FindChildByName<QRadioButton>("radio_single_B"),
        FindChildByName<QRadioButton>("radio_single_C"), FindChildByName<QRadioButton>("radio_single_D")};
    m_pCheckTrue = FindChildByName<QRadioButton>("radio_check_true");
    m_pCheckFalse = FindChildByName<QRadioButton>("radio_check_false");
    m_pComplete = {
        FindChildByName<QLineEdit>("edit_complete_1"), FindChildByName<QLineEdit>("edit_complete_2"),
        FindChildByName<QLineEdit>("edit_complete_3"), FindChildByName<QLineEdit>("edit_complete_4")};
    m_pUnderMsg = FindChildByName<QLabel>("text_undermsg");
    m_pTime = FindChildByName<QLabel>("text_time");
    m_pResult = FindChildByName<QLabel>("text_result");
    m_pAllScore = FindChildByName<QLabel>("text_allscore");
    m_pWait = FindChildByName<QLabel>("text_wait");
    m_pBtnAgain = FindChildByName<QPushButton>("btn_again");
    m_pBtnGoto = FindChildByName<QPushButton>("btn_goto");
    m_pLists = {FindChildByName<ListCtrl>("list_dx"), FindChildByName<ListCtrl>("list_pd"),
                FindChildByName<ListCtrl>("list_tk"), FindChildByName<ListCtrl>("list_cz")};
}

void CStudExamDlg::OnInitDialog()
{
    try {
        FindControls();
        CLogicSJManager& sheet = *m_pManager;
        m_nCount = {static_cast<int>(sheet.Dxt().size()), static_cast<int>(sheet.Pdt().size()),
                    static_cast<int>(sheet.Tkt().size()), static_cast<int>(sheet.Czt().size())};
        // A kind's full marks use its first question's points for every question; 20 questions
        // worth 2 each give 40. An empty kind gives 0.
        const int32_t firstFz[4] = {sheet.Dxt().empty() ? 0 : sheet.Dxt().front().fz,
                                    sheet.Pdt().empty() ? 0 : sheet.Pdt().front().fz,
                                    sheet.Tkt().empty() ? 0 : sheet.Tkt().front().fz,
                                    sheet.Czt().empty() ? 0 : sheet.Czt().front().fz};
        int questions = 0;
        int marks = 0;
        for (size_t slot = 0; slot < 4; ++slot) {
            m_nFullMarks[slot] = m_nCount[slot] * firstFz[slot];
            questions += m_nCount[slot];
            marks += m_nFullMarks[slot];
        }
        const std::wstring subject = g_pAppContext ? g_pAppContext->m_strSubject.Get() : std::wstring();
        // The line shows the subject, the question count, the full marks and the duration in
        // minutes.
        SetWindowText(m_pUnderMsg, subject + L"：共" + std::to_wstring(questions) + L"小题 满分" +
                                       std::to_wstring(marks) + L"分 计时" + std::to_wstring(m_nDuration) +
                                       L"分钟");
        if (g_pAppContext) {
            SetWindowText(FindChildByName<QLabel>("name_text"), g_pAppContext->m_strXm.Get());
            SetWindowText(FindChildByName<QLabel>("username_text"), g_pAppContext->GetZkzh());
        }

        // The first kind with questions in walking order.
        const int order[4] = {KIND_DX, KIND_PD, KIND_TK, KIND_CZ};
        // The first kind in walking order that has questions becomes current at index 0, and its
        // pane shows.
        for (int kind : order) {
            if (Count(kind) > 0) {
                SetCurrent(kind, 0);
                ShowPane(kind);
                break;
            }
        }
        ShowQuestion(SHOW_CURRENT);
        // The stored answers load after ShowQuestion, because ShowQuestion clears the answer
        // controls.
        if (m_start.showStoredAnswers) {
            LoadAnswer();
        }
        BindKeys();
        FocusAnswer();
    } catch (const std::exception& e) {
        TLOG_ERROR(std::string("getCStudExamDlg init fail: ") + e.what());
    } catch (...) {
        TLOG_ERROR("getCStudExamDlg init fail");
    }
    // A resumed start brings its own deadline; a fresh one counts m_nDuration minutes from now.
    // Only a fresh start writes a resume record, so a resumed exam keeps the one already on disk.
    m_deadline = m_start.deadline ? *m_start.deadline : Now() + std::chrono::minutes(m_nDuration);
    if (!m_start.deadline) {
        WriteResumeRecord();
    }
    StartTimer();
    if (m_start.handInAtOnce) {
        // Posted, so the immediate hand-in runs on the dialog's thread after OnInitDialog has
        // returned.
        PostCall(Handle(), [this]() {
            HandIn(SUBMIT_TIMEUP);
            m_nResult = 0;
            EndDialog(IDOK);
        });
    }
    m_pForceSubmit = std::make_unique<CForceSubmitWatch>(*this, [this]() { OnForceSubmit(); });
}

void CStudExamDlg::WriteResumeRecord()
{
    if (!g_pAppContext) {
        return;
    }
    CResumeRecord record;
    record.zkzh = g_pAppContext->GetZkzh();
    record.kmbh = g_pAppContext->m_nKmbh.load();
    record.start = GetLocalTimeNow();
    record.durationMinutes = m_nDuration;
    // The record is skipped without an examinee number or with a duration of zero or less.
    if (record.zkzh.empty() || m_nDuration <= 0) {
        TLOG_WARN("no resume record: no examinee or no examination time");
        return;
    }
    if (record.Save(CResumeRecord::PathIn(g_pAppContext->m_strDataDir.Get()))) {
        TLOG_INFO("resume record written for " + WideToUtf8(record.zkzh) + ", subject " +
                  std::to_string(record.kmbh) + ", " + std::to_string(m_nDuration) + " min from " +
                  WideToUtf8(FormatDateTime(record.start)));
    }
}

void CStudExamDlg::OnForceSubmit()
{
    HandIn(SUBMIT_FORCED);
    m_nResult = 0;
    EndDialog(IDOK);
}

void CStudExamDlg::BindKeys()
{
    m_pKeys = std::make_unique<KeyBindings>(Window());
    // Wraps each key action so that Answering is checked when the key is pressed, not when it is
    // bound.
    auto whileAnswering = [this](std::function<void()> action) {
        return [this, action = std::move(action)]() {
            if (Answering()) {
                action();
            }
        };
    };
    m_pKeys->Bind(QKeySequence(Qt::Key_PageDown), whileAnswering([this]() {
                      OnNext();
                      FocusAnswer();
                  }));
    m_pKeys->Bind(QKeySequence(Qt::Key_PageUp), whileAnswering([this]() {
                      OnLast();
                      FocusAnswer();
                  }));
    for (int option = 0; option < 4; ++option) {
        // Keys A to D tick options 0 to 3 (Qt::Key_A + option), but only on a valid single-choice
        // question.
        m_pKeys->Bind(QKeySequence(Qt::Key_A + option), whileAnswering([this, option]() {
                          QRadioButton* radio = m_pSingle[static_cast<size_t>(option)];
                          if (m_nCurKind == KIND_DX && m_nCurIndex >= 0 && m_nCurIndex < Count(KIND_DX) &&
                              radio) {
                              radio->setChecked(true);
                              radio->setFocus(Qt::ShortcutFocusReason);
                          }
                      }));
    }
    for (QRadioButton* radio : {m_pCheckTrue, m_pCheckFalse}) {
        m_pKeys->Bind(
            QKeySequence(radio == m_pCheckTrue ? Qt::Key_T : Qt::Key_F), whileAnswering([this, radio]() {
                if (m_nCurKind == KIND_PD && m_nCurIndex >= 0 && m_nCurIndex < Count(KIND_PD) && radio) {
                    radio->setChecked(true);
                    radio->setFocus(Qt::ShortcutFocusReason);
                }
            }));
    }
    m_pKeys->Bind(QKeySequence(Qt::CTRL | Qt::Key_B), whileAnswering([this]() { OpenBoard(); }));
    // Ctrl with either Return or keypad Enter asks to submit.
    m_pKeys->Bind(QKeySequence(Qt::CTRL | Qt::Key_Return), whileAnswering([this]() { OnSubmit(); }));
    m_pKeys->Bind(QKeySequence(Qt::CTRL | Qt::Key_Enter), whileAnswering([this]() { OnSubmit(); }));
    // F8 works only while the goto button is visible, which ShowPane allows only for the operation
    // kind.
    m_pKeys->Bind(QKeySequence(Qt::Key_F8), whileAnswering([this]() {
                      if (m_pBtnGoto && m_pBtnGoto->isVisible()) {
                          m_pBtnGoto->click();
                      }
                  }));
}

void CStudExamDlg::FocusAnswer()
{
    // The default target is btn_next. It stays when the index is invalid, e.g. on a kind without
    // questions.
    QWidget* target = FindChildByName<QWidget>("btn_next");
    if (m_nCurIndex >= 0 && m_nCurIndex < Count(m_nCurKind)) {
        switch (m_nCurKind) {
        case KIND_DX:
            target = m_pSingle[0];
            break;
        case KIND_PD:
            target = m_pCheckTrue;
            break;
        case KIND_TK:
            target = m_pComplete[0];
            break;
        case KIND_CZ:
            target = m_pBtnGoto;
            break;
        default:
            break;
        }
        // A ticked option takes the focus, as the arrow keys move the tick with it.
        for (QRadioButton* radio :
             {m_pSingle[0], m_pSingle[1], m_pSingle[2], m_pSingle[3], m_pCheckTrue, m_pCheckFalse}) {
            // The last ticked, visible radio in this order wins over the kind's default target.
            if (radio && radio->isChecked() && radio->isVisibleTo(Window())) {
                target = radio;
            }
        }
    }
    if (target && target->isVisibleTo(Window())) {
        target->setFocus(Qt::OtherFocusReason);
    }
}

void CStudExamDlg::ShowPane(int kind)
{
    const int slot = Slot(kind);
    for (size_t i = 0; i < m_pPanes.size(); ++i) {
        // Only the pane whose index equals the slot stays visible; an unknown kind hides every
        // pane.
        SetVisible(m_pPanes[i], static_cast<int>(i) == slot);
    }
    SetVisible(m_pNoQuestion, false);
    SetVisible(m_pBtnGoto, kind == KIND_CZ);
}

void CStudExamDlg::SwitchKind(int kind, bool forward)
{
    m_nCurKind = kind;
    const int count = Count(kind);
    if (count > 0) {
        // Forward enters a kind at its first question and backward at its last; backward into 5
        // fill-in questions gives index 4. An empty kind gets -1 and the pane is left unchanged.
        m_nCurIndex = forward ? 0 : count - 1;
        ShowPane(kind);
    } else {
        m_nCurIndex = -1;
    }
}

void CStudExamDlg::ShowQuestion(int mode)
{
    CLogicSJManager& sheet = *m_pManager;
    const int count = Count(m_nCurKind);
    if (m_nCurIndex >= 0 && m_nCurIndex < count) {
        const size_t index = static_cast<size_t>(m_nCurIndex);
        const int slot = Slot(m_nCurKind);
        const QuestionRecord* record = Record(m_nCurKind, m_nCurIndex);
        SetWindowText(m_pTigan, kSectionTitles[slot]);
        SetWindowText(m_pTigan2, L"共" + std::to_wstring(count) + L"小题，每题" +
                                     std::to_wstring(record->fz) + L"分，共" +
                                     std::to_wstring(count * record->fz) + L"分");
        const std::wstring numbered = Format(L"%02d.", m_nCurIndex + 1) + record->tm;
        switch (m_nCurKind) {
        case KIND_DX: {
            const DxtRecord& dx = sheet.Dxt()[index];
            SetWindowText(m_pSingleContent, numbered);
            const std::wstring* options[4] = {&dx.xxa, &dx.xxb, &dx.xxc, &dx.xxd};
            for (size_t i = 0; i < 4; ++i) {
                SetWindowText(m_pSingle[i], *options[i]);
            }
            break;
        }
        case KIND_PD:
            SetWindowText(m_pCheckContent, numbered);
            break;
        case KIND_TK: {
            SetWindowText(m_pCompleteContent, numbered);
            const int32_t blanks = BlankCount(sheet.Tkt()[index]);
            // More than four blanks leaves the edits' visibility as it was.
            if (blanks <= 4) {
                for (int i = 0; i < 4; ++i) {
                    SetVisible(m_pComplete[static_cast<size_t>(i)], i < blanks);
                }
            }
            break;
        }
        default:
            SetWindowText(m_pOperationContent, Format(L"%02d.试题要求", m_nCurIndex + 1));
            SetWindowText(m_pOperationEdit, record->tm);
            break;
        }
    } else {
        // Out of range: depending on mode, this moves into the neighbouring kind, then redraws
        // once with SHOW_CURRENT, which does not move again.
        switch (m_nCurKind) {
        case KIND_DX:
            if (mode == SHOW_FORWARD) {
                if (m_nCurIndex < 0 && count >= 2) {
                    m_nCurIndex = 1;
                } else {
                    // Forward past the last single-choice question enters true/false at 0. If that
                    // kind is empty its index is -1, and the redraw shows its title and the
                    // no-question line.
                    SwitchKind(KIND_PD, true);
                }
                ShowQuestion(SHOW_CURRENT);
            }
            break;
        case KIND_PD:
        case KIND_TK:
            if (mode == SHOW_FORWARD || mode == SHOW_BACKWARD) {
                const bool forward = mode == SHOW_FORWARD;
                if (m_nCurKind == KIND_PD) {
                    SwitchKind(forward ? KIND_TK : KIND_DX, forward);
                } else {
                    SwitchKind(forward ? KIND_CZ : KIND_PD, forward);
                }
                ShowQuestion(SHOW_CURRENT);
            }
            break;
        case KIND_CZ:
            if (mode == SHOW_BACKWARD) {
                if (m_nCurIndex >= count && count >= 2) {
                    m_nCurIndex = count - 2;
                } else {
                    // Backward from the first operation question enters fill-in at its last
                    // question.
                    SwitchKind(KIND_TK, false);
                }
                ShowQuestion(SHOW_CURRENT);
            }
            break;
        default:
            break;
        }
        // The view for a kind without questions: every pane is hidden, the section title shows,
        // and the no-question line replaces the question.
        if (mode == SHOW_CURRENT && count == 0 && Slot(m_nCurKind) >= 0) {
            // Between kinds on one without questions: its title and a line instead of a question.
            for (QWidget* pane : m_pPanes) {
                SetVisible(pane, false);
            }
            SetWindowText(m_pTigan, kSectionTitles[Slot(m_nCurKind)]);
            SetWindowText(m_pTigan2, L"");
            SetVisible(m_pNoQuestion, true);
            SetVisible(m_pBtnGoto, false);
        }
    }
    // The controls are cleared for any non-negative index; callers fill them again with
    // LoadAnswer.
    if (m_nCurIndex >= 0) {
        ClearAnswerControls();
    }
    if (m_pBtnAgain) {
        // The Again button shows only on an operation question that has a stored answer.
        const bool answered = m_nCurKind == KIND_CZ && m_nCurIndex >= 0 && m_nCurIndex < Count(KIND_CZ) &&
                              !sheet.Czt()[static_cast<size_t>(m_nCurIndex)].da.empty();
        m_pBtnAgain->setVisible(answered);
    }
}

void CStudExamDlg::ClearAnswerControls()
{
    switch (m_nCurKind) {
    case KIND_DX:
        ClearRadioGroup({m_pSingle[0], m_pSingle[1], m_pSingle[2], m_pSingle[3]});
        break;
    case KIND_PD:
        ClearRadioGroup({m_pCheckTrue, m_pCheckFalse});
        break;
    case KIND_TK:
        for (QLineEdit* edit : m_pComplete) {
            if (edit) {
                edit->clear();
            }
        }
        break;
    default:
        break;
    }
}

void CStudExamDlg::SaveAnswer(int kind, int index)
{
    // Operation answers are not taken from controls here; they are recorded through WriteAnswer
    // from the operation dialog. Nothing is saved after the hand-in.
    if (m_bHandedIn || index < 0 || index >= Count(kind) || kind == KIND_CZ) {
        return;
    }
    CLogicSJManager& sheet = *m_pManager;
    const size_t at = static_cast<size_t>(index);
    std::wstring answer;
    QuestionRecord* record = nullptr;
    switch (kind) {
    case KIND_DX: {
        record = &sheet.Dxt()[at];
        const int checked = CheckedRadio({m_pSingle[0], m_pSingle[1], m_pSingle[2], m_pSingle[3]});
        if (checked < 0) {
            return; // nothing chosen: the stored answer stays
        }
        // The ticked index maps to a letter; index 2 gives "C".
        answer = std::wstring(1, static_cast<wchar_t>(L'A' + checked));
        break;
    }
    case KIND_PD: {
        record = &sheet.Pdt()[at];
        const int checked = CheckedRadio({m_pCheckTrue, m_pCheckFalse});
        if (checked < 0) {
            return;
        }
        answer = checked == 0 ? L"T" : L"F";
        break;
    }
    case KIND_TK: {
        record = &sheet.Tkt()[at];
        const int32_t blanks = BlankCount(sheet.Tkt()[at]);
        std::wstring text;
        // Each blank's text is joined with ';' and an empty edit is stored as " ". Three blanks
        // reading "x", "" and "z" give "x; ;z" once the trailing ';' is removed.
        for (int32_t i = 0; i < blanks; ++i) {
            if (i < 4) {
                text = GetWindowText(m_pComplete[static_cast<size_t>(i)]);
                if (text.empty()) {
                    text = L" ";
                }
            } // beyond the fourth blank the previous text is used again
            answer += text + L";";
        }
        if (!answer.empty()) {
            answer.pop_back();
        }
        break;
    }
    default:
        return;
    }
    // The record in memory is updated before the manager writes the answer.
    record->da = answer;
    sheet.WriteAnswer(record->tmbh, answer);
}

void CStudExamDlg::LoadAnswer()
{
    if (m_nCurIndex < 0 || m_nCurIndex >= Count(m_nCurKind)) {
        return;
    }
    CLogicSJManager& sheet = *m_pManager;
    const size_t at = static_cast<size_t>(m_nCurIndex);
    switch (m_nCurKind) {
    case KIND_DX: {
        const std::wstring& da = sheet.Dxt()[at].da;
        // Only a single letter from A to D ticks an option; any other stored value leaves all four
        // clear.
        if (da.size() == 1 && da[0] >= L'A' && da[0] <= L'D' &&
            m_pSingle[static_cast<size_t>(da[0] - L'A')]) {
            m_pSingle[static_cast<size_t>(da[0] - L'A')]->setChecked(true);
        }
        break;
    }
    case KIND_PD: {
        const std::wstring& da = sheet.Pdt()[at].da;
        // Only "T" or "F" ticks an option.
        QRadioButton* radio = da == L"T" ? m_pCheckTrue : da == L"F" ? m_pCheckFalse : nullptr;
        if (radio) {
            radio->setChecked(true);
        }
        break;
    }
    case KIND_TK: {
        const TktRecord& tk = sheet.Tkt()[at];
        if (tk.da.empty()) {
            break;
        }
        const std::vector<std::wstring> pieces = SplitAnswer(tk.da);
        // At most four edits are filled, so a question with 6 blanks restores only its first four
        // pieces.
        const size_t shown = static_cast<size_t>(std::clamp(BlankCount(tk), 0, 4));
        for (size_t i = 0; i < shown && i < pieces.size(); ++i) {
            // " " is how an empty blank is stored: it comes back empty, not as a space to type after.
            SetWindowText(m_pComplete[i], pieces[i] == L" " ? std::wstring() : pieces[i]);
        }
        break;
    }
    default:
        break;
    }
}

void CStudExamDlg::OnLast()
{
    if (!Answering()) {
        return;
    }
    SaveAnswer(m_nCurKind, m_nCurIndex);
    --m_nCurIndex;
    // On the first single-choice question, previous stays at index 0, so ShowQuestion redraws the
    // same question.
    if (m_nCurKind == KIND_DX && m_nCurIndex < 0) {
        m_nCurIndex = 0;
    }
    ShowQuestion(SHOW_BACKWARD);
    LoadAnswer();
}

void CStudExamDlg::OnNext()
{
    if (!Answering()) {
        return;
    }
    SaveAnswer(m_nCurKind, m_nCurIndex);
    ++m_nCurIndex;
    // Next on the last operation question stays on it; this is the end of the walk.
    if (m_nCurKind == KIND_CZ && m_nCurIndex == Count(KIND_CZ)) {
        m_nCurIndex = Count(KIND_CZ) - 1;
    }
    ShowQuestion(SHOW_FORWARD);
    LoadAnswer();
}

void CStudExamDlg::OnAgain()
{
    if (!Answering() || m_nCurKind != KIND_CZ || m_nCurIndex < 0 || m_nCurIndex >= Count(KIND_CZ)) {
        return;
    }
    // Any answer but yes leaves the question and its file untouched.
    if (ShowMessageBox(L"重做此题将会删除已答信息，确认重做？", L"提示", MB_YESNO | MB_ICONQUESTION,
                       Window()) != IDYES) {
        return;
    }
    CztRecord& record = m_pManager->Czt()[static_cast<size_t>(m_nCurIndex)];
    // The answer is cleared in memory and written as an empty string.
    record.da.clear();
    m_pManager->WriteAnswer(record.tmbh, std::string());
    SetVisible(m_pBtnAgain, false);
    const std::wstring dataDir = g_pAppContext ? g_pAppContext->m_strDataDir.Get() : std::wstring();
    // The working copy in info/dj is restored from the question's source file in info/st.
    const std::wstring source = dataDir + kPathSep + L"info" + kPathSep + L"st" + kPathSep + record.stwj;
    const std::wstring target = dataDir + kPathSep + L"info" + kPathSep + L"dj" + kPathSep + record.stwj;
    if (!FileExists(source)) {
        ShowMessageBox(L"文件 " + source + L" 不存在！", L"错误", MB_OK, Window());
        return;
    }
    // Overwritten in place: an unreadable source leaves the working copy as it was.
    std::error_code error;
    if (!std::filesystem::copy_file(std::filesystem::u8path(WideToUtf8(source)),
                                    std::filesystem::u8path(WideToUtf8(target)),
                                    std::filesystem::copy_options::overwrite_existing, error)) {
        TLOG_ERROR("copy file fail");
    }
}

std::wstring CStudExamDlg::CztHeading() const
{
    return GetWindowText(m_pOperationContent);
}

std::wstring CStudExamDlg::CztRequirement() const
{
    return GetWindowText(m_pOperationEdit);
}

bool CStudExamDlg::WriteAnswer(const std::wstring& tmbh, const std::wstring& answer)
{
    return m_pManager->WriteAnswer(tmbh, answer);
}

void CStudExamDlg::ShowAgainButton(bool show)
{
    SetVisible(m_pBtnAgain, show);
}

void CStudExamDlg::OpenCzt()
{
    if (!Answering() || m_nCurKind != KIND_CZ || m_nCurIndex < 0 || m_nCurIndex >= Count(KIND_CZ)) {
        return;
    }
    {
        // The dialog lives on the stack, and m_pCztDlg points to it only while DoModal runs. The
        // Running guard resets the pointer on every exit from the block, so HandIn never reaches a
        // destroyed dialog.
        CStudCztDlg czt(*this);
        m_pCztDlg = &czt;
        struct Running
        {
            CStudCztDlg*& slot;
            ~Running() { slot = nullptr; }
        } running{m_pCztDlg};
        czt.DoModal(Window());
    }
    FocusAnswer();
}

int CStudExamDlg::CountAnswered()
{
    int answered = 0;
    auto count = [&answered](const auto& list) {
        for (const auto& record : list) {
            answered += IsAnswered(record) ? 1 : 0;
        }
    };
    count(m_pManager->Dxt());
    count(m_pManager->Pdt());
    count(m_pManager->Tkt());
    count(m_pManager->Czt());
    return answered;
}

void CStudExamDlg::OnSubmit()
{
    if (!Answering()) {
        return;
    }
    SaveAnswer(m_nCurKind, m_nCurIndex);
    // The unanswered count is the total over all four kinds minus those CountAnswered finds
    // answered.
    const int total = m_nCount[0] + m_nCount[1] + m_nCount[2] + m_nCount[3];
    CStudMsgDlg confirm(3);
    confirm.SetUnanswered(total - CountAnswered());
    const int code = confirm.DoModal();
    // Hands in only when the confirmation ends with IDOK and result code 0.
    if (code == IDOK && confirm.GetResultCode() == 0) {
        HandIn(SUBMIT_CONFIRMED);
    }
}

void CStudExamDlg::HandIn(int submitKind)
{
    // Runs at most once: m_bHandedIn also stops OnTick, SaveAnswer and every navigation.
    if (m_bHandedIn || !Window()) {
        return;
    }
    if (m_pCztDlg) {
        // The open document is saved and its answer recorded before anything is marked.
        m_pCztDlg->RequestClose();
    }
    // The board or a confirmation open at the deadline must not hide the hand-in.
    EndRunsAbove(IDCANCEL);
    // What is on screen is an answer too, also when the time ran out.
    SaveAnswer(m_nCurKind, m_nCurIndex);
    // Set only after the final SaveAnswer, which returns early once m_bHandedIn is true.
    m_bHandedIn = true;
    // Also ends the timer thread's loop at its next pass.
    m_bTimerRunning = false;
    if (g_pAppContext) {
        g_pAppContext->m_nSubmitState = submitKind;
    }
    TLOG_INFO("hand-in, submission kind " + std::to_string(submitKind));
    if (g_pAppContext) {
        CResumeRecord::UpdateState(CResumeRecord::PathIn(g_pAppContext->m_strDataDir.Get()),
                                   ResumeState::HandedIn);
    }
    SetVisible(m_pWinExam, false);
    SetVisible(m_pWinBtn, false);
    SetVisible(m_pWinWait, true);

    // Each record's score is set by the rule and added to its slot's total. The totals are never
    // reset, which is why HandIn must run only once.
    auto mark = [this](auto& list, int kind, int32_t (*rule)(const QuestionRecord&)) {
        for (auto& record : list) {
            record.score = rule(record);
            m_nObtained[static_cast<size_t>(Slot(kind))] += record.score;
        }
    };
    mark(m_pManager->Dxt(), KIND_DX, &MarkChoice);
    mark(m_pManager->Pdt(), KIND_PD, &MarkChoice);
    mark(m_pManager->Tkt(), KIND_TK, &MarkFillIn);
    // The operation questions are graded off the dialog's thread; the first three kinds are
    // already marked.
    StartGrading();
}

void CStudExamDlg::StartGrading()
{
    // Only one grading thread is ever started.
    if (m_gradingThread.joinable()) {
        return;
    }
    m_nGradingIndex = 0;
    const std::wstring dataDir = g_pAppContext ? g_pAppContext->m_strDataDir.Get() : std::wstring(L".");
    // Until UM_GRADINGDONE the thread alone touches the operation list's scores and the
    // operation marks; the UI thread shows the results only after it.
    m_gradingThread = std::thread([this, dataDir, window = Handle()]() {
        // If RunGrading throws, the code stays kGradingUnavailable, and UM_GRADINGDONE is still
        // posted.
        int code = kGradingUnavailable;
        try {
            code = RunGrading(m_pManager->Czt(), dataDir, m_nObtained[3],
                              [this, &window](int question, int point) {
                                  // The question index is recorded and the progress text is
                                  // posted, so m_pWait is written only on the dialog's thread.
                                  m_nGradingIndex = question;
                                  PostCall(window, [this, text = GradingProgressText(question, point)]() {
                                      SetWindowText(m_pWait, text);
                                  });
                              });
        } catch (const std::exception& e) {
            TLOG_ERROR(std::string("grading fail: ") + e.what());
        }
        tallyro::PostMessage(window, UM_GRADINGDONE, static_cast<uintptr_t>(code));
    });
}

void CStudExamDlg::OnUserMessage(uint32_t msg, uintptr_t wParam, intptr_t)
{
    if (msg == UM_EXAMTICK) {
        OnTick();
    } else if (msg == UM_GRADINGDONE) {
        ShowResults(wParam);
    }
}

void CStudExamDlg::OnTick()
{
    if (!m_bTimerRunning || m_bHandedIn) {
        return;
    }
    if (m_nDuration <= 0) {
        m_bTimerRunning = false;
        return;
    }
    // A time point is turned into milliseconds since its clock's epoch for SecondsLeft.
    const auto ms = [](Clock::time_point t) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
    };
    const int64_t left = SecondsLeft(ms(m_deadline), ms(Now()), m_nDuration);
    // The seconds left are split for the display; 754 gives 12 and 34, shown as "12分34秒".
    m_nMinutes = static_cast<int>(left / 60);
    m_nSeconds = static_cast<int>(left % 60);
    wchar_t text[32];
    std::swprintf(text, 32, L"%02d分%02d秒", m_nMinutes, m_nSeconds);
    SetWindowText(m_pTime, text);
    // At zero left, the exam is handed in as timed out.
    if (left == 0) {
        HandIn(SUBMIT_TIMEUP);
    }
}

void CStudExamDlg::StartTimer()
{
    if (m_timerThread.joinable()) {
        return;
    }
    m_timerThread = std::thread([this, window = Handle()]() {
        // Sleeps of 100 ms, with a tick posted every tenth pass, about once a second. The loop
        // ends when m_bTimerRunning is cleared or the window is gone, so StopTimer waits at most
        // about one sleep.
        for (int pass = 1; m_bTimerRunning && IsWindow(window); ++pass) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (pass % 10 == 0) {
                tallyro::PostMessage(window, UM_EXAMTICK);
            }
        }
    });
}

void CStudExamDlg::StopTimer()
{
    m_bTimerRunning = false;
    if (m_timerThread.joinable()) {
        m_timerThread.join();
    }
}

void CStudExamDlg::ShowResults(uintptr_t outcome)
{
    TLOG_INFO("grading done, outcome " + std::to_string(outcome));
    SetVisible(m_pWinWait, false);
    SetVisible(m_pWinBtn, false);
    SetVisible(m_pWinTab, true);
    if (auto* finish = FindChildByName<QPushButton>("btn_finish")) {
        finish->setFocus(Qt::OtherFocusReason);
    }
    // Outcome 2 shows the environment error; any other non-zero outcome shows no scores, and only
    // 0 fills the results.
    if (outcome == 2) {
        ShowMessageBox(L"检测到系统运行环境支持不足，请确认是否已安装相关软件！", L"错误", MB_OK, Window());
        return;
    }
    if (outcome != 0) {
        return;
    }
    SetVisible(m_pResult, true);
    // The total score is the sum of the four slots' obtained marks.
    SetWindowText(m_pAllScore,
                  std::to_wstring(m_nObtained[0] + m_nObtained[1] + m_nObtained[2] + m_nObtained[3]));
    // Lists are indexed by slot: 0 single choice, 1 true/false, 2 fill-in, 3 operation.
    FillResultList(m_pLists[0], KIND_DX);
    FillResultList(m_pLists[2], KIND_TK);
    FillResultList(m_pLists[1], KIND_PD);
    FillResultList(m_pLists[3], KIND_CZ);
}

void CStudExamDlg::FillResultList(ListCtrl* list, int kind)
{
    if (!list) {
        return;
    }
    // Always 21 rows: fewer questions are padded with empty rows, and questions past the 21st are
    // not listed.
    constexpr int kRows = 21;
    const int count = Count(kind);
    // Operation rows have 4 columns (number, text, points, score); the others add the standard and
    // the given answer, making 6.
    const int columns = kind == KIND_CZ ? 4 : 6;
    list->DeleteAllItems();
    for (int row = 0; row < kRows; ++row) {
        if (row >= count) {
            list->InsertItem(row, L"");
            for (int column = 1; column < columns; ++column) {
                list->SetSubItemText(row, column, L"");
            }
            continue;
        }
        const QuestionRecord& record = *Record(kind, row);
        list->InsertItem(row, Format(L"       %02d", row + 1));
        list->SetSubItemText(row, 1, record.tm);
        list->SetSubItemText(
            row, 2, Format(kind == KIND_TK ? L"               %d" : L"                %d", record.fz));
        if (kind == KIND_CZ) {
            list->SetSubItemText(row, 3, Format(L"                 %d", record.score));
            continue;
        }
        list->SetSubItemText(row, 3, L"                " + record.bzda);
        list->SetSubItemText(row, 4, L"                " + record.da);
        list->SetSubItemText(row, 5, Format(L"                 %d", record.score));
    }
}

void CStudExamDlg::OpenBoard()
{
    if (!Answering()) {
        return;
    }
    // The board shows the answer on screen as answered already.
    SaveAnswer(m_nCurKind, m_nCurIndex);
    {
        CStudXuanTiDlg board(*this);
        board.DoModal();
    }
    FocusAnswer();
}

void CStudExamDlg::OnCloseRequest()
{
    // A close request goes to the same exit confirmation as btn_close.
    CStudMsgDlg::ConfirmExit(*this);
}
