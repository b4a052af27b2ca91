// The messages the client sends besides the heartbeat: any result value, and XSSUBMIT.
#include "core/Encoding.h"
#include "core/Log.h"
#include "link/JsonIo.h"
#include "link/LogicClient.h"
#include "link/Vocabulary.h"

bool CLogicClient::SendResult(Json::Value value)
{
    return SendResult(value, false);
}

bool CLogicClient::SendResult(const Json::Value& value, bool waitWritten)
{
    if (!m_bConnected) {
        Connect();
        if (!m_bConnected) {
            TLOG_ERROR("SendResult can't start socket");
            return false;
        }
    }
    try {
        std::string text = tallyro::WriteCompact(value);
        const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
        const int size = static_cast<int>(text.size());
        return waitWritten ? m_transport->SendWritten(bytes, size, kSubmitWriteTimeoutMs)
                           : m_transport->Send(bytes, size, 0);
    } catch (const std::exception&) {
        TLOG_ERROR("SendResult ex!");
        try {
            TLOG_ERROR(tallyro::WriteCompact(value));
        } catch (const std::exception&) {
            // Nothing more to report.
        }
        return false;
    }
}

bool CLogicClient::SendSubmit(const std::wstring& zkzh, int32_t type)
{
    namespace f = tallyro::fields;
    Json::Value submit(Json::objectValue);
    try {
        submit[f::kSubmit[0]] = tallyro::CommandName(tallyro::CMD_XSSUBMIT);
        submit[f::kSubmit[1]] = tallyro::WideToAnsi(zkzh);
        submit[f::kSubmit[2]] = type;
    } catch (const std::exception&) {
        TLOG_ERROR("SendLogin,create json fail");
        ReportStatus(17);
        return false;
    }
    // The end screen tells the examinee "sent": a message queued but lost with the link is not.
    return SendResult(submit, true);
}
