/*
 * Keeps the exam database and the working folder's documents mirrored on the server while the exam
 * runs. An answer is written to the database and the in-memory question lists; a change marks the
 * database dirty and, if no worker is pending, starts a worker thread that uploads a snapshot. A
 * periodic thread uploads changed documents every m_nCztUpTime milliseconds and resends a dirty
 * database that no worker carried. Every upload first takes the idle token (m_bIdle under m_lock,
 * signalled by m_changed), so at most one runs at a time. m_bPassWanted lets a waiting document
 * pass go ahead of further answer uploads.
 */
#include "examdata/LogicSJManager.h"

#include "context/AppContext.h"
#include "core/Encoding.h"
#include "core/FileTree.h"
#include "core/Log.h"
#include "core/SysTime.h"
#include "examdata/DaKsDBRes.h"
#include "transfer/DaFtpClient.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <exception>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <time.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// Each upload is tried up to 3 times, with a 5 ms pause after a failure.
constexpr int kAttempts = 3;
constexpr auto kRetryPause = 5ms;
constexpr auto kPollStep = 200ms;
// The worker checks up to 21 times for the token, with waits of up to 200 ms between checks, so it
// gives up after about 4.2 s.
constexpr int kWorkerChecks = 21;
// A database change that did not reach the server is tried again this often.
constexpr int64_t kDirtyRetryMs = 2000;

const wchar_t kRemoteDatabase[] = L".\\info\\dj\\ksdb.db";
const wchar_t kRemoteDocumentPrefix[] = L".\\\\info\\dj\\";

int64_t SteadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The clock the kernel stamps file times with, so a write right after a pass began is later.
int64_t FileClockNs()
{
    // Nanoseconds since the epoch, the unit Signature uses for mtimeNs, so the two compare
    // directly.
    timespec now{};
    clock_gettime(CLOCK_REALTIME_COARSE, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

std::string Native(const std::wstring& path)
{
    return tallyro::WideToUtf8(path);
}

// A document name from the paper must name a file in the working folder, nothing else.
bool IsPlainFileName(const std::wstring& name)
{
    // Rejects empty, "." and ".." names and any separator of either kind, so a paper entry cannot
    // reach outside info/dj.
    return !name.empty() && name != L"." && name != L".." && name.find(L'/') == std::wstring::npos &&
           name.find(L'\\') == std::wstring::npos;
}

CLogicSJManager::UploadFunction FtpUpload()
{
    return [](const std::wstring& localFile, const std::wstring& remoteFile) {
        // The context is read at each upload, so the credentials and server current at that moment
        // are used.
        CAppContext* context = g_pAppContext;
        if (!context) {
            return false;
        }
        return UpFtpFile(localFile, remoteFile, context->m_strZkzh.Get(), context->m_strFtpPass.Get(),
                         context->m_strIp.Get(), context->m_strFtpPort.Get());
    };
}

} // namespace

CLogicSJManager::CLogicSJManager() : m_upload(FtpUpload())
{
    Start();
}

// An empty function falls back to the FTP upload.
CLogicSJManager::CLogicSJManager(UploadFunction upload) : m_upload(upload ? std::move(upload) : FtpUpload())
{
    Start();
}

void CLogicSJManager::Start()
{
    m_strDataDir = g_pAppContext ? g_pAppContext->m_strDataDir.Get() : std::wstring();
    m_pDb = std::make_unique<CDaKsDBRes>(CDaKsDBRes::DatabasePath(m_strDataDir));
    // The question lists are read once here; later answers reach them through SaveLocalStruct.
    m_dxt = m_pDb->GetDxt();
    m_pdt = m_pDb->GetPdt();
    m_tkt = m_pDb->GetTkt();
    m_czt = m_pDb->GetCzt();
    // Only the stwj documents named here are ever looked at by a document pass.
    for (const CztRecord& record : m_czt) {
        m_docNames.push_back(record.stwj);
    }
    // m_startNs is the baseline for a document never looked at: it counts as changed only if
    // written after the manager started.
    m_startNs = FileClockNs();
    // The token is free and no worker is pending before the periodic thread starts.
    m_bIdle = true;
    m_bPending = false;
    StartPeriodic();
}

CLogicSJManager::~CLogicSJManager()
{
    // Clearing pending first ends a running worker's upload attempts. Stopping the periodic
    // thread, then the worker, then closing the connection leaves no thread using it after the
    // close.
    m_bPending = false;
    StopPeriodic();
    StopWorker();
    m_pDb->CloseDatabase();
}

void CLogicSJManager::StartPeriodic()
{
    m_bRunning = true;
    try {
        // If the thread cannot start, m_bRunning is false again and StopPeriodic finds nothing to
        // join.
        m_periodic = std::thread(&CLogicSJManager::PeriodicLoop, this);
    } catch (const std::system_error& e) {
        m_bRunning = false;
        TLOG_ERROR(e.what());
    }
}

void CLogicSJManager::StopPeriodic()
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_bRunning = false;
        // Dropping the want keeps the worker from being held back by a pass that will never run.
        m_bPassWanted = false;
    }
    // Wakes the periodic thread's wait_until at once instead of after its 200 ms step.
    m_changed.notify_all();
    if (m_periodic.joinable()) {
        m_periodic.join();
    }
}

void CLogicSJManager::StartWorker()
{
    // m_threadMutex serialises start and stop, so m_worker is never reassigned while another call
    // joins it.
    std::lock_guard<std::mutex> guard(m_threadMutex);
    // A previous worker has cleared pending and is on its way out.
    if (m_worker.joinable()) {
        m_worker.join();
    }
    try {
        m_worker = std::thread(&CLogicSJManager::ObjectiveWorker, this);
    } catch (const std::system_error& e) {
        // The change stays marked and goes out with the periodic thread.
        m_bPending = false;
        TLOG_ERROR(e.what());
    }
}

void CLogicSJManager::StopWorker()
{
    std::lock_guard<std::mutex> threads(m_threadMutex);
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // The stop flag keeps the finishing worker from looping again; clearing pending ends its
        // waits and its upload attempts.
        m_bWorkerStop = true;
        m_bPending = false;
    }
    m_changed.notify_all();
    if (m_worker.joinable()) {
        m_worker.join();
    }
    // Both flags are reset after the join, so a later WriteAnswer can start a new worker.
    m_bPending = false;
    m_bWorkerStop = false;
}

bool CLogicSJManager::TryTakeIdle()
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_bIdle) {
        return false;
    }
    m_bIdle = false;
    return true;
}

bool CLogicSJManager::TryTakeIdleForWorker()
{
    std::lock_guard<std::mutex> guard(m_lock);
    // The worker declines while a document pass is wanted, which gives the periodic thread
    // priority.
    if (!m_bIdle || m_bPassWanted) {
        return false;
    }
    m_bIdle = false;
    return true;
}

void CLogicSJManager::WantPass(bool wanted)
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_bPassWanted = wanted;
    }
    m_changed.notify_all();
}

void CLogicSJManager::TakeIdle()
{
    std::unique_lock<std::mutex> lock(m_lock);
    // Blocks until the token is free; unlike the Try forms it ignores m_bPassWanted.
    m_changed.wait(lock, [this] { return m_bIdle; });
    m_bIdle = false;
}

void CLogicSJManager::GiveIdle()
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_bIdle = true;
    }
    // The notification is sent after the lock is released and wakes every thread waiting on
    // m_changed.
    m_changed.notify_all();
}

bool CLogicSJManager::WriteAnswer(const std::wstring& tmbh, const std::wstring& answer)
{
    {
        // The read, compare, write and dirty mark happen under the lock Savekgt snapshots under. A
        // write therefore either lands in the snapshot or sets m_bDirty after Savekgt cleared it.
        std::lock_guard<std::mutex> guard(m_dbMutex);
        std::wstring stored;
        if (!m_pDb->GetAnswer(tmbh, stored)) {
            TLOG_ERROR("ks GetAnswer fail");
            return false;
        }
        // An unchanged answer causes no write, no upload and no list update.
        if (stored == answer) {
            return true;
        }
        if (!m_pDb->SetAnswer(tmbh, answer)) {
            TLOG_ERROR("ks SetAnswer fail");
            return false;
        }
        m_bDirty = true;
    }
    // Only the change that flips pending from false starts a worker. Later changes are carried by
    // that worker's m_bDirty loop.
    if (!m_bPending.exchange(true)) {
        StartWorker();
    }
    // SaveLocalStruct searches only the dxt, pdt and tkt lists. A number absent from them makes
    // this call return false after the database write.
    if (!SaveLocalStruct(tmbh, answer)) {
        TLOG_ERROR("ks SaveLocalStruct fail");
        return false;
    }
    return true;
}

bool CLogicSJManager::WriteAnswer(const std::wstring& tmbh, const std::string& answer)
{
    std::lock_guard<std::mutex> guard(m_dbMutex);
    std::wstring stored;
    if (!m_pDb->GetAnswer(tmbh, stored)) {
        TLOG_ERROR("ks GetAnswer fail");
        return false;
    }
    // Compared in decoded form, as GetAnswer returns it, so bytes that decode to the stored text
    // count as unchanged.
    if (stored == CDaKsDBRes::DecodeAnswer(answer)) {
        return true;
    }
    if (!m_pDb->SetAnswer(tmbh, answer)) {
        TLOG_ERROR("ks SetAnswer fail");
        return false;
    }
    // No upload is started here, but the server must not keep the old answer: the periodic
    // thread sends the change.
    m_bDirty = true;
    return true;
}

bool CLogicSJManager::SaveLocalStruct(const std::wstring& tmbh, const std::wstring& answer)
{
    try {
        // A generic lambda, used on the three list types; the first matching tmbh is set and the
        // search stops.
        auto setIn = [&](auto& list) {
            for (auto& record : list) {
                if (record.tmbh == tmbh) {
                    record.da = answer;
                    return true;
                }
            }
            return false;
        };
        return setIn(m_dxt) || setIn(m_pdt) || setIn(m_tkt);
    } catch (const std::exception&) {
        TLOG_ERROR("onclose err!");
        return false;
    }
}

CLogicSJManager::FileSignature CLogicSJManager::Signature(const std::wstring& path)
{
    FileSignature signature;
    struct stat info
    {
    };
    // A missing file or a non-regular file keeps the default signature with exists false.
    if (::stat(Native(path).c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
        signature.exists = true;
        signature.size = static_cast<int64_t>(info.st_size);
        // For example, 12 s and 5 ns give 12000000005.
        signature.mtimeNs = static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    }
    return signature;
}

// The office application holds a document for writing: LibreOffice keeps its lock file
// ".~lock.<name>#" beside it, other programs may hold an advisory write lock.
bool CLogicSJManager::HeldOpenForWriting(const std::wstring& path)
{
    const size_t slash = path.find_last_of(tallyro::kPathSep);
    // For example, "/d/info/dj/a.odt" gives folder "/d/info/dj/", name "a.odt" and lock file
    // "/d/info/dj/.~lock.a.odt#".
    const std::wstring folder = slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
    const std::wstring name = slash == std::wstring::npos ? path : path.substr(slash + 1);
    if (tallyro::FileExists(folder + L".~lock." + name + L"#")) {
        return true;
    }
    // A file that cannot be opened is treated as not held.
    const int fd = ::open(Native(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    struct flock probe
    {
    };
    // The probe is zero-initialised, so l_start and l_len are 0, covering the whole file. The
    // query reports a lock that would conflict with a read lock.
    probe.l_type = F_RDLCK;
    probe.l_whence = SEEK_SET;
    // Open-file-description locks also see the record locks of this very process.
    int result = ::fcntl(fd, F_OFD_GETLK, &probe);
    // EINVAL means open-file-description locks are not supported. The classic query is used
    // instead, and it does not report this process's own locks.
    if (result != 0 && errno == EINVAL) {
        probe = {};
        probe.l_type = F_RDLCK;
        probe.l_whence = SEEK_SET;
        result = ::fcntl(fd, F_GETLK, &probe);
    }
    ::close(fd);
    // Only a write lock counts as held.
    return result == 0 && probe.l_type == F_WRLCK;
}

bool CLogicSJManager::CztFileNeedSend(const std::wstring& path)
{
    bool looked = false;
    return CztFileNeedSend(path, looked);
}

bool CLogicSJManager::CztFileNeedSend(const std::wstring& path, bool& looked)
{
    // `looked` stays false when the document is held open or its time cannot be read. SaveCzt then
    // leaves lookedNs alone and the next pass looks again.
    looked = false;
    tallyro::SystemTime written;
    if (HeldOpenForWriting(path) || !tallyro::GetFileWriteTime(path, written)) {
        TLOG_ERROR("get czt file hander fail");
        return false;
    }
    looked = true;
    // Milliseconds to whole seconds: for example, 10000 ms gives 10, and a write within the last
    // 10 s is sent.
    const int32_t period = (g_pAppContext ? g_pAppContext->m_nCztUpTime.load() : 0) / 1000;
    const int32_t d = tallyro::DiffSeconds(written, tallyro::GetLocalTimeNow());
    // A negative `d` (write time after now) falls through to the signature checks.
    if (d >= 0 && d <= period) {
        return true;
    }
    // Whole seconds, the drift of the passes and passes that had to skip the document can
    // miss a change: a document that differs from what was sent, or was written since it was
    // last looked at, goes out too.
    const FileSignature now = Signature(path);
    std::lock_guard<std::mutex> guard(m_docsMutex);
    const auto state = m_docs.find(path);
    if (state != m_docs.end() && state->second.sentKnown) {
        // Once a document has been sent, any difference from the signature taken at that send
        // triggers a resend.
        return !(state->second.sent == now);
    }
    const int64_t lookedNs = state != m_docs.end() ? state->second.lookedNs : m_startNs;
    // A document never sent goes out if it exists and was written at or after the last look, or
    // after the start when it was never looked at.
    return now.exists && now.mtimeNs >= lookedNs;
}

std::wstring CLogicSJManager::WorkingPath(const std::wstring& name) const
{
    const wchar_t sep = tallyro::kPathSep;
    // For example, "/d" and "a.odt" give "/d/info/dj/a.odt".
    return m_strDataDir + sep + L"info" + sep + L"dj" + sep + name;
}

bool CLogicSJManager::Savekgt()
{
    // The blocking form waits for the token even while a document pass is wanted.
    TakeIdle();
    const bool sent = Savekgt(IdleHeld{}, m_bPending);
    GiveIdle();
    return sent;
}

bool CLogicSJManager::Savekgt(IdleHeld, const std::atomic<bool>& goOn)
{
    const std::wstring local = CDaKsDBRes::DatabasePath(m_strDataDir);
    // The upload's temporary copy is a snapshot taken by the engine: an answer written
    // meanwhile cannot tear it.
    const std::wstring snapshot = local + L"t";
    bool taken = false;
    {
        std::lock_guard<std::mutex> guard(m_dbMutex);
        // The dirty mark is cleared under the lock the snapshot is taken under. A write after this
        // point sets it again and is carried by a later upload.
        m_bDirty = false;
        taken = m_pDb->IsOpened() && m_pDb->Snapshot(snapshot);
    }
    // Without an open connection nobody writes through this manager: the file goes as it is.
    const std::wstring& source = taken ? snapshot : local;
    bool sent = false;
    // goOn is read before each attempt, so clearing it ends the retries. If it is already false,
    // nothing is sent and the change stays dirty.
    for (int attempt = 0; attempt < kAttempts && goOn && !sent; ++attempt) {
        sent = m_upload(source, kRemoteDatabase);
        if (!sent) {
            TLOG_INFO("upload ksdb fail");
            std::this_thread::sleep_for(kRetryPause);
        }
    }
    if (taken) {
        // The snapshot is removed whether or not it was sent.
        std::remove(Native(snapshot).c_str());
    }
    if (!sent) {
        // A failure, or a stop, keeps the change dirty and lets the periodic thread retry 2000 ms
        // later.
        m_bDirty = true;
        m_nextRetryMs = SteadyMs() + kDirtyRetryMs;
    }
    return sent;
}

bool CLogicSJManager::SaveCzt()
{
    try {
        for (const std::wstring& name : m_docNames) {
            // A stop ends the pass between documents; one inside the attempts returns true at
            // once.
            if (!m_bRunning) {
                break;
            }
            if (!IsPlainFileName(name)) {
                TLOG_ERROR("get czt file hander fail");
                continue;
            }
            const std::wstring local = WorkingPath(name);
            // The time is taken before the checks, so a write made during the look counts as newer
            // at the next pass.
            const int64_t lookNs = FileClockNs();
            bool looked = false;
            if (!CztFileNeedSend(local, looked)) {
                if (looked) {
                    std::lock_guard<std::mutex> guard(m_docsMutex);
                    // lookedNs is recorded only when the document was actually examined.
                    m_docs[local].lookedNs = lookNs;
                }
                continue;
            }
            const std::wstring remote = kRemoteDocumentPrefix + name;
            // The signature is taken before the upload, so a write during the upload changes mtime
            // and the document is sent again at the next pass.
            const FileSignature before = Signature(local);
            bool sent = false;
            for (int attempt = 0; attempt < kAttempts && !sent; ++attempt) {
                if (!m_bRunning) {
                    return true;
                }
                sent = m_upload(local, remote);
                if (!sent) {
                    TLOG_INFO("upload czt fail");
                    std::this_thread::sleep_for(kRetryPause);
                }
            }
            if (!sent) {
                // The first document that fails every attempt ends the pass. Its state is
                // unchanged, so the next pass tries it again.
                return false;
            }
            std::lock_guard<std::mutex> guard(m_docsMutex);
            DocumentState& state = m_docs[local];
            state.sentKnown = true;
            state.sent = before;
            state.lookedNs = lookNs;
        }
    } catch (const std::exception&) {
        TLOG_ERROR("onclose err!");
    }
    return true;
}

bool CLogicSJManager::SaveSpecialTX()
{
    TakeIdle();
    const bool sent = SaveSpecialTX(IdleHeld{});
    GiveIdle();
    return sent;
}

bool CLogicSJManager::SaveSpecialTX(IdleHeld)
{
    const bool sent = SaveCzt();
    if (!sent) {
        TLOG_ERROR("upload czt all file fail");
    }
    return sent;
}

bool CLogicSJManager::DueForRetry() const
{
    // A retry happens only when no worker is pending and the retry time has passed.
    return m_bDirty && !m_bPending && SteadyMs() >= m_nextRetryMs;
}

void CLogicSJManager::PeriodicLoop()
{
    int counter = 0;
    auto wake = std::chrono::steady_clock::now();
    while (m_bRunning) {
        // Counted in 200 ms ticks: for example, 10000 ms gives 50 ticks. A period of 0, or no
        // context, means a pass at every tick.
        const int32_t period = (g_pAppContext ? g_pAppContext->m_nCztUpTime.load() : 0) / 200;
        if (counter >= period) {
            if (TryTakeIdle()) {
                counter = 0;
                // The want is dropped once the pass holds the token, so the worker may go on
                // afterwards.
                WantPass(false);
                SaveSpecialTX(IdleHeld{});
                GiveIdle();
            } else {
                // Answer uploads hold back until the documents had their turn.
                WantPass(true);
                // The next try comes about five ticks (1 s) later. Meanwhile the want keeps the
                // worker from taking the token again.
                counter -= 5;
            }
        }
        // A database change that no worker carried (given up, failed, or made while the last
        // upload was under way) goes out at the next idle moment.
        if (DueForRetry() && TryTakeIdle()) {
            // goOn is m_bRunning, so stopping the periodic thread cuts these retries short.
            Savekgt(IdleHeld{}, m_bRunning);
            GiveIdle();
        }
        // The next wake is scheduled from the last one to keep a steady 200 ms rate; when behind,
        // it resyncs to now instead of running catch-up ticks.
        wake += kPollStep;
        const auto now = std::chrono::steady_clock::now();
        if (wake < now) {
            wake = now;
        }
        std::unique_lock<std::mutex> lock(m_lock);
        // Only a stop ends the wait early; other notifications re-check the predicate and keep
        // waiting.
        m_changed.wait_until(lock, wake, [this] { return !m_bRunning; });
        ++counter;
    }
}

void CLogicSJManager::ObjectiveWorker()
{
    bool again = true;
    while (again) {
        bool sent = false;
        // The loop ends early once pending is cleared by a stop.
        for (int check = 0; check < kWorkerChecks && m_bPending; ++check) {
            if (TryTakeIdleForWorker()) {
                // Changes stored while an upload ran go out right after it, unless a document
                // pass waits for its turn.
                sent = true;
                // Keeps uploading while writes mark the database dirty again. It stops on a
                // failure, a stop or a wanted document pass.
                while (sent && m_bDirty && m_bPending && !m_bPassWanted) {
                    sent = Savekgt(IdleHeld{}, m_bPending);
                }
                GiveIdle();
                break;
            }
            std::unique_lock<std::mutex> lock(m_lock);
            m_changed.wait_for(lock, kPollStep,
                               [this] { return (m_bIdle && !m_bPassWanted) || !m_bPending; });
        }
        // From here a WriteAnswer may start a new worker; StartWorker joins this one first.
        m_bPending = false;
        // A change stored while this worker was finishing saw it pending and started none.
        again = sent && m_bDirty && !m_bWorkerStop && !m_bPending.exchange(true);
    }
}

bool CLogicSJManager::SaveAll()
{
    // A final flush: both threads are stopped first, so this call alone uploads.
    const bool wasRunning = m_bRunning;
    if (wasRunning) {
        StopPeriodic();
    }
    StopWorker();

    // Pending serves as Savekgt's goOn, so it must be true for the attempts to run.
    m_bPending = true;
    const bool database = Savekgt();
    m_bPending = false;
    bool result = false;
    // Documents are sent only after the database upload succeeded.
    if (database) {
        // SaveCzt stops when m_bRunning is false, so it is set for this pass while the periodic
        // thread is down.
        m_bRunning = true;
        result = SaveSpecialTX();
    }
    m_bRunning = false;
    if (wasRunning) {
        // StartPeriodic sets m_bRunning true again.
        StartPeriodic();
    }
    return result;
}
