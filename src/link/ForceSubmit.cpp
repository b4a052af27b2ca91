/*
 * Decides whether a received FORCESUBMIT applies here by parsing the analyzer's attached text
 * itself and checking only its "zkzh" member against the signed-in examinee.
 */
#include "link/ForceSubmit.h"

#include "core/Encoding.h"
#include "core/Log.h"
#include "link/Analyze.h"
#include "link/JsonIo.h"
#include "link/Vocabulary.h"

namespace tallyro {

bool AcceptForceSubmit(const CAnalyze& analyzer, const std::wstring& zkzh)
{
    if (analyzer.m_nCmd != CMD_FORCESUBMIT) {
        return false;
    }
    if (!analyzer.m_pData || analyzer.m_nDataLen <= 0) {
        TLOG_ERROR("FORCESUBMIT without its text, ignored");
        return false;
    }
    Json::Value root;
    if (!ParseJson(analyzer.m_pData, static_cast<size_t>(analyzer.m_nDataLen), root) || !root.isObject()) {
        TLOG_ERROR("FORCESUBMIT not readable, ignored");
        return false;
    }
    const Json::Value& target = root["zkzh"];
    // An absent member and an explicit null both read as null, and either way the message is
    // accepted.
    if (target.isNull()) {
        return true; // meant for whoever is signed in here
    }
    if (!target.isString()) {
        TLOG_ERROR("FORCESUBMIT with a zkzh that is not a text, ignored");
        return false;
    }
    const std::wstring wanted = AnsiToWide(target.asString());
    // With nobody signed in, zkzh is empty, so every message that names someone is refused.
    if (zkzh.empty() || wanted != zkzh) {
        TLOG_ERROR("FORCESUBMIT for " + target.asString() + " is not for the signed-in examinee " +
                   WideToAnsi(zkzh) + ", ignored");
        return false;
    }
    return true;
}

} // namespace tallyro
