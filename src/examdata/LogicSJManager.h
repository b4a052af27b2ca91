// The examinee's paper in memory and the safety of the answers: every changed answer is
// stored in the working exam database and the database is uploaded to the exam-site FTP
// server; operation documents changed within the upload period are uploaded periodically.
// The exam dialog and the end dialog each embed one for their lifetime.
//
// Uploads run one at a time (the idle flag is taken and given back under one lock). The
// database goes out as a snapshot taken through the engine, and a change that did not reach
// the server is sent again at the next idle moment until it does.
#pragma once

#include "examdata/ExamDataInUse.h"
#include "examdata/QuestionRecord.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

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
    // Marks an upload path that already holds the idle flag.
    struct IdleHeld
    {
    };
    // What a document looked like: size and last write with nanoseconds.
    struct FileSignature
    {
        bool exists = false;
        int64_t size = 0;
        int64_t mtimeNs = 0;
        bool operator==(const FileSignature& o) const
        {
            return exists == o.exists && size == o.size && mtimeNs == o.mtimeNs;
        }
    };

    void Start();
    void StartPeriodic();
    void StopPeriodic();
    void StartWorker();
    void StopWorker();
    void PeriodicLoop();
    void ObjectiveWorker();

    // Idle is tested and cleared in one step, so two uploads never overlap.
    bool TryTakeIdle();
    // The worker also stands back while a due document pass waits.
    bool TryTakeIdleForWorker();
    void WantPass(bool wanted);
    void TakeIdle();
    void GiveIdle();

    // `looked`: the document could be examined (not held by the office application).
    bool CztFileNeedSend(const std::wstring& path, bool& looked);
    bool Savekgt(IdleHeld, const std::atomic<bool>& goOn);
    bool SaveSpecialTX(IdleHeld);
    bool DueForRetry() const;
    static bool HeldOpenForWriting(const std::wstring& path);
    static FileSignature Signature(const std::wstring& path);
    std::wstring WorkingPath(const std::wstring& name) const;

    // Held first and released last: the working tree stays in place while the manager lives.
    CExamDataInUse m_inUse;
    DxtList m_dxt;
    PdtList m_pdt;
    TktList m_tkt;
    CztList m_czt;
    std::unique_ptr<CDaKsDBRes> m_pDb;
    // The UI thread writes answers while an upload takes its snapshot on the same connection.
    std::mutex m_dbMutex;
    UploadFunction m_upload;
    std::wstring m_strDataDir;
    std::vector<std::wstring> m_docNames; // stwj of the operation list, read by the upload threads

    std::thread m_periodic;
    std::thread m_worker;
    std::mutex m_threadMutex; // starting and joining the worker

    std::mutex m_lock; // guards m_bIdle; the condition wakes waiters on idle and on stop
    std::condition_variable m_changed;
    bool m_bIdle = false;
    std::atomic<bool> m_bPassWanted{false}; // a due document pass found the uploads busy (set under the lock)
    std::atomic<bool> m_bRunning{false};
    std::atomic<bool> m_bPending{false};
    std::atomic<bool> m_bWorkerStop{false}; // the worker must not take up another round
    // The database holds a change that no successful upload has carried yet.
    std::atomic<bool> m_bDirty{false};
    std::atomic<int64_t> m_nextRetryMs{0}; // steady clock; before it the periodic thread does not retry

    // Per document: what was sent last, and when it was last looked at (file clock, ns).
    struct DocumentState
    {
        bool sentKnown = false;
        FileSignature sent;
        int64_t lookedNs = 0;
    };
    std::mutex m_docsMutex;
    std::map<std::wstring, DocumentState> m_docs;
    int64_t m_startNs = 0; // documents not looked at yet count from here
};
