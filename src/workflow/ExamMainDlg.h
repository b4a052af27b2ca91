// The log-in dialog: admission-ticket number and password checked against the examinee table
// of the exam database. A press first looks at the working tree: the same examinee's running
// exam is kept as it is; otherwise a tree with answers is put aside under info/backup and the
// working tree is refreshed from the pristine copy.
#pragma once

#include "examdata/ExamResume.h"
#include "toolkit/HostDialog.h"

class QLineEdit;
class QPushButton;

class CExamMainDlg : public tallyro::HostDialog
{
public:
    CExamMainDlg();

    void OnBtnLogin();
    // What the accepted log-in found in the working tree: a fresh paper or an exam to go on with.
    const ResumePlan& GetResumePlan() const { return m_resume; }

protected:
    void OnInitDialog() override;
    // The window's own close request destroys the window without ending the dialog.
    void OnCloseRequest() override { DestroyWindow(); }

private:
    QPushButton* m_pBtnLogin = nullptr;
    QLineEdit* m_pEditUser = nullptr;
    QLineEdit* m_pEditPassword = nullptr;
    ResumePlan m_resume;
};
