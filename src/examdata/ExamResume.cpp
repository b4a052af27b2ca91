/*
 * Decides at log-in whether the working tree info/dj is resumed or moved aside, and manages the
 * folders it is moved to. PlanResume and LiveRecordIn load the resume record and apply
 * IsLiveRecord. WorkingTreeNeedsBackup decides whether the tree must be kept: any resume file, or
 * a database answer with real content. BackupWorkingTree renames the tree under info/backup and
 * then trims old backups, using ListBackups' newest-first order.
 */
#include "examdata/ExamResume.h"

#include "core/Encoding.h"
#include "core/FileTree.h"
#include "core/Log.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <regex>
#include <system_error>

using namespace tallyro;
namespace fs = std::filesystem;

namespace {

// A record counts as live for 86400 seconds after its start.
constexpr int64_t kLiveSeconds = 24 * 60 * 60;

fs::path InfoDir(const std::wstring& dataDir)
{
    return fs::path(WideToUtf8(dataDir)) / "info";
}

// Only letters, digits, '-' and '_' go into a folder name.
std::string SafeName(const std::wstring& zkzh)
{
    // Each character outside the plain set becomes '_', so the result is ASCII. It stops at 64
    // characters, and an empty number gives "unknown". Example: L"A 1/b" gives "A_1_b".
    std::string name;
    for (wchar_t c : zkzh) {
        const bool plain = (c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') ||
                           c == L'-' || c == L'_';
        name += plain ? static_cast<char>(c) : '_';
        if (name.size() >= 64) {
            break;
        }
    }
    return name.empty() ? "unknown" : name;
}

bool DatabaseHoldsAnswer(const fs::path& db)
{
    std::error_code ec;
    // A missing file or a non-file holds no answers, so nothing needs keeping.
    if (!fs::is_regular_file(db, ec)) {
        return false;
    }
    try {
        // Read-write: a journal left by a crash amid a write is rolled back, as the program would.
        SQLite::Database database(db.string(), SQLite::OPEN_READWRITE);
        // A fill-in question merely passed through stores blanks and separators only.
        SQLite::Statement query(database, "SELECT 1 FROM sj WHERE trim(ifnull(da,''), ' ;') <> '' LIMIT 1");
        // A first row means some answer has content besides spaces and semicolons. For example, da
        // " ; ;" trims to "" and does not count.
        return query.executeStep();
    } catch (const std::exception& e) {
        // An unreadable database may still hold answers: keep it.
        TLOG_ERROR(std::string("working database unreadable, kept as a backup: ") + e.what());
        return true;
    }
}

} // namespace

bool IsLiveRecord(const CResumeRecord& record, const SystemTime& now)
{
    // A submitted exam is never live, however recent.
    if (record.state == ResumeState::Submitted) {
        return false;
    }
    // `since` is negative when the start lies after `now`. A start 86399 s ago is live; one 86400
    // s ago is not.
    const int64_t since = DiffSeconds(record.start, now);
    return since >= 0 && since < kLiveSeconds;
}

bool LiveRecordIn(const std::wstring& dataDir, const SystemTime& now, CResumeRecord& record)
{
    std::string error;
    CResumeRecord r;
    // The scratch copy `r` means `record` is changed only when a live record was found.
    if (!CResumeRecord::Load(CResumeRecord::PathIn(dataDir), r, error) || !IsLiveRecord(r, now)) {
        return false;
    }
    record = r;
    return true;
}

ResumePlan PlanResume(const std::wstring& dataDir, const std::wstring& zkzh, const SystemTime& now)
{
    ResumePlan plan;
    CResumeRecord record;
    std::string error;
    const std::wstring path = CResumeRecord::PathIn(dataDir);
    if (!CResumeRecord::Load(path, record, error)) {
        // Every load error other than the text "no record" is logged. Either way the plan stays
        // Fresh.
        if (error != "no record") {
            TLOG_ERROR("resume record ignored: " + error);
        }
        return plan;
    }
    // A record of another examinee leaves the plan Fresh.
    if (record.zkzh != zkzh) {
        return plan;
    }
    if (!IsLiveRecord(record, now)) {
        // Submitted records are dropped without a log line. Only unsubmitted records outside the
        // 24-hour window are logged.
        if (record.state != ResumeState::Submitted) {
            TLOG_WARN("resume record ignored: start " + WideToUtf8(FormatDateTime(record.start)) +
                      " is in the future or more than 24 hours ago");
        }
        return plan;
    }
    plan.record = record;
    plan.remainingSeconds = record.RemainingSeconds(now);
    // HandedIn is checked first, so it wins even when time is left. Otherwise a remaining time of
    // 0 or less, e.g. 0 s, gives TimeOver.
    if (record.state == ResumeState::HandedIn) {
        plan.action = ResumeAction::HandedIn;
    } else if (plan.remainingSeconds <= 0) {
        plan.action = ResumeAction::TimeOver;
    } else {
        plan.action = ResumeAction::Resume;
    }
    TLOG_INFO("resume " + WideToUtf8(zkzh) + " kmbh " + std::to_string(record.kmbh) + " state " +
              ResumeStateName(record.state) + " remaining " + std::to_string(plan.remainingSeconds) + " s");
    return plan;
}

bool WorkingTreeNeedsBackup(const std::wstring& dataDir)
{
    const fs::path dj = InfoDir(dataDir) / "dj";
    std::error_code ec;
    // Only the file's existence is checked, so a record that fails to load still forces a backup.
    if (fs::exists(dj / "resume.txt", ec)) {
        CResumeRecord record;
        std::string error;
        if (!CResumeRecord::Load(CResumeRecord::PathIn(dataDir), record, error)) {
            TLOG_ERROR("damaged resume record (" + error + "), working tree kept as a backup");
        }
        // An exam was started on this tree: keep it, whatever its database holds.
        return true;
    }
    // With no resume file, only the database's answers decide.
    return DatabaseHoldsAnswer(dj / "ksdb.db");
}

bool BackupWorkingTree(const std::wstring& dataDir, const SystemTime& now, std::wstring* backupDir)
{
    const fs::path info = InfoDir(dataDir);
    const fs::path dj = info / "dj";
    std::error_code ec;
    // With no working tree there is nothing to move, which counts as success.
    if (!fs::is_directory(dj, ec)) {
        return true;
    }
    CResumeRecord record;
    std::string error;
    // The record only supplies the folder name; a failed load gives "unknown".
    const bool haveRecord = CResumeRecord::Load(CResumeRecord::PathIn(dataDir), record, error);
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%04u%02u%02u-%02u%02u%02u", now.wYear, now.wMonth, now.wDay,
                  now.wHour, now.wMinute, now.wSecond);
    const fs::path root = info / "backup";
    // The error from creating the folder is not checked here; a failure surfaces as the rename
    // failing.
    fs::create_directories(root, ec);
    const std::string base = (haveRecord ? SafeName(record.zkzh) : std::string("unknown")) + "-" + stamp;
    fs::path target = root / base;
    // While the name exists, suffixes -2, -3 … up to -999 are tried in order.
    for (int n = 2; fs::exists(target, ec) && n < 1000; ++n) {
        target = root / (base + "-" + std::to_string(n));
    }
    // The whole tree moves in one rename. The error code is checked instead of letting an
    // exception escape.
    fs::rename(dj, target, ec);
    if (ec) {
        TLOG_ERROR("backup of the working tree fail: " + ec.message());
        return false;
    }
    TLOG_INFO("working tree moved to " + target.string());
    if (backupDir != nullptr) {
        *backupDir = Utf8ToWide(target.string());
    }
    const std::vector<std::wstring> backups = ListBackups(dataDir);
    // ListBackups is newest first, so entries from index 10 on are the oldest ones and are
    // removed.
    for (size_t i = kBackupsKept; i < backups.size(); ++i) {
        // Removal errors are not checked; the log line is written either way.
        fs::remove_all(root / WideToUtf8(backups[i]), ec);
        TLOG_INFO("old backup removed: " + WideToUtf8(backups[i]));
    }
    return true;
}

std::vector<std::wstring> ListBackups(const std::wstring& dataDir)
{
    // A backup is named <zkzh>-<YYYYMMDD-HHMMSS>[-n]; the key orders by the moment, then by n.
    static const std::regex kName(R"(^.*-(\d{8}-\d{6})(?:-(\d{1,3}))?$)");
    std::vector<std::pair<std::string, std::string>> entries;
    std::error_code ec;
    for (fs::directory_iterator it(InfoDir(dataDir) / "backup", ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        std::smatch m;
        // Non-directories and names that do not fit the pattern are skipped.
        if (it->is_directory(ec) && std::regex_match(name, m, kName)) {
            // No suffix counts as 1, and the suffix is padded to three digits. So "-2" gives
            // "…002" and "-10" gives "…010", and string order matches numeric order.
            const std::string n = m[2].matched ? m[2].str() : "1";
            entries.emplace_back(m[1].str() + std::string(3 - n.size(), '0') + n, name);
        }
    }
    // Sorted descending by key, then by name when keys tie.
    std::sort(entries.begin(), entries.end(), std::greater<>());
    std::vector<std::wstring> names;
    for (const auto& e : entries) {
        names.push_back(Utf8ToWide(e.second));
    }
    return names;
}
