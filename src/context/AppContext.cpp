/*
 * Builds the process-wide context from the settings file. LoadConfig stops any running connection
 * client, loads the file, copies its values into the guarded fields through ReadSettings, and only
 * then starts a new client, which reads those fields. A recursive mutex serialises loading and key
 * writes, so SetConfigValue can reload while it holds the lock. A failed load leaves no client
 * running.
 */
#include "context/AppContext.h"

#include "core/DecimalText.h"
#include "core/Encoding.h"
#include "core/FileTree.h"
#include "core/Log.h"
#include "link/LogicClient.h"

#include <fstream>

CAppContext* g_pAppContext = nullptr;

namespace {

constexpr const char* kConfigFile = "./zconfig/config.tqc";

} // namespace

CAppContext::CAppContext() = default;

CAppContext::~CAppContext()
{
    m_bValid = false;
    StopLogicClient();
}

bool CAppContext::Init()
{
    bool ok = LoadConfig();
    // LoadConfig clears m_bValid itself only for a missing or unloadable file; this also covers a
    // false or throwing ReadSettings.
    if (!ok) {
        m_bValid = false;
    }
    return ok;
}

bool CAppContext::LoadConfig()
{
    std::lock_guard<std::recursive_mutex> lock(m_configMutex);
    // Stopped before anything is read, so no client runs on settings that are being replaced.
    StopLogicClient();
    {
        // Opened only to tell a missing file from one the store cannot load; the log names the
        // working directory the relative path is taken from.
        std::ifstream probe(kConfigFile, std::ios::binary);
        if (!probe.is_open()) {
            TLOG_ERROR(std::string("settings file ") + kConfigFile + " missing or unreadable in " +
                       tallyro::WideToAnsi(tallyro::GetCurrentDir()));
            m_bValid = false;
            return false;
        }
    }
    if (m_ini.load(kConfigFile) != 0) {
        TLOG_ERROR(std::string("settings file ") + kConfigFile + " not loaded: " + m_ini.lastError());
        m_bValid = false;
        return false;
    }
    try {
        if (!ReadSettings()) {
            TLOG_ERROR("no data directory: the working directory cannot be read or its name is not UTF-8");
            return false;
        }
    } catch (const std::exception& e) {
        TLOG_ERROR(std::string("settings not read: ") + e.what());
        return false;
    } catch (...) {
        TLOG_ERROR("settings not read");
        return false;
    }
    StartLogicClient();
    return true;
}

bool CAppContext::ReadSettings()
{
    auto read = [this](const char* section, const char* key) {
        std::string value;
        m_ini.getValue(section, key, value);
        return value;
    };
    m_strIp = tallyro::AnsiToWide(read("SCHOOLNET", "ip"));
    m_strPort = tallyro::AnsiToWide(read("SCHOOLNET", "port"));
    m_strHeart = tallyro::AnsiToWide(read("SCHOOLNET", "heart"));
    m_strFtpPort = tallyro::AnsiToWide(read("SCHOOLNET", "ftpport"));
    // Only the leading number counts: "15s" gives 15, and an empty value gives 0.
    m_nCztUpTime = tallyro::LeadingDecimal(read("XSKTCONFIG", "cztuptime"));
    const std::string kscommit = read("XSKTCONFIG", "kscommit");
    m_strKsCommit = tallyro::AnsiToWide(kscommit);
    if (kscommit == "1") {
        m_strZkzh = tallyro::AnsiToWide(read("XSKTCONFIG", "kszkzh"));
        m_strKsJjType = tallyro::AnsiToWide(read("XSKTCONFIG", "ksjjtype"));
    } else {
        m_strZkzh = std::wstring();
        m_strKsJjType = std::wstring();
    }
    std::wstring dir = tallyro::GetCurrentDir();
    if (dir.empty()) {
        return false;
    }
    // Dropping the trailing separator makes "/opt/exam/" and "/opt/exam" both give
    // "/opt/exam/res/xsinfo"; the root "/" gives "/res/xsinfo".
    if (dir.back() == tallyro::kPathSep) {
        dir.pop_back();
    }
    m_strDataDir = dir + tallyro::kPathSep + L"res" + tallyro::kPathSep + L"xsinfo";
    return true;
}

void CAppContext::SetConfigValue(const std::string& section, const std::string& key, const std::string& value,
                                 bool reload)
{
    std::lock_guard<std::recursive_mutex> lock(m_configMutex);
    // Reloads only after a successful write; the recursive mutex lets LoadConfig lock again on
    // this thread.
    if (m_ini.setValue(section, key, value, "") == 0 && reload) {
        LoadConfig();
    }
}

// The connection client reads the server settings from the context when it connects; its
// result is not consulted because it keeps reconnecting on its own.
void CAppContext::StartLogicClient()
{
    // Created after ReadSettings has filled the fields the client reads when it connects.
    m_pLogicClient = std::make_unique<CLogicClient>();
    m_pLogicClient->Connect();
}

void CAppContext::StopLogicClient()
{
    m_pLogicClient.reset();
}
