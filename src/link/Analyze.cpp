#include "link/Analyze.h"

#include "core/Log.h"
#include "link/JsonIo.h"
#include "link/LogicClient.h"

namespace {

void LogError(const std::string& line, const char* function)
{
    tallyro::LogAtCallSite(tallyro::LOG_LEVEL_ERROR, line, __FILE__, __LINE__, function,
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

bool CAnalyze::ParseAndRead(const char* className, const char* function, const Reader& read)
{
    return Run(function, className, nullptr, -1, nullptr, 17, read);
}

bool CAnalyze::ParseAndRead(const char* function, const char* parseFailLine, int parseFailStatus,
                            const char* readFailLine, int readFailStatus, const Reader& read)
{
    return Run(function, nullptr, parseFailLine, parseFailStatus, readFailLine, readFailStatus, read);
}

bool CAnalyze::Run(const char* function, const char* className, const char* parseFailLine,
                   int parseFailStatus, const char* readFailLine, int readFailStatus, const Reader& read)
{
    // Lines are built only on failure: the success path is the hot one.
    auto fail = [&](const char* line, int status) {
        LogError(line != nullptr ? std::string(line)
                                 : std::string("Analyze ") + className + " parse Exception",
                 function);
        if (status >= 0) {
            ReportStatus(status);
        }
        return false;
    };
    Json::Value root;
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

void CAnalyze::LogMemFailure(const char* className, const char* function)
{
    LogError(std::string("Analyze ") + className + " mem Exception", function);
    ReportStatus(20);
}
