/*
 * One layout serves every kind: the kind picks a page of the stacked widget, the texts and the
 * focused button. Confirm or "yes" ends with IDOK and result 0; "no" ends with IDOK and result 1.
 * A hand-in takes two yeses: the first turns kind 3 into kind 5 and only changes the text.
 * ConfirmExit wraps kind 4 for the screens that ask before leaving.
 */
#include "workflow/StudMsgDlg.h"

#include "toolkit/Controls.h"

#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <cwchar>
#include <string>

using namespace tallyro;

namespace {

std::wstring UnansweredText(int count)
{
    // A zero or negative count asks plainly; a count of 3 is shown inside the question.
    if (count < 1) {
        return L"你确定要提交答卷吗？";
    }
    return L"你还有" + std::to_wstring(count) + L"道题未作答，确认要提交答卷吗？";
}

// As the countdown shows it: "%02d分%02d秒".
std::wstring RemainingText(int64_t seconds)
{
    // 125 seconds shows as 02分05秒; minutes above 99 take more digits.
    wchar_t text[32];
    std::swprintf(text, 32, L"%02lld分%02lld秒", static_cast<long long>(seconds / 60),
                  static_cast<long long>(seconds % 60));
    return text;
}

} // namespace

CStudMsgDlg::CStudMsgDlg(int kind) : HostDialog("layout:XML_STUMSG"), m_nKind(kind)
{
    BindCommand("btn_confirm", [this]() {
        m_nResult = 0;
        EndDialog(IDOK);
    });
    BindCommand("btn_yes", [this]() { OnBtnYes(); });
    BindCommand("btn_no", [this]() {
        m_nResult = 1;
        EndDialog(IDOK);
    });
}

void CStudMsgDlg::OnInitDialog()
{
    m_pTitle = FindChildByName<QLabel>("msgtitle_text");
    m_pMessage1 = FindChildByName<QLabel>("message1_text");
    m_pMessage2 = FindChildByName<QLabel>("message2_text");
    m_pTab = FindChildByName<QStackedWidget>("msgtab");
    m_pBtnConfirm = FindChildByName<QPushButton>("btn_confirm");
    m_pBtnYes = FindChildByName<QPushButton>("btn_yes");
    m_pBtnNo = FindChildByName<QPushButton>("btn_no");

    // Page 0 carries the single confirm button and page 1 the yes/no pair. Any other kind keeps
    // the layout's current page, and no button takes focus.
    const int page = (m_nKind >= 0 && m_nKind <= 2) || m_nKind == 6 ? 0
                     : m_nKind == 3 || m_nKind == 4                 ? 1
                                                                    : -1;
    if (page >= 0 && m_pTab) {
        m_pTab->setCurrentIndex(page);
    }
    // A question starts on "no": a stray Enter neither leaves the exam nor hands it in.
    if (QPushButton* first = page == 1 ? m_pBtnNo : page == 0 ? m_pBtnConfirm : nullptr) {
        first->setFocus();
    }
    switch (m_nKind) {
    case 0:
        SetWindowText(m_pTitle, L"账号异常");
        SetWindowText(m_pMessage1, L"你输入的信息不正确，请重新输入：         准考证号：65246291"
                                   L"                             密码：907215");
        SetWindowText(m_pBtnConfirm, L"关闭");
        break;
    case 1:
        SetWindowText(m_pTitle, L"考试科目");
        SetWindowText(m_pMessage1, L"请选择考试科目");
        break;
    case 2:
        SetWindowText(m_pTitle, L"开始考试");
        SetWindowText(m_pMessage1, L"请先同意考生须知再开始考试");
        break;
    case 3:
        SetWindowText(m_pTitle, L"提示");
        SetWindowText(m_pMessage2, UnansweredText(m_nUnanswered));
        break;
    case 4:
        SetWindowText(m_pTitle, L"提示");
        SetWindowText(m_pMessage2, L"是否确认退出？");
        break;
    case 6:
        SetWindowText(m_pTitle, L"继续考试");
        SetWindowText(m_pMessage1,
                      L"你的考试将继续进行，已答的题目均已保存。剩余时间：" + RemainingText(m_nRemaining));
        break;
    default:
        break; // the layout's own texts
    }
}

void CStudMsgDlg::OnBtnYes()
{
    if (m_nKind == 3) {
        // The first "yes" to a hand-in only shows the final warning.
        SetWindowText(m_pMessage2, L"最后提示：提交试卷后，你不能再答题或修改！");
        // The page stays on yes/no, so the next "yes" ends the dialog with result 0.
        m_nKind = 5;
        return;
    }
    m_nResult = 0;
    EndDialog(IDOK);
}

bool CStudMsgDlg::ConfirmExit(HostDialog& caller)
{
    CStudMsgDlg confirm(4);
    const int code = confirm.DoModal();
    // Both conditions are needed: "no" also ends with IDOK, but with result 1.
    if (code == IDOK && confirm.GetResultCode() == 0) {
        caller.EndDialog(IDCANCEL);
        return true;
    }
    return false;
}
