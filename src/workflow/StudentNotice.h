// The notice dialog (who sits which subject, then the examination notice) and the ready
// dialog in which the examinee agrees to the notice before the exam starts.
#pragma once

#include "toolkit/HostDialog.h"

#include <string>

class QCheckBox;
class QLabel;
class QPushButton;
class QTextEdit;

class CStudNoticeDlg : public tallyro::HostDialog
{
public:
    CStudNoticeDlg();

    // The address "btn_link" opens: settings UI/linkurl, else a web search for the notice.
    static std::wstring LinkAddress();

protected:
    void OnInitDialog() override;
    void OnCloseRequest() override;

private:
    void OnBtnBeginExam();

    bool m_bFirstPress = true;
    QPushButton* m_pBtnBegin = nullptr;
    QPushButton* m_pBtnQuit = nullptr;
    QLabel* m_pName = nullptr;
    QLabel* m_pUserName = nullptr;
    QLabel* m_pSubject = nullptr;
    QWidget* m_pAdv = nullptr;
    QTextEdit* m_pNotice = nullptr;
};

class CStudReadyDlg : public tallyro::HostDialog
{
public:
    CStudReadyDlg();

protected:
    void OnInitDialog() override;

private:
    void OnBtnConfirm();

    QPushButton* m_pBtnConfirm = nullptr;
    QCheckBox* m_pAgree = nullptr;
};
