// XSREGISTERINFO: reads the registration's members, then hands over to Register.
#include "link/Analyzers.h"
#include "link/JsonIo.h"
#include "link/Vocabulary.h"

bool CAnalyzrsREGISTERINFO::AnalyzeData()
{
    namespace f = tallyro::fields;
    // Each member takes the key at the same index of kRegisterInfo, zkzh through pic; only m_strXm
    // goes through ReadUtf8, the others through ReadAnsi.
    bool read =
        ParseAndRead(ANALYZE_SITE, "AnalyzeCmd parse fail", -1,
                     "Analyze CAnalyzrsREGISTERINFO parse Exception", -1, [this](const Json::Value& root) {
                         m_strZkzh = tallyro::ReadAnsi(root, f::kRegisterInfo[0]);
                         m_strSfzh = tallyro::ReadAnsi(root, f::kRegisterInfo[1]);
                         m_strXm = tallyro::ReadUtf8(root, f::kRegisterInfo[2]);
                         m_strXb = tallyro::ReadAnsi(root, f::kRegisterInfo[3]);
                         m_strKsh = tallyro::ReadAnsi(root, f::kRegisterInfo[4]);
                         m_strKscc = tallyro::ReadAnsi(root, f::kRegisterInfo[5]);
                         m_strKch = tallyro::ReadAnsi(root, f::kRegisterInfo[6]);
                         m_strPic = tallyro::ReadAnsi(root, f::kRegisterInfo[7]);
                     });
    // Register runs only when the read succeeded, and AnalyzeData reports failure when either step
    // fails.
    return read && Register();
}
