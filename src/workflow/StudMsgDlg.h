// The program's own message and question box, and the exit confirmation the exam screens share.
#pragma once

#include "toolkit/HostDialog.h"

#include <cstdint>

class QLabel;
class QPushButton;
class QStackedWidget;

class CStudMsgDlg : public tallyro::HostDialog
{
public:
    // Kinds: 0 log-in failure, 1 no subject chosen, 2 notice not agreed, 3 hand-in
    // confirmation, 4 exit confirmation; 5 is the hand-in's final warning; 6 the exam goes on
    // after a restart (SetRemaining).
    explicit CStudMsgDlg(int kind);

    void SetUnanswered(int count) { m_nUnanswered = count; }
    void SetRemaining(int64_t seconds) { m_nRemaining = seconds; }
    int GetKind() const { return m_nKind; }

    // Asks "是否确认退出？"; on "yes" ends `caller` with IDCANCEL. True when it did.
    static bool ConfirmExit(tallyro::HostDialog& caller);

protected:
    void OnInitDialog() override;

private:
    void OnBtnYes();

    int m_nKind;
    int m_nUnanswered = 0;
    int64_t m_nRemaining = 0;
    QLabel* m_pTitle = nullptr;
    QLabel* m_pMessage1 = nullptr;
    QLabel* m_pMessage2 = nullptr;
    QStackedWidget* m_pTab = nullptr;
    QPushButton* m_pBtnConfirm = nullptr;
    QPushButton* m_pBtnYes = nullptr;
    QPushButton* m_pBtnNo = nullptr;
};
