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
    std::string line = std::string("Analyze ") + className + " parse Exception";
    return ParseAndRead(function, line, -1, line, 17, read);
}

bool CAnalyze::ParseAndRead(const char* function, const std::string& parseFailLine, int parseFailStatus,
                            const std::string& readFailLine, int readFailStatus, const Reader& read)
{
    Json::Value root;
    if (!tallyro::ParseJson(m_pData, m_pData ? static_cast<size_t>(m_nDataLen) : 0, root)) {
        LogError(parseFailLine, function);
        if (parseFailStatus >= 0) {
            ReportStatus(parseFailStatus);
        }
        return false;
    }
    try {
        read(root);
        return true;
    } catch (const std::exception&) {
        LogError(readFailLine, function);
        if (readFailStatus >= 0) {
            ReportStatus(readFailStatus);
        }
        return false;
    }
}

void CAnalyze::LogMemFailure(const char* className, const char* function)
{
    LogError(std::string("Analyze ") + className + " mem Exception", function);
    ReportStatus(20);
}
