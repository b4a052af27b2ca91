/*
 * Implements AnalyzeData for each command analyzer by handing ParseAndRead a lambda that copies
 * members of the parsed root into the analyzer's fields, and returns whatever ParseAndRead
 * returns. Analyzers that own an m_pList call CreateList first and return false at once if it
 * fails. They then fill the list through ReadList, which takes the item count from the text of the
 * table's first name and each item from the members "0", "1", ... of that same root. All member
 * names come from the tables in tallyro::fields, and the JsonIo readers throw JsonReadError on a
 * type mismatch, including a missing string member.
 */
#include "link/Analyzers.h"

#include "link/JsonIo.h"
#include "link/Vocabulary.h"

namespace f = tallyro::fields;
using tallyro::ListItem;
using tallyro::ReadAnsi;
using tallyro::ReadAnsiTime;
using tallyro::ReadBool;
using tallyro::ReadInt;
using tallyro::ReadTextInt;
using tallyro::ReadUtf8;

namespace {

// Items "0" .. count-1 of the list whose count member is table[0].
template <typename Record, typename Fill>
void ReadList(const Json::Value& root, const char (*table)[tallyro::kNameSlot], std::vector<Record>& list,
              Fill fill)
{
    // The count is a text member read as a number, not the length of a JSON array; a count of 0 or
    // less adds no items.
    int32_t count = ReadTextInt(root, table[0]);
    for (int32_t i = 0; i < count; ++i) {
        // Items are members of root itself, and a missing item is the null value. Every fill below
        // reads at least one string member from its item, so a count beyond the items present ends
        // in JsonReadError.
        const Json::Value& item = ListItem(root, i);
        Record record;
        fill(item, record);
        // The record is copied in, and the list is not cleared here; when a later item throws, the
        // items already pushed stay in the list.
        list.push_back(record);
    }
}

} // namespace

bool CAnalyzrsLogin::AnalyzeData()
{
    bool ok = ParseAndRead(ANALYZE_SITE, "AnalyzeCmd parse fail", 17, "Analyzrq login parse Exception", 17,
                           [this](const Json::Value& root) {
                               m_strTime = ReadAnsi(root, f::kLogin[0]);
                               // ReadInt gives 0 when the member is absent or null, and 1 or 0 for
                               // a boolean.
                               m_nLogResult = ReadInt(root, f::kLogin[1]);
                           });
    // The clock is set only when ParseAndRead reports success, so a message that failed to read
    // never moves it.
    if (ok) {
        // A time the system refuses leaves the clock as it is.
        tallyro::SetLocalClock(m_strTime);
    }
    return ok;
}

bool CAnalyzeKDGETKSINFO::AnalyzeData()
{
    const char* name = "CAnalyzeKDGETKSINFO";
    // When CreateList fails, the text is not parsed at all.
    if (!CreateList(m_pList, name, ANALYZE_SITE)) {
        return false;
    }
    return ParseAndRead(name, ANALYZE_SITE, [this](const Json::Value& root) {
        ReadList(root, f::kKsInfo, *m_pList, [](const Json::Value& item, KsInfoRecord& r) {
            r.zkzh = ReadAnsi(item, f::kKsInfo[1]);
            // Whether each member is read as ANSI or UTF-8 is fixed by the protocol; switching one
            // changes how non-ASCII text decodes.
            r.xm = ReadUtf8(item, f::kKsInfo[2]);
            r.xb = ReadUtf8(item, f::kKsInfo[3]);
            r.sfzh = ReadAnsi(item, f::kKsInfo[4]);
            r.kskm = ReadUtf8(item, f::kKsInfo[5]);
            r.ip = ReadAnsi(item, f::kKsInfo[6]);
            // zt is a JSON number read through ReadInt, while wg is text: "" gives 4 and "3" gives
            // 3.
            r.zt = ReadInt(item, f::kKsInfo[7]);
            r.wg = ReadTextInt(item, f::kKsInfo[8], 4);
        });
    });
}

bool CAnalyzeKDGETWGDM::AnalyzeData()
{
    const char* name = "CAnalyzeKDGETWGDM";
    if (!CreateList(m_pList, name, ANALYZE_SITE)) {
        return false;
    }
    return ParseAndRead(name, ANALYZE_SITE, [this](const Json::Value& root) {
        ReadList(root, f::kWgdm, *m_pList, [](const Json::Value& item, WgdmRecord& r) {
            r.dm = ReadAnsi(item, f::kWgdm[1]);
            r.mc = ReadUtf8(item, f::kWgdm[2]);
            r.code = ReadAnsi(item, f::kWgdm[3]);
            r.wgshort = ReadUtf8(item, f::kWgdm[4]);
            r.name = ReadUtf8(item, f::kWgdm[5]);
        });
    });
}

bool CAnalyzeKDGETKDDATA::AnalyzeData()
{
    return ParseAndRead("CAnalyzeKDGETKDDATA", ANALYZE_SITE, [this](const Json::Value& root) {
        // Uses the same member names as CAnalyzeGETKDUPDATA.
        m_nStep = ReadInt(root, f::kStepPer[0]);
        m_nPer = ReadInt(root, f::kStepPer[1]);
    });
}

bool CAnalyzeKDGETDATASTATUES::AnalyzeData()
{
    return ParseAndRead("CAnalyzeKDGETDATASTATUES", ANALYZE_SITE, [this](const Json::Value& root) {
        m_nStep = ReadInt(root, f::kDataStatus[0]);
        m_nPer = ReadInt(root, f::kDataStatus[1]);
        // A missing time member reads as null, and each ReadAnsi below then throws because null
        // has no string members. A time that is neither an object nor null throws inside Member.
        const Json::Value& time = tallyro::Member(root, f::kDataStatus[2]);
        m_strReady = ReadAnsi(time, f::kDataStatusTime[0]);
        m_strDownload = ReadAnsi(time, f::kDataStatusTime[1]);
        m_strExtract = ReadAnsi(time, f::kDataStatusTime[2]);
        m_strStorage = ReadAnsi(time, f::kDataStatusTime[3]);
        m_strPredata = ReadAnsi(time, f::kDataStatusTime[4]);
        m_strFinished = ReadAnsi(time, f::kDataStatusTime[5]);
    });
}

bool CAnalyzePINGSERVER::AnalyzeData()
{
    // ReadBool gives false when the member is absent, and true for any non-zero number.
    return ParseAndRead("CAnalyzePINGSERVER", ANALYZE_SITE,
                        [this](const Json::Value& root) { m_bState = ReadBool(root, f::kPing[0]); });
}

bool CAnalyzeKDGETKCXX::AnalyzeData()
{
    const char* name = "CAnalyzeKDGETKCXX";
    if (!CreateList(m_pList, name, ANALYZE_SITE)) {
        return false;
    }
    return ParseAndRead(name, ANALYZE_SITE, [this](const Json::Value& root) {
        ReadList(root, f::kKcxx, *m_pList, [](const Json::Value& item, KcxxRecord& r) {
            r.kch = ReadAnsi(item, f::kKcxx[1]);
            r.kscc = ReadAnsi(item, f::kKcxx[2]);
            r.wlkcid = ReadAnsi(item, f::kKcxx[3]);
            r.wlkcmc = ReadUtf8(item, f::kKcxx[4]);
        });
    });
}

bool CAnalyzeKDGETKDXX::AnalyzeData()
{
    return ParseAndRead("CAnalyzeKDGETKDXX", ANALYZE_SITE, [this](const Json::Value& root) {
        m_strKddm = ReadUtf8(root, f::kKdxx[0]);
        m_strKdmc = ReadUtf8(root, f::kKdxx[1]);
    });
}

bool CAnalyzeKDGETEditJKY::AnalyzeData()
{
    return ParseAndRead("CAnalyzeKDGETEditJKY", ANALYZE_SITE, [](const Json::Value&) {});
}

bool CAnalyzeKDJKYLIST::AnalyzeData()
{
    const char* name = "CAnalyzeKDJKYLIST";
    if (!CreateList(m_pList, name, ANALYZE_SITE)) {
        return false;
    }
    return ParseAndRead(name, ANALYZE_SITE, [this](const Json::Value& root) {
        ReadList(root, f::kJkyList, *m_pList, [](const Json::Value& item, JkyRecord& r) {
            r.jykname = ReadAnsi(item, f::kJkyList[1]);
            r.xm = ReadUtf8(item, f::kJkyList[2]);
            // xb and zg are 2 when their text is empty, and otherwise the number in the text.
            r.xb = ReadTextInt(item, f::kJkyList[3], 2);
            r.zg = ReadTextInt(item, f::kJkyList[4], 2);
            r.mobile = ReadAnsi(item, f::kJkyList[5]);
            r.password = ReadAnsi(item, f::kJkyList[6]);
        });
    });
}

bool CAnalyzeKDJKXX::AnalyzeData()
{
    const char* name = "CAnalyzeKDJKXX";
    if (!CreateList(m_pList, name, ANALYZE_SITE)) {
        return false;
    }
    return ParseAndRead(name, ANALYZE_SITE, [this](const Json::Value& root) {
        ReadList(root, f::kJkxx, *m_pList, [](const Json::Value& item, JkxxRecord& r) {
            // begintime and endtime stay as text only; nothing parses them here.
            r.jkyname = ReadAnsi(item, f::kJkxx[1]);
            r.xm = ReadUtf8(item, f::kJkxx[2]);
            r.begintime = ReadAnsi(item, f::kJkxx[3]);
            r.endtime = ReadAnsi(item, f::kJkxx[4]);
            r.kch = ReadAnsi(item, f::kJkxx[5]);
            r.kscc = ReadAnsi(item, f::kJkxx[6]);
        });
    });
}

bool CAnalyzeKDKSWGXX::AnalyzeData()
{
    const char* name = "CAnalyzeKDKSWGXX";
    if (!CreateList(m_pList, name, ANALYZE_SITE)) {
        return false;
    }
    return ParseAndRead(name, ANALYZE_SITE, [this](const Json::Value& root) {
        ReadList(root, f::kKsWgxx, *m_pList, [](const Json::Value& item, KsWgxxRecord& r) {
            r.sfzh = ReadAnsi(item, f::kKsWgxx[1]);
            r.mc = ReadUtf8(item, f::kKsWgxx[2]);
            r.wgshort = ReadUtf8(item, f::kKsWgxx[3]);
            r.bz = ReadUtf8(item, f::kKsWgxx[4]);
            r.time = ReadAnsi(item, f::kKsWgxx[5]);
        });
    });
}

bool CAnalyzeGETKDUPDATA::AnalyzeData()
{
    return ParseAndRead("CAnalyzeGETKDUPDATA", ANALYZE_SITE, [this](const Json::Value& root) {
        m_nStep = ReadInt(root, f::kStepPer[0]);
        m_nPer = ReadInt(root, f::kStepPer[1]);
    });
}

bool CAnalyzeGETKDUPDATASTATE::AnalyzeData()
{
    return ParseAndRead("CAnalyzeGETKDUPDATASTATE", ANALYZE_SITE, [this](const Json::Value& root) {
        m_nStep = ReadInt(root, f::kDataStatus[0]);
        m_nPer = ReadInt(root, f::kDataStatus[1]);
        const Json::Value& time = tallyro::Member(root, f::kDataStatus[2]);
        // The container member is the same as in CAnalyzeKDGETDATASTATUES, but the names inside
        // come from kUploadStateTime and there are five of them.
        m_strReady = ReadAnsi(time, f::kUploadStateTime[0]);
        m_strGetStudent = ReadAnsi(time, f::kUploadStateTime[1]);
        m_strCompress = ReadAnsi(time, f::kUploadStateTime[2]);
        m_strUpload = ReadAnsi(time, f::kUploadStateTime[3]);
        m_strFinished = ReadAnsi(time, f::kUploadStateTime[4]);
    });
}

bool CAnalyzeKDEXPLAIN::AnalyzeData()
{
    const char* name = "CAnalyzeKDEXPLAIN";
    if (!CreateList(m_pList, name, ANALYZE_SITE)) {
        return false;
    }
    return ParseAndRead(name, ANALYZE_SITE, [this](const Json::Value& root) {
        // The scalars start at kExplain[1] because kExplain[0] is the count member that the
        // ReadList below takes from this same root.
        m_strName = ReadUtf8(root, f::kExplain[1]);
        // These counts and intervals are text members read as numbers, not JSON numbers.
        m_nKsms = ReadTextInt(root, f::kExplain[2]);
        m_nDckssj = ReadTextInt(root, f::kExplain[3]);
        m_nKsjg = ReadTextInt(root, f::kExplain[4]);
        m_strExamBeginTime = ReadAnsi(root, f::kExplain[5]);
        m_strExamEndTime = ReadAnsi(root, f::kExplain[6]);
        m_nAutoSaveInterval = ReadTextInt(root, f::kExplain[7]);
        m_nCztAutoSaveInterval = ReadTextInt(root, f::kExplain[8]);
        m_nTqjjsj = ReadTextInt(root, f::kExplain[9]);
        m_nJkSetting = ReadTextInt(root, f::kExplain[10]);
        // The list shares root with the scalars: when the text of kExplain[0] is "2", members "0"
        // and "1" of root become two records.
        ReadList(root, f::kExplain, *m_pList, [](const Json::Value& item, KsccItemRecord& r) {
            r.ksccid = ReadTextInt(item, f::kExplainItem[0]);
            // ReadAnsiTime keeps the text in ksccstarttime and fills tmStart from it in one call.
            r.ksccstarttime = ReadAnsiTime(item, f::kExplainItem[1], r.tmStart);
            r.ksccendtime = ReadAnsiTime(item, f::kExplainItem[2], r.tmEnd);
        });
    });
}

bool CAnalyzeTestCase::AnalyzeData()
{
    const char* name = "CAnalyzeTestCase";
    if (!CreateList(m_pList, name, ANALYZE_SITE)) {
        return false;
    }
    return ParseAndRead(name, ANALYZE_SITE, [this](const Json::Value& root) {
        ReadList(root, f::kTestCase, *m_pList, [](const Json::Value& item, TestCaseRecord& r) {
            r.zkzh = ReadAnsi(item, f::kTestCase[1]);
            r.name = ReadUtf8(item, f::kTestCase[2]);
            r.kksj = ReadAnsi(item, f::kTestCase[3]);
            r.jjsj = ReadAnsi(item, f::kTestCase[4]);
        });
    });
}

bool CAnalyzeKDQKKS::AnalyzeData()
{
    const char* name = "CAnalyzeKDQKKS";
    if (!CreateList(m_pList, name, ANALYZE_SITE)) {
        return false;
    }
    return ParseAndRead(name, ANALYZE_SITE, [this](const Json::Value& root) {
        ReadList(root, f::kQk, *m_pList, [](const Json::Value& item, QkRecord& r) {
            // kscc here is an integer read from text with no empty default, unlike the text kscc
            // of the other records.
            r.kscc = ReadTextInt(item, f::kQk[1]);
            r.zkzh = ReadAnsi(item, f::kQk[2]);
            r.name = ReadUtf8(item, f::kQk[3]);
            r.sex = ReadAnsi(item, f::kQk[4]);
        });
    });
}

bool CAnalyzeKDWJKS::AnalyzeData()
{
    const char* name = "CAnalyzeKDWJKS";
    if (!CreateList(m_pList, name, ANALYZE_SITE)) {
        return false;
    }
    return ParseAndRead(name, ANALYZE_SITE, [this](const Json::Value& root) {
        ReadList(root, f::kWj, *m_pList, [](const Json::Value& item, WjRecord& r) {
            r.zkzh = ReadAnsi(item, f::kWj[1]);
            r.name = ReadUtf8(item, f::kWj[2]);
            r.wjlx = ReadUtf8(item, f::kWj[3]);
            r.wjxq = ReadUtf8(item, f::kWj[4]);
            r.bz = ReadUtf8(item, f::kWj[5]);
            r.wjsj = ReadAnsi(item, f::kWj[6]);
        });
    });
}

bool CAnalyzeUpFTPState::AnalyzeData()
{
    return ParseAndRead("CAnalyzeUpFTPState", ANALYZE_SITE, [this](const Json::Value& root) {
        // Each flag is false when its member is absent, and a non-zero number counts as true.
        m_bUploading = ReadBool(root, f::kUpFtpState[0]);
        m_bExistData = ReadBool(root, f::kUpFtpState[1]);
        m_bPreFinished = ReadBool(root, f::kUpFtpState[2]);
    });
}

bool CAnalyzeDownFTPState::AnalyzeData()
{
    return ParseAndRead("CAnalyzeDownFTPState", ANALYZE_SITE, [this](const Json::Value& root) {
        m_bDowning = ReadBool(root, f::kDownFtpState[0]);
        m_bExistData = ReadBool(root, f::kDownFtpState[1]);
        m_bPreFinished = ReadBool(root, f::kDownFtpState[2]);
    });
}

bool CAnalyzeKDEXAMTIME::AnalyzeData()
{
    return ParseAndRead("CAnalyzeKDEXAMTIME", ANALYZE_SITE, [this](const Json::Value& root) {
        // Both the text and its parsed form are kept.
        m_strBeginTime = ReadAnsiTime(root, f::kExamTime[0], m_tmBegin);
        m_strEndTime = ReadAnsiTime(root, f::kExamTime[1], m_tmEnd);
    });
}

bool CAnalyzeKSLASTHEARTTIME::AnalyzeData()
{
    return ParseAndRead("CAnalyzeKSLASTHEARTTIME", ANALYZE_SITE, [this](const Json::Value& root) {
        // Only m_tmTime is kept; the returned text is dropped.
        ReadAnsiTime(root, f::kLastHeartTime[0], m_tmTime);
    });
}

bool CAnalyzeTestState::AnalyzeData()
{
    // A real value is truncated toward zero, and an absent member gives 0.
    return ParseAndRead("CAnalyzeTestState", ANALYZE_SITE,
                        [this](const Json::Value& root) { m_nFlag = ReadInt(root, f::kTestFlags[0]); });
}
