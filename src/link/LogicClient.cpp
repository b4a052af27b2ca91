/*
 * Runs the connection client's life cycle. The constructor builds the transport and starts a
 * connect thread, which waits, then calls Connect at each retry interval while no connection is
 * up. Connect reads fresh settings, starts the transport and launches a heartbeat thread tagged
 * with a new generation. The transport delivers each received pack to OnReceive and AnalyzeCmd,
 * which parse the envelope and hand the pack to the analyzer of its command. Closes and Disconnect
 * both end in DropConnection, where the connection id check keeps a late close from dropping a
 * newer connection. m_threadLock keeps the connected flag and the heartbeat thread handle in step.
 */
#include "link/LogicClient.h"

#include "core/DecimalText.h"
#include "core/Encoding.h"
#include "core/Log.h"
#include "core/StopScope.h"
#include "link/Analyzers.h"
#include "link/JsonIo.h"
#include "link/Vocabulary.h"

#include <algorithm>
#include <cstring>
#include <system_error>

using tallyro::HandleResult;

// Delegates to the main constructor with the application context and an empty factory, so the Asio
// pack transport is created.
CLogicClient::CLogicClient() : CLogicClient(tallyro::AppLinkContext()) {}

CLogicClient::CLogicClient(tallyro::ILinkContext& context, tallyro::TransportFactory factory)
    : m_context(context)
{
    // m_transport is assigned before the connect thread is launched because that thread calls
    // Connect, which uses the transport.
    m_transport = factory ? factory(*this) : tallyro::CreatePackClient(*this);
    m_connectThread = std::thread(&CLogicClient::ConnectThreadProc, this);
}

CLogicClient::~CLogicClient()
{
    // Clearing both flags first makes Connect refuse to go on and ends the connect loop;
    // WakeSleepers then cuts short any Sleep in progress, so the joins below return promptly.
    m_bConnected = false;
    m_bRunning = false;
    WakeSleepers();
    // Cancels a start in progress, so the connect thread ends at once.
    m_transport->Shutdown();
    // The connect thread is joined before the heartbeat thread, so no Connect can start a new
    // heartbeat thread after JoinHeartThread has run.
    m_connectThread.join();
    JoinHeartThread();
    // Delivers the last notifications while every member is still alive.
    m_transport.reset();
    {
        std::lock_guard<std::mutex> lock(m_reportLock);
        // The stop flag is set under m_reportLock before the notification, so the report thread
        // cannot check its condition and then miss the wakeup.
        m_reportStop = true;
    }
    m_reportReady.notify_all();
    // The handle is checked first because join on a thread that is not joinable throws.
    if (m_reportThread.joinable()) {
        m_reportThread.join();
    }
}

bool CLogicClient::Connect()
{
    // Returns true at once when a connection is already up, and false once the client is stopping.
    if (m_bConnected) {
        return true;
    }
    if (!m_bRunning) {
        return false;
    }
    try {
        tallyro::LinkSettings settings = m_context.GetLinkSettings();
        {
            std::lock_guard<std::mutex> lock(m_serverLock);
            m_strServerIp = settings.ip;
            m_strServerPort = settings.port;
        }
        // The heartbeat setting is read as its leading decimal digits; the same value serves as
        // the heartbeat interval and as the keep-alive time and interval.
        int32_t heart = tallyro::LeadingDecimal(tallyro::WideToAnsi(settings.heart));
        m_nHeartInterval = heart;
        // A non-positive value maps to keep-alive 0, which the Asio pack transport treats as
        // keep-alive off; 3000 there gives a TCP idle time and interval of 3 s.
        uint32_t keepAlive = heart > 0 ? static_cast<uint32_t>(heart) : 0;
        m_transport->SetKeepAliveTime(keepAlive);
        m_transport->SetKeepAliveInterval(keepAlive);
        // The cast keeps only the low 16 bits, so a parsed 70000 becomes port 4464.
        auto port = static_cast<uint16_t>(tallyro::LeadingDecimal(tallyro::WideToAnsi(settings.port)));
        uint64_t connId = 0;
        // Start blocks until the connect succeeds, fails or is cancelled by Stop or Shutdown; on
        // success connId receives the new connection's id.
        if (!m_transport->Start(tallyro::WideToUtf8(settings.ip), port, &connId)) {
            return false;
        }
        {
            std::unique_lock<std::mutex> lock(m_threadLock);
            // Rechecked under m_threadLock because the destructor may have cleared m_bRunning
            // while Start was blocked. The transport is stopped after unlocking, so the lock is
            // not held across that blocking call.
            if (!m_bRunning) {
                lock.unlock();
                m_transport->Stop();
                return false;
            }
            if (m_heartThread.joinable()) {
                m_heartThread.join(); // the previous connection's, ended or ending
            }
            m_nConnId = connId;
            // The heartbeat thread gets the generation of this connection, which tells it apart
            // from threads of earlier connections.
            uint64_t generation = ++m_nHeartGeneration;
            // The flag is set under the same lock DropConnection takes, so a drop sees either no
            // connection or a thread handle it can join.
            m_bConnected = true;
            try {
                m_heartThread = std::thread(&CLogicClient::HeartThreadProc, this, generation);
            } catch (const std::system_error&) {
                // No heartbeat without its thread: give the connection up and report it.
                m_bConnected = false;
                lock.unlock();
                m_transport->Stop();
                throw;
            }
        }
        // A close that came before the flag was set found nothing to disconnect.
        if (!m_transport->IsStarted() || m_transport->GetConnectionId() != connId) {
            // A close that arrived first already dropped this id, and this call then does nothing.
            // Otherwise it clears the flag and joins the heartbeat thread just started.
            DropConnection(connId);
            return false;
        }
        return true;
    } catch (const std::exception&) {
        // Any exception, including a rethrown thread creation failure or a failure while reading
        // settings, reports status 2 and leaves the client disconnected for the connect thread to
        // retry.
        ReportStatus(2);
        return false;
    }
}

void CLogicClient::Disconnect()
{
    // Id 0 matches whichever connection is current, so this drops the connection whenever one is
    // up.
    DropConnection(0);
}

void CLogicClient::DropConnection(uint64_t connId)
{
    // The flag and the heartbeat thread of this connection are taken together: a connection
    // made from here on has a thread of its own, which is not waited for.
    std::thread heart;
    {
        std::lock_guard<std::mutex> lock(m_threadLock);
        // An id other than m_nConnId belongs to a connection already replaced: a close of
        // connection 3 that arrives after connection 4 is up returns here.
        if (!m_bConnected || (connId != 0 && connId != m_nConnId)) {
            return;
        }
        m_bConnected = false;
        // The handle is moved out so the join below runs without m_threadLock, and Connect is not
        // held up meanwhile.
        heart = std::move(m_heartThread);
    }
    // Wakes any Sleep in progress, so sleepers check their stop condition again at once.
    WakeSleepers();
    // Stop is called even when the transport has already closed; it returns once the transport
    // reports it is stopped.
    m_transport->Stop();
    // The thread ends within one step once its connection is no longer the one up.
    if (heart.joinable()) {
        heart.join();
    }
}

HandleResult CLogicClient::OnReceive(uint64_t connId, const uint8_t* data, int length)
{
    // Once the client stops, queued packs are dropped; the one being handled is cut short.
    if (!m_bRunning) {
        // Returning Ok here discards the pack without parsing it.
        return HandleResult::Ok;
    }
    tallyro::StopScope stop([this] { return !m_bRunning; });
    TLOG_INFO("clent get data");
    const char* text = reinterpret_cast<const char*>(data);
    // On failure the raw message is logged; a non-positive length logs an empty string instead of
    // building one from a negative size.
    if (!AnalyzeCmd(text, length)) {
        TLOG_ERROR(std::string(text, length > 0 ? static_cast<size_t>(length) : 0));
    }
    return HandleResult::Ok;
}

HandleResult CLogicClient::OnClose(uint64_t connId, tallyro::SocketOperation operation, int errorCode)
{
    // Status 5 is reported for every close, including a late close of an earlier connection that
    // DropConnection then ignores.
    ReportStatus(5);
    // A late close of an earlier connection must not take down the current one.
    DropConnection(connId);
    return HandleResult::Ok;
}

// Returns false for unparsable JSON, a missing or unknown command, a failed analysis or an
// exception. A result other than "1", or a command in the heartbeat id range, counts as handled
// and returns true without analysis.
bool CLogicClient::AnalyzeCmd(const char* text, int length)
{
    std::unique_ptr<CAnalyze> analyzer;
    try {
        // A null text or a non-positive length is passed on as empty input.
        size_t size = text != nullptr && length > 0 ? static_cast<size_t>(length) : 0;
        size_t kept = 0;
        {
            // The envelope's tree is released before the analyzer builds its own.
            Json::Value root;
            if (!tallyro::ParseJson(text, size, root)) {
                TLOG_ERROR("AnalyzeCmd parse fail");
                return false;
            }
            // An empty command member reports status 16, as does a command name with no analyzer.
            if (tallyro::Member(root, tallyro::kCmdMember).empty()) {
                TLOG_ERROR("json data be crash");
                ReportStatus(16);
                return false;
            }
            analyzer = FindAnalyzer(tallyro::ReadString(root, tallyro::kCmdMember));
            if (!analyzer) {
                ReportStatus(16);
                return false;
            }
            std::string result = tallyro::ReadString(root, tallyro::kCommandNames[tallyro::kResultSlot]);
            // kept is at most the buffer size minus one, so the zeroed buffer always ends in a
            // terminator after the copied bytes.
            kept = std::min(result.size(), sizeof(analyzer->m_szResult) - 1);
            std::memset(analyzer->m_szResult, 0, sizeof(analyzer->m_szResult));
            std::memcpy(analyzer->m_szResult, result.data(), kept);
        }
        // The analyzer gets the whole raw message rather than the parsed envelope; the pointer is
        // valid only while OnReceive runs.
        analyzer->m_pData = text;
        analyzer->m_nDataLen = static_cast<int32_t>(size);
        // Only a result of exactly the character '1' goes on. "0", an empty result and "10" (kept
        // is 2) all report status 15, yet still return true.
        if (kept != 1 || analyzer->m_szResult[0] != '1') {
            ReportStatus(15);
            ReleaseAnalyzer(analyzer);
            return true;
        }
        // Ids from CMD_KDHEART through CMD_ZJHEART are released without analysis or notification.
        if (analyzer->m_nCmd >= tallyro::CMD_KDHEART && analyzer->m_nCmd <= tallyro::CMD_ZJHEART) {
            ReleaseAnalyzer(analyzer);
            return true;
        }
        // Notify runs on this receiving thread. A failed analysis reports status 7 and returns
        // false, so OnReceive logs the message.
        bool ok = analyzer->AnalyzeData();
        if (ok) {
            analyzer->Notify();
        } else {
            ReportStatus(7);
        }
        ReleaseAnalyzer(analyzer);
        return ok;
    } catch (const std::exception&) {
        TLOG_ERROR("AnalyzeCmd parse Exception");
        // Parse or analysis exceptions report status 17; the release is harmless when no analyzer
        // was created yet, since resetting a null unique_ptr does nothing.
        ReportStatus(17);
        ReleaseAnalyzer(analyzer);
        return false;
    }
}

std::unique_ptr<CAnalyze> CLogicClient::FindAnalyzer(std::string name)
{
    int32_t id = tallyro::FindCommandId(name);
    // An unknown name gives a negative id and so no analyzer.
    return id < 0 ? nullptr : CreateAnalyzer(id);
}

std::unique_ptr<CAnalyze> CLogicClient::CreateAnalyzer(int32_t id)
{
    using namespace tallyro;
    // Out-of-range ids give null. A valid id with no class of its own falls to the default case
    // and gets a plain CAnalyze.
    if (id < 0 || id >= kCommandCount) {
        return nullptr;
    }
    try {
        switch (id) {
        case CMD_KDLOGIN:
            return std::make_unique<CAnalyzrsLogin>(id, this);
        case CMD_XSREGISTERINFO:
            return std::make_unique<CAnalyzrsREGISTERINFO>(id, this);
        case CMD_KSKSINFO:
            return std::make_unique<CAnalyzeKDGETKSINFO>(id, this);
        case CMD_GETWGDM:
            return std::make_unique<CAnalyzeKDGETWGDM>(id, this);
        case CMD_DOWNKDDATA:
            return std::make_unique<CAnalyzeKDGETKDDATA>(id, this);
        case CMD_KDGETKDDATARS:
            return std::make_unique<CAnalyzeKDGETDATASTATUES>(id, this);
        case CMD_KDPINGKSSERVER:
            return std::make_unique<CAnalyzePINGSERVER>(id, this);
        case CMD_KDGETKCXX:
            return std::make_unique<CAnalyzeKDGETKCXX>(id, this);
        case CMD_KDGETKDXX:
            return std::make_unique<CAnalyzeKDGETKDXX>(id, this);
        case CMD_KDADDJKY:
            return std::make_unique<CAnalyzeKDGETEditJKY>(id, this);
        case CMD_KDJKYLIST:
            return std::make_unique<CAnalyzeKDJKYLIST>(id, this);
        case CMD_KDJKXX:
            return std::make_unique<CAnalyzeKDJKXX>(id, this);
        case CMD_KDKSWGXX:
            return std::make_unique<CAnalyzeKDKSWGXX>(id, this);
        case CMD_KDUPLOADDATA:
            return std::make_unique<CAnalyzeGETKDUPDATA>(id, this);
        case CMD_GETKDUPLOADSTATE:
            return std::make_unique<CAnalyzeGETKDUPDATASTATE>(id, this);
        case CMD_KDEXPLAIN:
            return std::make_unique<CAnalyzeKDEXPLAIN>(id, this);
        case CMD_TESTCASE:
            return std::make_unique<CAnalyzeTestCase>(id, this);
        case CMD_KSQK:
            return std::make_unique<CAnalyzeKDQKKS>(id, this);
        case CMD_KSWJ:
            return std::make_unique<CAnalyzeKDWJKS>(id, this);
        case CMD_KDUPFTPSTATE:
            return std::make_unique<CAnalyzeUpFTPState>(id, this);
        case CMD_KDDOWNFTPSTATE:
            return std::make_unique<CAnalyzeDownFTPState>(id, this);
        case CMD_KDEXAMTIME:
            return std::make_unique<CAnalyzeKDEXAMTIME>(id, this);
        case CMD_KSLASTHEARTTIME:
            return std::make_unique<CAnalyzeKSLASTHEARTTIME>(id, this);
        case CMD_KDTESTFLAGS:
            return std::make_unique<CAnalyzeTestState>(id, this);
        default:
            return std::make_unique<CAnalyze>(id, this);
        }
    } catch (const std::bad_alloc&) {
        // If the specific analyzer cannot be allocated, a plain CAnalyze is tried instead. Null
        // comes back only if that fails too, and AnalyzeCmd reports it as status 16.
        try {
            return std::make_unique<CAnalyze>(id, this);
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
    }
}

void CLogicClient::ReleaseAnalyzer(std::unique_ptr<CAnalyze>& analyzer)
{
    // Destroys the analyzer now instead of at scope exit and leaves the pointer null, so a second
    // call does nothing.
    analyzer.reset();
}

void CLogicClient::ConnectThreadProc()
{
    auto stopped = [this] { return !m_bRunning; };
    // Waits kConnectFirstDelayMs (1.5 s) before the first attempt, then retries every
    // kConnectRetryMs (0.5 s) plus the time Connect itself blocks. The predicate ends either wait
    // as soon as m_bRunning is cleared.
    Sleep(kConnectFirstDelayMs, stopped);
    while (m_bRunning) {
        if (!m_bConnected) {
            Connect();
        }
        Sleep(kConnectRetryMs, stopped);
    }
}

bool CLogicClient::Sleep(int ms, const std::function<bool()>& stop)
{
    std::unique_lock<std::mutex> lock(m_wakeLock);
    // wait_for with a predicate returns the predicate's final value, so the result is true only
    // when the whole time passed and stop never held.
    return !m_wake.wait_for(lock, std::chrono::milliseconds(ms), stop);
}

void CLogicClient::WakeSleepers()
{
    {
        // Taking and releasing m_wakeLock before notifying means a sleeper that checked its
        // predicate just before a flag change is already waiting, so the notification is not lost.
        std::lock_guard<std::mutex> lock(m_wakeLock);
    }
    m_wake.notify_all();
}

void CLogicClient::JoinHeartThread()
{
    // Joins while holding m_threadLock, so a Connect racing with it waits until the old heartbeat
    // thread has ended.
    std::lock_guard<std::mutex> lock(m_threadLock);
    if (m_heartThread.joinable()) {
        m_heartThread.join();
    }
}
