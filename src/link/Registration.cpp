// The registration proper, after the analyzer has read its members: download of the exam
// data, cleaning of D/info, unpacking, the working copy, the parameters, the session in force
// and the examinee's record.
#include "context/AppContext.h"
#include "core/FileTree.h"
#include "core/Log.h"
#include "core/SysTime.h"
#include "examdata/DaKsDBRes.h"
#include "link/Analyzers.h"
#include "transfer/DaFtpClient.h"
#include "transfer/ZipBridge.h"

#include <chrono>
#include <thread>

namespace {

constexpr int kDownloadAttempts = 3;
constexpr auto kRetryPause = std::chrono::milliseconds(5);
constexpr const wchar_t* kPackage = L"jsdata.zip";

std::wstring Join(const std::wstring& dir, const std::wstring& name)
{
    return dir + tallyro::kPathSep + name;
}

// Register runs as part of AnalyzeData, whose name the analysis lines carry.
void LogAnalyzeError(const char* message, int line)
{
    tallyro::LogAtCallSite(tallyro::LOG_LEVEL_ERROR, message, __FILE__, line,
                           "bool CAnalyzrsREGISTERINFO::AnalyzeData()", __builtin_return_address(0));
}

} // namespace

bool CAnalyzrsREGISTERINFO::Register()
{
    if (!CreateKsInfo()) {
        LogAnalyzeError("ks create info fail!!!", __LINE__);
        return false;
    }
    CAppContext& ctx = *g_pAppContext; // CreateKsInfo failed without one
    ctx.m_para.init();

    // The first session, in query order, that has not ended yet (this very second counts).
    const tallyro::SystemTime now = tallyro::GetLocalTimeNow();
    const CDaKsPara::SharedKsccList sessions = ctx.m_para.GetKsccList();
    const KsccRecord* chosen = nullptr;
    for (const KsccRecord& session : *sessions) {
        if (tallyro::DiffSeconds(now, session.tmEnd) >= 0) {
            chosen = &session;
            break;
        }
    }
    if (!chosen) {
        LogAnalyzeError("ks create kscc fail!!!", __LINE__);
        return false;
    }
    ctx.m_nKscc = chosen->kscc;
    ctx.m_tmKsccBegin.Set(chosen->tmBegin);
    ctx.m_tmKsccEnd.Set(chosen->tmEnd);

    CDaKsDBRes db;
    if (!db.SetKsInfo(ctx.GetZkzh(), chosen->kscc)) {
        LogAnalyzeError("ks create ksxx fail!!!", __LINE__);
        db.CloseDatabase();
        return false;
    }
    db.CloseDatabase();
    return true;
}

bool CAnalyzrsREGISTERINFO::CreateKsInfo()
{
    if (!g_pAppContext) {
        TLOG_ERROR("no application context");
        return false;
    }
    CAppContext& ctx = *g_pAppContext;
    const std::wstring dataDir = ctx.m_strDataDir.Get();

    bool downloaded = false;
    for (int attempt = 0; attempt < kDownloadAttempts && !downloaded; ++attempt) {
        downloaded = DownloadSingerFile(L".", kPackage, dataDir, ctx.GetZkzh(), ctx.m_strFtpPass.Get(),
                                        ctx.m_strIp.Get(), ctx.m_strFtpPort.Get());
        if (!downloaded) {
            TLOG_INFO("ks file download fail,try again");
            std::this_thread::sleep_for(kRetryPause);
        }
    }
    if (!downloaded) {
        TLOG_ERROR("ks down fail");
        return false;
    }

    const std::wstring info = Join(dataDir, L"info");
    if (tallyro::DirectoryExists(info) && !tallyro::EmptyTree(info)) {
        TLOG_ERROR("delete aready ks file fail");
        return false;
    }

    ZipBridge bridge;
    if (!bridge.Extract(Join(dataDir, kPackage), dataDir)) {
        TLOG_ERROR("zip kd res extract fail");
        return false;
    }

    // The tree copy creates no folders, and a zip tool may leave out the empty info/dj.
    const std::wstring st = Join(info, L"st") + tallyro::kPathSep;
    const std::wstring dj = Join(info, L"dj") + tallyro::kPathSep;
    if (!tallyro::DirectoryExists(dj)) {
        tallyro::CreateDirectoryTree(dj);
    }
    if (!tallyro::CopyTree(st, dj)) {
        TLOG_ERROR("create ks dj fail");
        return false;
    }
    return true;
}
