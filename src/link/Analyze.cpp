/*
 * Shared parse-and-read steps for message analyzers. Run parses m_pData into a JSON root and calls
 * the analyzer's reader. A parse failure, or a std::exception thrown by the reader, is logged at
 * the analyzer's own site, and a status is reported to the owner when one is given. Notify and
 * ReportStatus forward to the owner only when it is set.
 */
#include "link/Analyze.h"

#include "core/Log.h"
#include "link/JsonIo.h"
#include "link/LogicClient.h"

namespace {

// File, line and function come from the analyzer's site, not from this file.
void LogError(const std::string& line, const AnalyzeSite& site)
{
    tallyro::LogAtCallSite(tallyro::LOG_LEVEL_ERROR, line, site.file, site.line, site.function,
                           __builtin_return_address(0));
}

} // namespace

CAnalyze::CAnalyze(int32_t cmdId, CLogicClient* owner) : m_nCmd(cmdId), m_pOwner(owner) {}

void CAnalyze::Notify()
{
    if (m_pOwner != nullptr) {
        m_pOwner->NotifyObserver(this);
    }
}

bool CAnalyze::AnalyzeData()
{
    return true;
}

void CAnalyze::ReportStatus(int code) const
{
    if (m_pOwner != nullptr) {
        m_pOwner->ReportStatus(code);
    }
}

bool CAnalyze::ParseAndRead(const char* className, const AnalyzeSite& site, const Reader& read)
{
    // Uses the class-name line for both failures. A parse failure reports nothing (-1); a read
    // failure reports 17.
    return Run(site, className, nullptr, -1, nullptr, 17, read);
}

bool CAnalyze::ParseAndRead(const AnalyzeSite& site, const char* parseFailLine, int parseFailStatus,
                            const char* readFailLine, int readFailStatus, const Reader& read)
{
    return Run(site, nullptr, parseFailLine, parseFailStatus, readFailLine, readFailStatus, read);
}

bool CAnalyze::Run(const AnalyzeSite& site, const char* className, const char* parseFailLine,
                   int parseFailStatus, const char* readFailLine, int readFailStatus, const Reader& read)
{
    // Lines are built only on failure: the success path is the hot one.
    auto fail = [&](const char* line, int status) {
        // A null line needs a non-null className. The caller-chosen overload passes a null
        // className, so its lines must be set.
        LogError(line != nullptr ? std::string(line)
                                 : std::string("Analyze ") + className + " parse Exception",
                 site);
        if (status >= 0) {
            ReportStatus(status);
        }
        return false;
    };
    Json::Value root;
    // Null data is parsed as length 0, whatever m_nDataLen holds.
    if (!tallyro::ParseJson(m_pData, m_pData ? static_cast<size_t>(m_nDataLen) : 0, root)) {
        return fail(parseFailLine, parseFailStatus);
    }
    try {
        read(root);
        return true;
    } catch (const std::exception&) {
        return fail(readFailLine, readFailStatus);
    }
}

void CAnalyze::LogMemFailure(const char* className, const AnalyzeSite& site)
{
    LogError(std::string("Analyze ") + className + " mem Exception", site);
    // Status 20 marks an allocation failure, as opposed to 17 for a read error.
    ReportStatus(20);
}
