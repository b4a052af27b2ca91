/*
 * Reads, writes and checks the resume record text. ToText writes the five keys under a '#' header.
 * Load reads the whole file, capped at kMaxRecordBytes, into a key-to-value map, then checks each
 * required key with ParseInt, ParseStart or StateFromName. The caller's record is set only when
 * every check passes. Save goes through WriteFileDurably, and UpdateState is Load, compare, then
 * Save, so an unchanged state writes nothing.
 */
#include "examdata/ResumeRecord.h"

#include "core/DurableFile.h"
#include "core/Encoding.h"
#include "core/FileTree.h"
#include "core/Log.h"

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

using namespace tallyro;

namespace {

// Anything larger is rejected before any line is parsed.
constexpr size_t kMaxRecordBytes = 4096;

// Matches only the exact names ResumeStateName returns, so reading and writing stay in step;
// "Submitted" with a capital letter fails.
bool StateFromName(const std::string& name, ResumeState& state)
{
    for (ResumeState s : {ResumeState::Answering, ResumeState::HandedIn, ResumeState::Submitted}) {
        if (name == ResumeStateName(s)) {
            state = s;
            return true;
        }
    }
    return false;
}

// Accepts decimal digits only, with no sign or spaces. At most 18 digits keeps v * 10 inside
// int64_t. Example: "090" gives 90.
bool ParseInt(const std::string& text, int64_t low, int64_t high, int64_t& value)
{
    if (text.empty() || text.size() > 18) {
        return false;
    }
    int64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        v = v * 10 + (c - '0');
    }
    if (v < low || v > high) {
        return false;
    }
    value = v;
    return true;
}

// A date-time that names a real moment: every field in range and unchanged by normalising.
bool ParseStart(const std::string& text, SystemTime& st)
{
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    char tail = 0;
    // Exactly six conversions means nothing follows the seconds. "2026/12/12 09:00:00x" fills
    // tail, returns 7 and fails.
    if (std::sscanf(text.c_str(), "%4d/%2d/%2d %2d:%2d:%2d%c", &y, &mo, &d, &h, &mi, &s, &tail) != 6) {
        return false;
    }
    // A rough range test on the numbers; days up to 31 pass here for every month.
    if (y < 1970 || mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 59 || h < 0 || mi < 0 ||
        s < 0) {
        return false;
    }
    SystemTime parsed;
    if (!ParseDateTime(Utf8ToWide(text), parsed)) {
        return false;
    }
    parsed.wDayOfWeek = 0;
    st = parsed;
    return true;
}

} // namespace

// The return after the switch covers a value outside the three enumerators.
const char* ResumeStateName(ResumeState state)
{
    switch (state) {
    case ResumeState::Answering:
        return "answering";
    case ResumeState::HandedIn:
        return "handed-in";
    case ResumeState::Submitted:
        return "submitted";
    }
    return "answering";
}

// Builds dataDir + sep + "info" + sep + "dj" + sep + "resume.txt" with kPathSep.
std::wstring CResumeRecord::PathIn(const std::wstring& dataDir)
{
    return dataDir + kPathSep + L"info" + kPathSep + L"dj" + kPathSep + L"resume.txt";
}

std::string CResumeRecord::ToText() const
{
    std::ostringstream out;
    out << "# Tallyro resume record\n"
        << "zkzh=" << WideToUtf8(zkzh) << "\n"
        << "kmbh=" << kmbh << "\n"
        << "start=" << WideToUtf8(FormatDateTime(start)) << "\n"
        << "duration=" << durationMinutes << "\n"
        << "state=" << ResumeStateName(state) << "\n";
    return out.str();
}

// Parses into the local r, so a failed load leaves `record` unchanged and sets only `error`.
bool CResumeRecord::Load(const std::wstring& path, CResumeRecord& record, std::string& error)
{
    std::ifstream in(WideToUtf8(path), std::ios::binary);
    if (!in) {
        error = "no record";
        return false;
    }
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (text.size() > kMaxRecordBytes) {
        error = "record too large";
        return false;
    }
    std::map<std::string, std::string> values;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        // Drops a trailing '\r', so files with CRLF line ends read the same as LF.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.empty() || line[0] == '#') {
            continue;
        }
        const size_t eq = line.find('=');
        if (eq == std::string::npos) {
            error = "line without '=': " + line.substr(0, 40);
            return false;
        }
        // Splits at the first '=', so a value may itself hold '='. A repeated key keeps its last
        // value.
        values[line.substr(0, eq)] = line.substr(eq + 1);
    }
    CResumeRecord r;
    int64_t number = 0;
    const auto need = [&](const char* key) -> const std::string* {
        auto it = values.find(key);
        if (it == values.end()) {
            error = std::string("missing ") + key;
            return nullptr;
        }
        return &it->second;
    };
    const std::string* v = need("zkzh");
    if (v == nullptr) {
        return false;
    }
    r.zkzh = Utf8ToWide(*v);
    // An empty zkzh is rejected even though the key is present.
    if (r.zkzh.empty()) {
        error = "bad zkzh";
        return false;
    }
    if ((v = need("kmbh")) == nullptr) {
        return false;
    }
    // The range 0..INT32_MAX makes the cast to int32_t exact.
    if (!ParseInt(*v, 0, INT32_MAX, number)) {
        error = "bad kmbh";
        return false;
    }
    r.kmbh = static_cast<int32_t>(number);
    if ((v = need("start")) == nullptr) {
        return false;
    }
    if (!ParseStart(*v, r.start)) {
        error = "bad start";
        return false;
    }
    if ((v = need("duration")) == nullptr) {
        return false;
    }
    // Allows 1 to 1440 minutes. "0" or "1441" makes the whole record invalid.
    if (!ParseInt(*v, 1, 24 * 60, number)) {
        error = "bad duration";
        return false;
    }
    r.durationMinutes = static_cast<int32_t>(number);
    if ((v = need("state")) == nullptr) {
        return false;
    }
    if (!StateFromName(*v, r.state)) {
        error = "bad state";
        return false;
    }
    record = r;
    return true;
}

bool CResumeRecord::Save(const std::wstring& path) const
{
    if (!WriteFileDurably(WideToUtf8(path), ToText())) {
        TLOG_ERROR("resume record write fail: " + WideToUtf8(path));
        return false;
    }
    return true;
}

// A missing or damaged record logs a warning and returns false. An equal state returns true
// without writing.
bool CResumeRecord::UpdateState(const std::wstring& path, ResumeState state)
{
    CResumeRecord record;
    std::string error;
    if (!Load(path, record, error)) {
        TLOG_WARN("resume record not updated (" + error + ")");
        return false;
    }
    if (record.state == state) {
        return true;
    }
    record.state = state;
    if (!record.Save(path)) {
        return false;
    }
    TLOG_INFO(std::string("resume record state ") + ResumeStateName(state));
    return true;
}

// DiffSeconds gives the seconds from start to now. Example: duration 90, start 09:00:00, now
// 10:15:00 gives 5400 - 4500 = 900.
int64_t CResumeRecord::RemainingSeconds(const SystemTime& now) const
{
    return static_cast<int64_t>(durationMinutes) * 60 - DiffSeconds(start, now);
}
