// Interim answer-sheet manager: loads the lists and stores answers, without uploads.
#include "examdata/LogicSJManager.h"

#include "core/Log.h"
#include "examdata/DaKsDBRes.h"

CLogicSJManager::CLogicSJManager() : CLogicSJManager(UploadFunction()) {}

CLogicSJManager::CLogicSJManager(UploadFunction) : m_pDb(std::make_unique<CDaKsDBRes>())
{
    m_dxt = m_pDb->GetDxt();
    m_pdt = m_pDb->GetPdt();
    m_tkt = m_pDb->GetTkt();
    m_czt = m_pDb->GetCzt();
}

CLogicSJManager::~CLogicSJManager() = default;

bool CLogicSJManager::WriteAnswer(const std::wstring& tmbh, const std::wstring& answer)
{
    std::wstring stored;
    if (!m_pDb->GetAnswer(tmbh, stored)) {
        TLOG_ERROR("ks GetAnswer fail");
        return false;
    }
    if (stored == answer) {
        return true;
    }
    if (!m_pDb->SetAnswer(tmbh, answer)) {
        TLOG_ERROR("ks SetAnswer fail");
        return false;
    }
    if (!SaveLocalStruct(tmbh, answer)) {
        TLOG_ERROR("ks SaveLocalStruct fail");
        return false;
    }
    return true;
}

bool CLogicSJManager::WriteAnswer(const std::wstring& tmbh, const std::string& answer)
{
    return m_pDb->SetAnswer(tmbh, answer);
}

bool CLogicSJManager::SaveLocalStruct(const std::wstring& tmbh, const std::wstring& answer)
{
    auto set = [&](auto& list) {
        for (auto& record : list) {
            if (record.tmbh == tmbh) {
                record.da = answer;
                return true;
            }
        }
        return false;
    };
    return set(m_dxt) || set(m_pdt) || set(m_tkt);
}

bool CLogicSJManager::CztFileNeedSend(const std::wstring&) { return false; }
bool CLogicSJManager::Savekgt() { return true; }
bool CLogicSJManager::SaveCzt() { return true; }
bool CLogicSJManager::SaveSpecialTX() { return true; }
bool CLogicSJManager::SaveAll() { return true; }
