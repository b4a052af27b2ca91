/*
 * Shows the examinee's identity and the examination length from the shared context. When a subject
 * is to be chosen, it also refreshes the duration from the working exam database and opens the
 * subject choice right after display. Ready and exit both end with IDOK, with result 0 or 1 for
 * the loop to read. The close button and the window's close request both go through the shared
 * exit confirmation, which ends the dialog with IDCANCEL on "yes".
 */
#include "workflow/EntranceDlg.h"

#include "context/AppContext.h"
#include "core/Log.h"
#include "examdata/DaKsDBRes.h"
#include "examdata/ExamQueries.h"
#include "toolkit/Controls.h"
#include "workflow/StudMsgDlg.h"
#include "workflow/StudentChoose.h"
#include "workflow/UserMessages.h"

#include <QLabel>
#include <QPushButton>

using namespace tallyro;

CEntranceDlg::CEntranceDlg(bool chooseSubject)
    : HostDialog("layout:XML_STUCHECK"), m_bChooseSubject(chooseSubject)
{
    BindCommand("btn_ready", [this]() {
        m_nResult = 0;
        EndDialog(IDOK);
    });
    BindCommand("btn_exit", [this]() {
        m_nResult = 1;
        EndDialog(IDOK);
    });
    BindCommand("btn_close", [this]() { CStudMsgDlg::ConfirmExit(*this); });
    BindCommand("btn_min", [this]() { Minimize(); });

    if (!g_pAppContext || !m_bChooseSubject) {
        return;
    }
    // The current duration is passed in, so QueryDuration starts from it; the context is written
    // only on success.
    int32_t minutes = g_pAppContext->m_nDckssj;
    std::string error;
    if (!QueryDuration(CDaKsDBRes::DatabasePath(g_pAppContext->m_strDataDir.Get()), minutes, error)) {
        TLOG_ERROR("get explan fail");
        return; // the duration keeps its previous value
    }
    g_pAppContext->m_nDckssj = minutes;
}

void CEntranceDlg::OnInitDialog()
{
    m_pBtnReady = FindChildByName<QPushButton>("btn_ready");
    m_pBtnExit = FindChildByName<QPushButton>("btn_exit");
    m_pName = FindChildByName<QLabel>("name_text");
    m_pUserName = FindChildByName<QLabel>("username_text");
    m_pId = FindChildByName<QLabel>("id_text");
    m_pSubject = FindChildByName<QLabel>("subject_text");
    m_pTime = FindChildByName<QLabel>("time_text");

    // Without a context the labels keep the layout's texts and the subject choice is still posted.
    if (g_pAppContext) {
        SetWindowText(m_pName, g_pAppContext->m_strXm.Get());
        SetWindowText(m_pUserName, g_pAppContext->m_strZkzh.Get());
        SetWindowText(m_pId, g_pAppContext->m_strSfzh.Get());
        SetWindowText(m_pTime, std::to_wstring(g_pAppContext->m_nDckssj.load()) + L"分钟");
        if (!m_bChooseSubject) {
            SetWindowText(m_pSubject, g_pAppContext->m_strSubject.Get());
            return;
        }
    }
    // The subject choice opens once this dialog is on screen.
    PostMessage(UM_CHOOSESUBJECT);
}

void CEntranceDlg::OnCloseRequest()
{
    CStudMsgDlg::ConfirmExit(*this);
}

void CEntranceDlg::OnUserMessage(uint32_t msg, uintptr_t, intptr_t)
{
    if (msg != UM_CHOOSESUBJECT) {
        return;
    }
    // The choice runs as a nested modal dialog. Whether or not a subject was confirmed, the label
    // then shows whatever subject the context holds.
    CStudChooseDlg choose;
    choose.DoModal();
    if (g_pAppContext) {
        SetWindowText(m_pSubject, g_pAppContext->m_strSubject.Get());
    }
}
