/*
 * Lists the subjects of the working exam database in a combo box under a placeholder. On confirm,
 * it writes the chosen subject's number and name into the shared context. The list is read once,
 * in the constructor; OnInitDialog only fills the box from it.
 */
#include "workflow/StudentChoose.h"

#include "core/Log.h"
#include "examdata/DaKsDBRes.h"
#include "context/AppContext.h"
#include "workflow/StudMsgDlg.h"

#include <QComboBox>
#include <QPushButton>

using namespace tallyro;

CStudChooseDlg::CStudChooseDlg() : HostDialog("layout:XML_STUCHOOSE"), m_subjects(GetKm())
{
    BindCommand("btn_confirm", [this]() { OnBtnConfirm(); });
}

CStudChooseDlg::SubjectList CStudChooseDlg::GetKm()
{
    SubjectList subjects;
    // With no context there is no database path, so the list stays empty and only the placeholder
    // shows.
    if (!g_pAppContext) {
        return subjects;
    }
    std::string error;
    if (!QuerySubjects(CDaKsDBRes::DatabasePath(g_pAppContext->m_strDataDir.Get()), subjects, error)) {
        TLOG_ERROR("get tjxx fail");
    }
    return subjects;
}

void CStudChooseDlg::OnInitDialog()
{
    m_pBtnConfirm = FindChildByName<QPushButton>("btn_confirm");
    m_pSubject = FindChildByName<QComboBox>("cbx_subject");
    if (!m_pSubject) {
        return;
    }
    // The placeholder sits at 0 with data 0, so list entry i sits at position i + 1 with its kmbh
    // as data.
    m_pSubject->insertItem(0, QStringLiteral("--请选择--"), 0);
    int position = 1;
    for (const SubjectRow& subject : m_subjects) {
        m_pSubject->insertItem(position++, QString::fromStdWString(subject.subject), subject.kmbh);
    }
    m_pSubject->setCurrentIndex(0);
}

void CStudChooseDlg::OnBtnConfirm()
{
    const int position = m_pSubject ? m_pSubject->currentIndex() : 0;
    // The placeholder, or a missing box, keeps the dialog open behind the "no subject" message.
    if (position == 0) {
        CStudMsgDlg message(1);
        message.DoModal();
        return;
    }
    m_nResult = 1;
    if (g_pAppContext) {
        // A position outside the list (nothing selected) yields subject 0.
        const QVariant data = m_pSubject->itemData(position);
        g_pAppContext->m_nKmbh = data.isValid() ? data.toInt() : 0;
        g_pAppContext->m_strSubject = m_pSubject->currentText().toStdWString();
    }
    EndDialog(IDOK);
}
