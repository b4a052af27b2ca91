/*
 * Runs the gate before the exam. The notice dialog fills its labels from m_strXm, m_strZkzh and
 * m_strSubject of the app context and keeps the RTF notice hidden behind the wadv panel until
 * btn_beginexam is pressed once. A second press opens the ready dialog modally, and the notice
 * dialog ends with result 0 only when the ready dialog ends with IDOK and result code 0. Quitting
 * ends it with result 1, and closing goes through the exit confirmation.
 */
#include "workflow/StudentNotice.h"

#include "core/Encoding.h"
#include "core/FileTree.h"
#include "context/AppContext.h"
#include "toolkit/Controls.h"
#include "toolkit/RichText.h"
#include "toolkit/Shell.h"
#include "workflow/StudMsgDlg.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTextEdit>

using namespace tallyro;

namespace {

// A web search for "考生须知" (the examination notice).
constexpr const wchar_t* kDefaultLink = L"https://www.bing.com/search?q=%E8%80%83%E7%94%9F%E9%A1%BB%E7%9F%A5";
// Notices are written for print; on screen they read better a little larger.
constexpr double kNoticeScale = 1.35;

} // namespace

CStudNoticeDlg::CStudNoticeDlg() : HostDialog("layout:XML_STUNOTICE")
{
    BindCommand("btn_min", [this]() { Minimize(); });
    BindCommand("btn_close", [this]() { CStudMsgDlg::ConfirmExit(*this); });
    BindCommand("btn_link", []() { ShellOpen(LinkAddress()); });
    BindCommand("btn_beginexam", [this]() { OnBtnBeginExam(); });
    // Quitting also ends with IDOK, so the caller tells it apart from beginning by m_nResult: 1
    // here, 0 after the ready dialog.
    BindCommand("btn_quitexam", [this]() {
        m_nResult = 1;
        EndDialog(IDOK);
    });
}

std::wstring CStudNoticeDlg::LinkAddress()
{
    std::string value;
    // The setting is used only when getValue returns 0 and the value is non-empty. Otherwise, and
    // also without an app context, the built-in search address is returned.
    if (g_pAppContext && g_pAppContext->m_ini.getValue("UI", "linkurl", value) == 0 && !value.empty()) {
        return AnsiToWide(value);
    }
    return kDefaultLink;
}

void CStudNoticeDlg::OnInitDialog()
{
    m_pBtnBegin = FindChildByName<QPushButton>("btn_beginexam");
    m_pBtnQuit = FindChildByName<QPushButton>("btn_quitexam");
    m_pName = FindChildByName<QLabel>("name_text");
    m_pUserName = FindChildByName<QLabel>("username_text");
    m_pSubject = FindChildByName<QLabel>("subject_text");
    m_pAdv = FindChildByName<QWidget>("wadv");
    m_pNotice = FindChildByName<QTextEdit>("richedit_notice");

    if (g_pAppContext) {
        SetWindowText(m_pName, g_pAppContext->m_strXm.Get());
        SetWindowText(m_pUserName, g_pAppContext->m_strZkzh.Get());
        SetWindowText(m_pSubject, g_pAppContext->m_strSubject.Get());
        // The notice is read from <data dir>/info/other/ksxz.rtf and scaled by kNoticeScale.
        const std::wstring notice = g_pAppContext->m_strDataDir.Get() + kPathSep + L"info" + kPathSep +
                                    L"other" + kPathSep + L"ksxz.rtf";
        StreamRtfFile(notice, m_pNotice, kNoticeScale); // a missing notice leaves it empty
    }
    // The notice starts hidden behind the wadv panel, and the first press of btn_beginexam swaps
    // the two.
    if (m_pNotice) {
        m_pNotice->setVisible(false);
    }
    if (m_pAdv) {
        m_pAdv->setVisible(true);
    }
}

void CStudNoticeDlg::OnCloseRequest()
{
    CStudMsgDlg::ConfirmExit(*this);
}

void CStudNoticeDlg::OnBtnBeginExam()
{
    if (m_bFirstPress) {
        // The first press only reveals the notice.
        if (m_pAdv) {
            m_pAdv->setVisible(false);
        }
        if (m_pNotice) {
            m_pNotice->setVisible(true);
            m_pNotice->repaint();
        }
        m_bFirstPress = false;
        return;
    }
    // A cancelled or closed ready dialog leaves this one open, so each later press opens a new
    // ready dialog.
    CStudReadyDlg ready;
    if (ready.DoModal() == IDOK && ready.GetResultCode() == 0) {
        m_nResult = 0;
        EndDialog(IDOK);
    }
}

CStudReadyDlg::CStudReadyDlg() : HostDialog("layout:XML_STUREADY")
{
    BindCommand("btn_close", [this]() { EndDialog(IDCANCEL); });
    BindCommand("btn_confirm", [this]() { OnBtnConfirm(); });
}

void CStudReadyDlg::OnInitDialog()
{
    m_pBtnConfirm = FindChildByName<QPushButton>("btn_confirm");
    m_pAgree = FindChildByName<QCheckBox>("check_agreenotice");
}

void CStudReadyDlg::OnBtnConfirm()
{
    // Confirming without the agreement box ticked shows message 2 and keeps the ready dialog open;
    // a missing checkbox counts as not ticked.
    if (m_pAgree && m_pAgree->isChecked()) {
        m_nResult = 0;
        EndDialog(IDOK);
        return;
    }
    CStudMsgDlg message(2);
    message.DoModal();
}
