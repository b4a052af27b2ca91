#include "workflow/ExamMainDlg.h"

#include "context/AppContext.h"
#include "core/Encoding.h"
#include "core/FileTree.h"
#include "core/Log.h"
#include "core/SysTime.h"
#include "examdata/DaKsDBRes.h"
#include "examdata/ExamQueries.h"
#include "toolkit/Controls.h"
#include "workflow/StudMsgDlg.h"

#include <QLineEdit>
#include <QPushButton>
#include <cstring>
#include <unistd.h>
#include <vector>

using namespace tallyro;

namespace {

// The statement as the examinee table is queried; the number is bound, but an admission-
// ticket number too long for the system's 512-byte statement buffer is still refused.
constexpr const char* kLoginQuery = "SELECT ksxx.pass,ksxx.xm,ksxx.sfzh from ksxx WHERE ksxx.zkzh = '%s';";
constexpr size_t kQueryBuffer = 512;

bool FitsQueryBuffer(const std::string& zkzhAnsi)
{
    return std::strlen(kLoginQuery) - 2 + zkzhAnsi.size() < kQueryBuffer;
}

// Makes info/dj a fresh copy of info/st: files of st replace their namesakes, others stay.
void RefreshWorkingTree(const std::wstring& dataDir)
{
    const std::wstring info = dataDir + kPathSep + L"info" + kPathSep;
    const std::wstring working = info + L"dj";
    if (DirectoryExists(working)) {
        // Removes the folder only when it is empty, like RemoveDirectoryW.
        ::rmdir(WideToUtf8(working).c_str());
    }
    CreateDirectoryTree(working);
    CopyTree(info + L"st" + kPathSep, working + kPathSep);
}

// The first row whose password matches, from the database at `dbPath`.
bool CheckCredentials(const std::wstring& dbPath, const std::wstring& zkzh, const std::wstring& password,
                      ExamineeRow& match)
{
    if (!FitsQueryBuffer(WideToAnsi(zkzh))) {
        return false;
    }
    std::vector<ExamineeRow> rows;
    std::string error;
    if (!QueryExaminees(dbPath, zkzh, rows, error)) {
        TLOG_ERROR("get tjxx fail");
        return false; // the context stays unchanged after a failed read
    }
    for (const ExamineeRow& row : rows) {
        if (row.pass == password) {
            match = row;
            return true;
        }
    }
    return false;
}

} // namespace

CExamMainDlg::CExamMainDlg() : HostDialog("layout:XML_MAINWND")
{
    BindCommand("btn_close", [this]() { EndDialog(IDCANCEL); });
    BindCommand("btn_min", [this]() { Minimize(); });
    BindCommand("btn_login", [this]() { OnBtnLogin(); });
}

void CExamMainDlg::OnInitDialog()
{
    m_pBtnLogin = FindChildByName<QPushButton>("btn_login");
    m_pEditUser = FindChildByName<QLineEdit>("user_name");
    m_pEditPassword = FindChildByName<QLineEdit>("password");
}

void CExamMainDlg::OnBtnLogin()
{
    const std::wstring dataDir = g_pAppContext ? g_pAppContext->m_strDataDir.Get() : std::wstring();
    if (dataDir.empty() || !DirectoryExists(dataDir)) {
        // Without settings there is no data directory, and the paths below would start at the
        // filesystem root: nothing is refreshed or queried.
        TLOG_ERROR(dataDir.empty() ? std::string("no data directory (settings not loaded), log-in refused")
                                   : "data directory " + WideToAnsi(dataDir) + " missing, log-in refused");
        CStudMsgDlg message(0);
        message.DoModal();
        return;
    }
    const std::wstring zkzh = GetWindowText(m_pEditUser);
    const std::wstring password = GetWindowText(m_pEditPassword);
    const std::wstring workingDb = CDaKsDBRes::DatabasePath(dataDir);

    const SystemTime now = GetLocalTimeNow();
    ResumePlan plan = PlanResume(dataDir, zkzh, now);
    if (plan.action != ResumeAction::Fresh && !FileExists(workingDb)) {
        TLOG_ERROR("resume record without a working database, the exam starts afresh");
        plan = ResumePlan();
    }

    bool accepted = false;
    ExamineeRow match;
    CResumeRecord running;
    if (plan.action != ResumeAction::Fresh) {
        // The examinee's exam goes on: the working tree, documents included, stays as it is.
        accepted = CheckCredentials(workingDb, zkzh, password, match);
    } else if (LiveRecordIn(dataDir, now, running)) {
        // Another examinee's exam is running here: only right credentials move it aside.
        const std::wstring pristineDb =
            dataDir + kPathSep + L"info" + kPathSep + L"st" + kPathSep + L"ksdb.db";
        accepted = CheckCredentials(pristineDb, zkzh, password, match);
        if (accepted) {
            TLOG_INFO("log-in of " + WideToUtf8(zkzh) + " over the running exam of " +
                      WideToUtf8(running.zkzh));
            if (!BackupWorkingTree(dataDir, now)) {
                accepted = false; // nothing is overwritten that could not be put aside
            } else {
                RefreshWorkingTree(dataDir);
            }
        }
    } else {
        if (!WorkingTreeNeedsBackup(dataDir) || BackupWorkingTree(dataDir, now)) {
            RefreshWorkingTree(dataDir);
        } else {
            TLOG_ERROR("working tree not refreshed, its answers could not be put aside");
        }
        accepted = CheckCredentials(workingDb, zkzh, password, match);
    }

    if (accepted) {
        g_pAppContext->m_strXm = match.xm;
        g_pAppContext->m_strSfzh = match.sfzh;
        g_pAppContext->m_strZkzh = zkzh;
        m_resume = plan;
        if (plan.action != ResumeAction::Fresh) {
            TLOG_INFO("log-in of " + WideToUtf8(zkzh) + " resumes the exam of subject " +
                      std::to_string(plan.record.kmbh) + " (" + ResumeStateName(plan.record.state) + ", " +
                      std::to_string(plan.remainingSeconds) + " s left)");
        }
        m_nResult = 0;
        EndDialog(IDOK);
        return;
    }
    CStudMsgDlg message(0);
    message.DoModal();
}
