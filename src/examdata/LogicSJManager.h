// The examinee's paper in memory and the safety of the answers: every changed answer is
// stored in the working exam database and the database is uploaded to the exam-site FTP
// server; operation documents changed within the upload period are uploaded periodically.
// The exam dialog and the end dialog each embed one for their lifetime.
#pragma once

#include "examdata/QuestionRecord.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

class CDaKsDBRes;

class CLogicSJManager
{
public:
    // One FTP upload (local file, remote name); UpFtpFile with the context's credentials by
    // default. Tests put their own transfer in place to control timing and failures.
    using UploadFunction = std::function<bool(const std::wstring& localFile, const std::wstring& remoteFile)>;

    // Opens the working database of the context's data directory, loads the four lists of the
    // context's subject and starts the periodic upload thread.
    CLogicSJManager();
    // Same, with another upload than the FTP one (tests).
    explicit CLogicSJManager(UploadFunction upload);
    ~CLogicSJManager();
    CLogicSJManager(const CLogicSJManager&) = delete;
    CLogicSJManager& operator=(const CLogicSJManager&) = delete;

    // Stores one answer when it differs from the stored one, updates the list and schedules
    // the database upload.
    bool WriteAnswer(const std::wstring& tmbh, const std::wstring& answer);
    // Only stores (no list update, no upload).
    bool WriteAnswer(const std::wstring& tmbh, const std::string& answer);
    // Sets da of the first objective record with that tmbh.
    bool SaveLocalStruct(const std::wstring& tmbh, const std::wstring& answer);
    // Whether an operation document should be uploaded now.
    bool CztFileNeedSend(const std::wstring& path);
    bool Savekgt();
    bool SaveCzt();
    bool SaveSpecialTX();
    // The final save of the end dialog.
    bool SaveAll();

    DxtList& Dxt() { return m_dxt; }
    PdtList& Pdt() { return m_pdt; }
    TktList& Tkt() { return m_tkt; }
    CztList& Czt() { return m_czt; }

private:
    // implementation's own members
};
