// The heartbeat: XSHEART at the configured interval while the connection is up; a full
// status report of the workstation until an examinee is known.
#include "core/Encoding.h"
#include "core/Log.h"
#include "core/SysFacts.h"
#include "core/SysTime.h"
#include "link/JsonIo.h"
#include "link/LogicClient.h"
#include "link/Vocabulary.h"

// Each heartbeat thread carries the generation it was started with. A changed m_nHeartGeneration,
// a lost connection or a stop ends its loop, so an old thread never sends for a newer connection.
bool CLogicClient::HeartAlive(uint64_t generation) const
{
    return m_bConnected && m_bRunning && m_nHeartGeneration == generation;
}

void CLogicClient::HeartThreadProc(uint64_t generation)
{
    // An interval of 0 takes kDefaultHeartMs and is written back, so later readers see the
    // interval actually in use.
    int32_t interval = m_nHeartInterval;
    if (interval == 0) {
        interval = kDefaultHeartMs;
        m_nHeartInterval = interval;
    }
    // The wait is cut into kHeartStepMs sleeps so that an end is noticed within one step. With an
    // interval of 10000 and a step of 1000, steps is 10 and the first heart goes out after ten
    // sleeps.
    const int32_t steps = interval / kHeartStepMs;
    int32_t step = 0;
    int32_t failures = 0;
    auto ended = [this, generation] { return !HeartAlive(generation); };
    while (HeartAlive(generation)) {
        if (step >= steps) {
            step = 0;
            if (SendHeart()) {
                failures = 0;
            } else if (++failures >= kMaxHeartFailures) {
                return; // silent until the next connection
            }
        }
        Sleep(kHeartStepMs, ended);
        ++step;
    }
}

bool CLogicClient::SendHeart()
{
    namespace f = tallyro::fields;
    using tallyro::WideToAnsi;
    std::wstring zkzh = m_context.GetZkzh();
    try {
        Json::Value heart(Json::objectValue);
        heart[tallyro::kCmdMember] = tallyro::CommandName(m_nHeartCmd);
        // With an examinee known, the heart carries only zkzh and the time; otherwise it carries
        // the full workstation status.
        if (!zkzh.empty()) {
            heart[f::kHeartShort[1]] = WideToAnsi(zkzh);
            heart[f::kHeartShort[2]] = WideToAnsi(tallyro::NowText());
        } else {
            heart[f::kHeartFull[1]] = WideToAnsi(tallyro::GetMainVersion());
            heart[f::kHeartFull[2]] = WideToAnsi(tallyro::GetFileListVersion());
            heart[f::kHeartFull[3]] = WideToAnsi(tallyro::GetOperVersion());
            heart[f::kHeartFull[4]] = WideToAnsi(tallyro::GetWbVersion());
            heart[f::kHeartFull[5]] = "";
            heart[f::kHeartFull[6]] = "stu";
            heart[f::kHeartFull[7]] = WideToAnsi(tallyro::GetOsName());
            heart[f::kHeartFull[8]] = WideToAnsi(tallyro::GetMemoryText());
            heart[f::kHeartFull[9]] = WideToAnsi(tallyro::GetScreenText());
            heart[f::kHeartFull[10]] = WideToAnsi(tallyro::GetDriveList());
            heart[f::kHeartFull[11]] = WideToAnsi(tallyro::GetMacAddress());
            heart[f::kHeartFull[12]] = WideToAnsi(tallyro::NowText());
        }
        std::string text = tallyro::WriteCompact(heart);
        return m_transport->Send(reinterpret_cast<const uint8_t*>(text.data()), static_cast<int>(text.size()),
                                 0);
    } catch (const std::exception&) {
        TLOG_ERROR("send cmd,create json fail");
        return false;
    }
}
