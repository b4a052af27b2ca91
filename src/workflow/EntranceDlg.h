// The entrance check: shows the examinee's identity and the examination length for
// confirmation and opens the subject choice as soon as it is on screen.
#pragma once

#include "toolkit/HostDialog.h"

class QLabel;
class QPushButton;

class CEntranceDlg : public tallyro::HostDialog
{
public:
    // Reads the examination duration into the context. A resumed exam keeps the subject and
    // duration the context holds and has no subject choice.
    explicit CEntranceDlg(bool chooseSubject = true);

protected:
    void OnInitDialog() override;
    void OnCloseRequest() override;
    void OnUserMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) override;

private:
    QPushButton* m_pBtnReady = nullptr;
    QPushButton* m_pBtnExit = nullptr;
    QLabel* m_pName = nullptr;
    QLabel* m_pUserName = nullptr;
    QLabel* m_pId = nullptr;
    QLabel* m_pSubject = nullptr;
    QLabel* m_pTime = nullptr;
    bool m_bChooseSubject = true;
};
