// The subject choice, opened by the entrance check: the chosen subject's number and name go
// into the context.
#pragma once

#include "examdata/ExamQueries.h"
#include "toolkit/HostDialog.h"

#include <vector>

class QComboBox;
class QPushButton;

class CStudChooseDlg : public tallyro::HostDialog
{
public:
    using SubjectList = std::vector<tallyro::SubjectRow>;

    // Reads the subject list.
    CStudChooseDlg();

    // The subjects of the working exam database in ascending number; on a failure the
    // entries read before it.
    SubjectList GetKm();
    const SubjectList& Subjects() const { return m_subjects; }

protected:
    void OnInitDialog() override;

private:
    void OnBtnConfirm();

    SubjectList m_subjects;
    QComboBox* m_pSubject = nullptr;
    QPushButton* m_pBtnConfirm = nullptr;
};
