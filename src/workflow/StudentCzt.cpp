/*
 * Shows the owner's operation questions one at a time in a companion window and keeps the document
 * server on the examinee's working copy of the current one. OnInitDialog copies the owner's texts,
 * takes the current record and opens its document. Step closes the document, saves, moves the
 * owner and reopens, and restarts the server only when the document type changes. Saving compares
 * the file's size and nanosecond modification time at leaving with those taken at opening. Leave
 * runs at most once, guarded by m_bLeft, whether it comes from return, a close request or the
 * destructor.
 */
#include "workflow/StudentCzt.h"

#include "context/AppContext.h"
#include "core/Encoding.h"
#include "core/FileTree.h"
#include "core/Log.h"
#include "toolkit/Controls.h"

#include <sys/stat.h>

using tallyro::kPathSep;

namespace {

void LogFileTimeFail(const char* function)
{
    // Logs at the caller's site and passes the return address, so the entry names the method that
    // failed to read the time.
    tallyro::LogAtCallSite(tallyro::LOG_LEVEL_ERROR, "get czt file time fail", __FILE__, __LINE__, function,
                           __builtin_return_address(0));
}

} // namespace

CStudCztDlg::CStudCztDlg(ICztOwner& owner, std::unique_ptr<PendrelBridge> server)
    : HostDialog("layout:XML_STUCZT"), m_owner(owner), m_server(std::move(server))
{
    // Without an injected server, one is built on the context's settings, or on null when there is
    // no application context.
    if (!m_server) {
        m_server = std::make_unique<PendrelBridge>(g_pAppContext ? &g_pAppContext->m_ini : nullptr);
    }
    BindCommand("btn_last", [this] { OnLast(); });
    BindCommand("btn_next", [this] { OnNext(); });
    BindCommand("btn_return", [this] { OnReturn(); });
}

CStudCztDlg::~CStudCztDlg()
{
    // Ended some other way (the program quits): the examinee's document is still saved.
    if (!m_strDocPath.empty() && !m_bLeft) {
        Leave();
    }
}

void CStudCztDlg::OnInitDialog()
{
    m_pTextTmyq = FindChildByName<QWidget>("text_tmyq");
    m_pRichCzt = FindChildByName<QWidget>("richedit_czt");
    const QSize screen = tallyro::PrimaryScreenSize();
    // A 444×164 window whose top-left corner sits 500 px from the right edge and 250 px from the
    // bottom of the primary screen; on 1920×1080 the rectangle starts at (1420, 830).
    m_companion.Attach(Window(), QRect(screen.width() - 500, screen.height() - 250, 444, 164));
    m_companion.BindKey(Qt::Key_PageUp, [this] { OnLast(); });
    m_companion.BindKey(Qt::Key_PageDown, [this] { OnNext(); });
    m_companion.BindKey(Qt::Key_Escape, [this] { OnReturn(); });
    CopyOwnerTexts();
    // Must run before InitServ, because it sets m_nDocType and m_strDocPath. Without a current
    // record the type stays -1 and the path stays empty.
    TakeCurrent("void CStudCztDlg::OnInitDialog()");
    // The document opens only when the server started for this type.
    if (m_server->InitServ(m_nDocType)) {
        m_server->Open(m_strDocPath);
    }
}

void CStudCztDlg::OnCloseRequest()
{
    // Closing the window must not lose the document nor leave the office behind.
    OnReturn();
}

CztRecord* CStudCztDlg::Current()
{
    CztList& list = m_owner.CztQuestions();
    const int index = m_owner.CztCurrentIndex();
    // Null for an index outside the list, e.g. the owner's index -1 or any index on an empty list.
    return index >= 0 && index < static_cast<int>(list.size()) ? &list[static_cast<size_t>(index)] : nullptr;
}

void CStudCztDlg::CopyOwnerTexts()
{
    tallyro::SetWindowText(m_pTextTmyq, m_owner.CztHeading());
    tallyro::SetWindowText(m_pRichCzt, m_owner.CztRequirement());
}

bool CStudCztDlg::ReadStamp(FileStamp& stamp, const char* function)
{
    struct stat st
    {
    };
    // Every read must succeed: a non-empty path, stat and the local write time. On failure the
    // stamp's size and time are left as they were, so a stamp never read keeps size -1.
    if (m_strDocPath.empty() || ::stat(tallyro::WideToUtf8(m_strDocPath).c_str(), &st) != 0 ||
        !tallyro::GetFileWriteTime(m_strDocPath, stamp.local)) {
        LogFileTimeFail(function);
        return false;
    }
    stamp.size = static_cast<int64_t>(st.st_size);
    // Seconds and nanoseconds joined into one count; tv_sec 12 and tv_nsec 345 give 12000000345.
    stamp.mtimeNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return true;
}

bool CStudCztDlg::TakeCurrent(const char* function)
{
    const CztRecord* record = Current();
    if (!record) {
        return false;
    }
    m_nDocType = record->type;
    m_strDocName = record->stwj;
    const std::wstring dataDir = g_pAppContext ? g_pAppContext->m_strDataDir.Get() : std::wstring(L".");
    // The working copy is <dataDir>/info/dj/<stwj>, with "." as dataDir when there is no context.
    m_strDocPath = dataDir + kPathSep + L"info" + kPathSep + L"dj" + kPathSep + m_strDocName;
    ReadStamp(m_open, function);
    return true;
}

void CStudCztDlg::SaveCzt()
{
    ReadStamp(m_leave, "void CStudCztDlg::SaveCzt()");
    CztRecord* record = Current();
    // Nothing is recorded without a current record, when an answer is already stored (it is never
    // overwritten here), or when the file is unchanged.
    if (!record || !record->da.empty() || m_leave == m_open) {
        return;
    }
    record->da = m_strDocName;
    m_owner.WriteAnswer(record->tmbh, m_strDocName);
}

void CStudCztDlg::Step(bool forward)
{
    const int index = m_owner.CztCurrentIndex();
    const int count = static_cast<int>(m_owner.CztQuestions().size());
    // Stops at the ends. With 3 questions, forward from index 2 or backward from index 0 does
    // nothing. With none, forward is blocked because index >= -1.
    if (forward ? index >= count - 1 : index <= 0) {
        return;
    }
    // The document is closed before SaveCzt reads the leaving stamp, so anything written by the
    // close counts as a change.
    m_server->Close(m_nDocType);
    SaveCzt();
    if (forward) {
        m_owner.OnNext();
    } else {
        m_owner.OnLast();
    }
    CopyOwnerTexts();
    const int32_t previousType = m_nDocType;
    TakeCurrent(forward ? "void CStudCztDlg::OnNext()" : "void CStudCztDlg::OnLast()");
    // The server is restarted only across types. If the new type fails to start, nothing opens and
    // the companion is not raised.
    if (m_nDocType != previousType) {
        m_server->ExitServ(previousType);
        if (!m_server->InitServ(m_nDocType)) {
            return;
        }
    }
    m_server->Open(m_strDocPath);
    m_companion.Raise();
}

void CStudCztDlg::OnLast()
{
    Step(false);
}

void CStudCztDlg::OnNext()
{
    Step(true);
}

void CStudCztDlg::Leave()
{
    // Set first, so OnReturn and the destructor do not repeat the close and save.
    m_bLeft = true;
    m_server->Close(m_nDocType);
    SaveCzt();
    const CztRecord* record = Current();
    // The owner's Again button shows only when the current question now holds an answer.
    m_owner.ShowAgainButton(record && !record->da.empty());
    m_server->ExitServ(m_nDocType);
}

void CStudCztDlg::OnReturn()
{
    // Leave runs at most once, but the dialog always ends.
    if (!m_bLeft) {
        Leave();
    }
    EndDialog(tallyro::IDCANCEL);
}
