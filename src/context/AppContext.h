// The one process-wide context of the client: settings read from ./zconfig/config.tqc, the
// data directory, the current examinee and subject, the examination parameters, the session
// in force and the connection client. Every part reaches it through g_pAppContext.
//
// Several threads read and write the fields; each field keeps one writer at a time by the
// order of the workflow. Numbers are atomics and texts are guarded values, so a reader always
// sees a whole value.
#pragma once

#include "core/SysTime.h"
#include "examdata/DaKsPara.h"
#include "core/GuardedValue.h"
#include "settings/IniFile.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

class CLogicClient;

class CAppContext
{
public:
    CAppContext();
    ~CAppContext();
    CAppContext(const CAppContext&) = delete;
    CAppContext& operator=(const CAppContext&) = delete;

    // LoadConfig; a failure makes the context invalid.
    bool Init();
    bool IsValid() const { return m_bValid; }
    // (Re)reads the settings file relative to the working directory and starts a new
    // connection client.
    bool LoadConfig();
    // Writes one key (the file is saved at once); reloads when asked. Narrow ANSI texts.
    void SetConfigValue(const std::string& section, const std::string& key, const std::string& value,
                        bool reload);
    std::wstring GetZkzh() const { return m_strZkzh.Get(); }
    void SetZkzh(const std::wstring& zkzh) { m_strZkzh.Set(zkzh); }

    template <typename T> using Guarded = tallyro::GuardedValue<T>;

    std::atomic<bool> m_bValid{true};
    inifile::IniFile m_ini;
    Guarded<std::wstring> m_strIp;
    Guarded<std::wstring> m_strPort;
    Guarded<std::wstring> m_strHeart;
    Guarded<std::wstring> m_strFtpPort;
    std::atomic<int32_t> m_nCztUpTime{0};
    Guarded<std::wstring> m_strZkzh;
    Guarded<std::wstring> m_strFtpPass;
    Guarded<std::wstring> m_strDataDir;
    std::unique_ptr<CLogicClient> m_pLogicClient;
    CDaKsPara m_para;
    std::atomic<int32_t> m_nKscc{0};
    Guarded<tallyro::SystemTime> m_tmKsccBegin;
    Guarded<tallyro::SystemTime> m_tmKsccEnd;
    Guarded<std::wstring> m_strXm;
    Guarded<std::wstring> m_strSfzh;
    Guarded<std::wstring> m_strKsCommit;
    Guarded<std::wstring> m_strKsJjType;
    std::atomic<int32_t> m_nSubmitState{0};
    std::atomic<int32_t> m_nKmbh{0};
    Guarded<std::wstring> m_strSubject;
    std::atomic<int32_t> m_nDckssj{0};

private:
    bool ReadSettings();
    void StartLogicClient();
    void StopLogicClient();

    // Serialises loading and writing of the settings store.
    std::recursive_mutex m_configMutex;
};

// The process-wide context: set by the entry point around the context's lifetime.
extern CAppContext* g_pAppContext;
