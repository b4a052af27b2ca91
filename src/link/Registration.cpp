// The registration proper, after the analyzer has read its members: download of the exam
// data, unpacking and the working copy in a staging folder, replacing D/info with it, the
// parameters, the session in force and the examinee's record.
#include "context/AppContext.h"
#include "core/Encoding.h"
#include "core/FileTree.h"
#include "core/Log.h"
#include "core/StopScope.h"
#include "core/SysTime.h"
#include "examdata/DaKsDBRes.h"
#include "examdata/ExamDataInUse.h"
#include "link/Analyzers.h"
#include "link/SessionChoice.h"
#include "transfer/DaFtpClient.h"
#include "transfer/ZipBridge.h"

#include <chrono>
#include <filesystem>
#include <thread>

namespace {

constexpr int kDownloadAttempts = 3;
constexpr auto kRetryPause = std::chrono::milliseconds(5);
constexpr const wchar_t* kPackage = L"jsdata.zip";

std::wstring Join(const std::wstring& dir, const std::wstring& name)
{
    return dir + tallyro::kPathSep + name;
}

// Beside D/info: the package is unpacked into the first, the replaced D/info waits in the
// second until it is removed. Dot-named, so no tree walk of D ever takes them for data.
constexpr const char* kStaging = ".info-new";
constexpr const char* kReplaced = ".info-old";

namespace fs = std::filesystem;

fs::path NativePath(const std::wstring& path)
{
    return fs::u8path(tallyro::WideToUtf8(path));
}

void RemoveQuietly(const fs::path& path)
{
    std::error_code ignored;
    fs::remove_all(path, ignored);
}

// Moves every entry of `from` into `to`: folders are merged, files replace their namesakes.
bool MergeInto(const fs::path& from, const fs::path& to)
{
    std::error_code ec;
    bool ok = true;
    for (const fs::directory_entry& entry : fs::directory_iterator(from, ec)) {
        const fs::path target = to / entry.path().filename();
        if (entry.is_directory(ec) && !entry.is_symlink(ec) &&
            fs::is_directory(fs::symlink_status(target, ec))) {
            ok = MergeInto(entry.path(), target) && ok;
            continue;
        }
        RemoveQuietly(target);
        fs::rename(entry.path(), target, ec);
        ok = !ec && ok;
    }
    return ok && !ec;
}

// Puts the staged info folder in the place of D/info in two renames, the old one set aside
// under .info-old; it is put back when the second rename fails.
bool ReplaceInfo(const fs::path& dataDir, const fs::path& staging)
{
    const fs::path info = dataDir / "info";
    const fs::path replaced = dataDir / kReplaced;
    std::error_code ec;
    const bool hadInfo = fs::exists(fs::symlink_status(info, ec));
    if (hadInfo) {
        fs::rename(info, replaced, ec);
        if (ec) {
            return false;
        }
    }
    fs::rename(staging / "info", info, ec);
    if (ec) {
        if (hadInfo) {
            fs::rename(replaced, info, ec);
        }
        return false;
    }
    return true;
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

    const CDaKsPara::SharedKsccList sessions = ctx.m_para.GetKsccList();
    const KsccRecord* chosen =
        sessions ? tallyro::ChooseSession(*sessions, tallyro::GetLocalTimeNow()) : nullptr;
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
    // The exam holds the working database and documents open: replacing them under it would
    // lose every answer, so the registration is refused while it runs.
    if (CExamDataInUse::IsSet()) {
        TLOG_ERROR("delete aready ks file fail");
        return false;
    }

    bool downloaded = false;
    for (int attempt = 0; attempt < kDownloadAttempts && !downloaded && !tallyro::StopRequested();
         ++attempt) {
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

    // Everything is prepared beside D/info first: a bad package leaves the data in place.
    const fs::path dataPath = NativePath(dataDir);
    const fs::path staging = dataPath / kStaging;
    RemoveQuietly(staging);
    RemoveQuietly(dataPath / kReplaced);
    std::error_code ec;
    fs::create_directories(staging, ec);
    const std::wstring stagingDir = tallyro::Utf8ToWide(staging.u8string());
    ZipBridge bridge;
    if (ec || !bridge.Extract(Join(dataDir, kPackage), stagingDir)) {
        TLOG_ERROR("zip kd res extract fail");
        RemoveQuietly(staging);
        return false;
    }

    // The tree copy creates no folders, and a zip tool may leave out the empty info/dj.
    const std::wstring info = Join(stagingDir, L"info");
    const std::wstring st = Join(info, L"st") + tallyro::kPathSep;
    const std::wstring dj = Join(info, L"dj") + tallyro::kPathSep;
    if (tallyro::DirectoryExists(st) && !tallyro::DirectoryExists(dj)) {
        tallyro::CreateDirectoryTree(dj);
    }
    if (!tallyro::CopyTree(st, dj)) {
        TLOG_ERROR("create ks dj fail");
        RemoveQuietly(staging);
        return false;
    }

    // Looked at again: an exam may have started during the download.
    if (!CExamDataInUse::ReplaceUnlessSet([&]() { return ReplaceInfo(dataPath, staging); })) {
        TLOG_ERROR("delete aready ks file fail");
        RemoveQuietly(staging);
        return false;
    }
    RemoveQuietly(dataPath / kReplaced);
    // The rest of the package goes beside info.
    if (!MergeInto(staging, dataPath)) {
        TLOG_WARN("some files of the package beside info could not be put in place");
    }
    RemoveQuietly(staging);
    return true;
}
