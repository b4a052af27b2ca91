// The operation-question dialog: a small companion window on top of the office in the lower
// right corner of the screen, with the task's text and previous / next / return. The document
// server opens the examinee's working copy of each operation question; leaving a document
// records the question as answered when its file changed.
#pragma once

#include "core/SysTime.h"
#include "office/PendrelBridge.h"
#include "toolkit/CompanionWindow.h"
#include "toolkit/HostDialog.h"
#include "workflow/CztOwner.h"

#include <cstdint>
#include <memory>
#include <string>

class CStudCztDlg : public tallyro::HostDialog
{
public:
    // The document server is loaded from the program's folder with the context's settings
    // unless one is given (tests).
    explicit CStudCztDlg(ICztOwner& owner, std::unique_ptr<PendrelBridge> server = nullptr);
    ~CStudCztDlg() override;

    // Records the current question as answered when its document changed since it was opened.
    void SaveCzt();

    const std::wstring& DocumentPath() const { return m_strDocPath; }

protected:
    void OnInitDialog() override;
    void OnCloseRequest() override;

private:
    // Size and modification time to the nanosecond: a change within the second of the
    // opening still counts.
    struct FileStamp
    {
        int64_t size = -1;
        int64_t mtimeNs = 0;
        tallyro::SystemTime local;
        bool operator==(const FileStamp& o) const { return size == o.size && mtimeNs == o.mtimeNs; }
    };

    void OnLast();
    void OnNext();
    void OnReturn();
    // Close, SaveCzt, ExitServ: the document is saved and the server is down.
    void Leave();
    void Step(bool forward);
    void CopyOwnerTexts();
    // Takes the owner's current question: type, name, path, opening stamp.
    bool TakeCurrent(const char* function);
    bool ReadStamp(FileStamp& stamp, const char* function);
    void OpenDocument();
    CztRecord* Current();

    ICztOwner& m_owner;
    std::unique_ptr<PendrelBridge> m_server;
    tallyro::CompanionWindow m_companion;
    QWidget* m_pTextTmyq = nullptr;
    QWidget* m_pRichCzt = nullptr;
    std::wstring m_strDocName;
    std::wstring m_strDocPath;
    int32_t m_nDocType = -1;
    FileStamp m_open;
    FileStamp m_leave;
    bool m_bLeft = false;
};
