// The log-in dialog: admission-ticket number and password checked against the examinee table
// of the working exam database, which every press first refreshes from the pristine copy.
#pragma once

#include "toolkit/HostDialog.h"

class QLineEdit;
class QPushButton;

class CExamMainDlg : public tallyro::HostDialog
{
public:
    CExamMainDlg();

    void OnBtnLogin();

protected:
    void OnInitDialog() override;
    // The window's own close request destroys the window without ending the dialog.
    void OnCloseRequest() override { DestroyWindow(); }

private:
    QPushButton* m_pBtnLogin = nullptr;
    QLineEdit* m_pEditUser = nullptr;
    QLineEdit* m_pEditPassword = nullptr;
};
