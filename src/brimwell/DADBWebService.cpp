/*
 * Adapts the question-bank proxy to callers that pass std::u16string arguments and
 * BankQuestionRecord structures: each method forwards to the matching CCTKT operation in m_proxy
 * and returns its HRESULT unchanged. Record-based inserts map the record's generic item fields
 * onto the operation's own parameters, and they refuse a null record through the proxy so that the
 * client error is still set. Status and client error come straight from the proxy, while m_bUrlSet
 * tracks only whether the last SetServiceUrl succeeded.
 */
#include "DADBWebService.h"

#include "ServiceConfig.h"

#include <cstdio>

// False after an empty or unusable URL, even though the proxy may still hold an earlier or default
// address.
bool CDADBWebService::IsUrlSet()
{
    return m_bUrlSet;
}

int CDADBWebService::GetHttpStatus()
{
    return m_proxy.GetStatusCode();
}

int CDADBWebService::GetClientError()
{
    return m_proxy.GetClientError();
}

// A null record ends the call as missing arguments, with kPrepareError and no request built.
HRESULT CDADBWebService::NoRecord()
{
    return m_proxy.RefuseArguments();
}

// The string is a by-value parameter, so c_str() stays valid for the whole synchronous call.
HRESULT CDADBWebService::GetChapterList(BSTR* out, std::u16string kmdm)
{
    return m_proxy.GetChapterList(kmdm.c_str(), out);
}

HRESULT CDADBWebService::GetKeypointList(BSTR* out, std::u16string kmdm)
{
    return m_proxy.GetKeypointList(kmdm.c_str(), out);
}

HRESULT CDADBWebService::GetTKDMByType(BSTR* out, std::u16string dmtype)
{
    return m_proxy.GetTKDMByType(dmtype.c_str(), out);
}

// item1 to item4 become options A to D, and item5 becomes the answer.
HRESULT CDADBWebService::InsAndUpdTksinglechoice(BSTR* out, std::u16string type,
                                                 const BankQuestionRecord* record)
{
    if (record == nullptr)
        return NoRecord();
    const BankQuestionRecord& r = *record;
    return m_proxy.InsAndUpdTksinglechoice(
        type.c_str(), r.questionNum.c_str(), r.kmdm.c_str(), r.question.c_str(), r.item1.c_str(),
        r.item2.c_str(), r.item3.c_str(), r.item4.c_str(), r.item5.c_str(), r.hardLevel.c_str(),
        r.cognitiveLevel.c_str(), r.keyPoints.c_str(), r.createPerson.c_str(), out);
}

// A judgment question uses item1 as its answer; the other items are not sent.
HRESULT CDADBWebService::InsAndUpdTkjudgment(BSTR* out, std::u16string type, const BankQuestionRecord* record)
{
    if (record == nullptr)
        return NoRecord();
    const BankQuestionRecord& r = *record;
    return m_proxy.InsAndUpdTkjudgment(
        type.c_str(), r.questionNum.c_str(), r.kmdm.c_str(), r.question.c_str(), r.item1.c_str(),
        r.hardLevel.c_str(), r.cognitiveLevel.c_str(), r.keyPoints.c_str(), r.createPerson.c_str(), out);
}

// item1 to item6 are the six answers, and answerNum is sent as an integer.
HRESULT CDADBWebService::InsAndUpdTkfillin(BSTR* out, std::u16string type, const BankQuestionRecord* record)
{
    if (record == nullptr)
        return NoRecord();
    const BankQuestionRecord& r = *record;
    return m_proxy.InsAndUpdTkfillin(type.c_str(), r.questionNum.c_str(), r.kmdm.c_str(), r.question.c_str(),
                                     r.item1.c_str(), r.item2.c_str(), r.item3.c_str(), r.item4.c_str(),
                                     r.item5.c_str(), r.item6.c_str(), r.hardLevel.c_str(),
                                     r.cognitiveLevel.c_str(), r.keyPoints.c_str(), r.createPerson.c_str(),
                                     r.answerNum, out);
}

// item1 and item3 go out as file_Question and questionFileName, item2 and item4 as file_Answer and
// answerFileName, and item5 as fileType.
HRESULT CDADBWebService::InsAndUpdTkoperation(BSTR* out, std::u16string type,
                                              const BankQuestionRecord* record)
{
    if (record == nullptr)
        return NoRecord();
    const BankQuestionRecord& r = *record;
    return m_proxy.InsAndUpdTkoperation(type.c_str(), r.questionNum.c_str(), r.kmdm.c_str(),
                                        r.question.c_str(), r.item1.c_str(), r.item3.c_str(), r.item2.c_str(),
                                        r.item4.c_str(), r.hardLevel.c_str(), r.cognitiveLevel.c_str(),
                                        r.keyPoints.c_str(), r.createPerson.c_str(), r.item5.c_str(), out);
}

HRESULT CDADBWebService::GetTksByType(BSTR* out, std::u16string jsonstr)
{
    return m_proxy.GetTksByType(jsonstr.c_str(), out);
}

// Sends the same GetTksByType operation as GetTksByType.
HRESULT CDADBWebService::GetTksByTypeAlt(BSTR* out, std::u16string jsonstr)
{
    return m_proxy.GetTksByType(jsonstr.c_str(), out);
}

HRESULT CDADBWebService::DelTk(BSTR* out, std::u16string type, std::u16string questionnum)
{
    return m_proxy.DelTk(type.c_str(), questionnum.c_str(), out);
}

HRESULT CDADBWebService::BatchDelTk(BSTR* out, std::u16string jsonstr)
{
    return m_proxy.BatchDelTk(jsonstr.c_str(), out);
}

HRESULT CDADBWebService::Login(BSTR* out, const std::u16string& loginname, const std::u16string& pwd,
                               int usertype)
{
    // usertype becomes decimal text, so 3 becomes u"3"; 16 chars hold any 32-bit int, since
    // "-2147483648" takes 12 with its terminator.
    char digits[16];
    std::snprintf(digits, sizeof digits, "%d", usertype);
    // Digits and sign are ASCII, so widening each char gives the same UTF-16 text.
    const std::u16string usertypeText(digits, digits + std::char_traits<char>::length(digits));
    return m_proxy.Login(loginname.c_str(), pwd.c_str(), usertypeText.c_str(), out);
}

HRESULT CDADBWebService::GetTkNumInfo(BSTR* out)
{
    return m_proxy.GetTkNumInfo(out);
}

// An empty or unescapable URL only clears the flag and leaves the proxy's address as it was; a URL
// the proxy cannot split leaves the proxy with no address.
void CDADBWebService::SetServiceUrl(const std::u16string& url)
{
    if (url.empty()) {
        m_bUrlSet = false;
        return;
    }
    std::string escaped;
    if (!tallyro::EscapeUrl(url, escaped)) {
        m_bUrlSet = false;
        return;
    }
    if (!m_proxy.SetUrl(escaped)) {
        m_bUrlSet = false;
        return;
    }
    m_bUrlSet = true;
    // The timeout is changed only when the URL was accepted.
    m_proxy.SetTimeout(tallyro::kUrlSetTimeoutMs);
}

HRESULT CDADBWebService::CombinePaper(BSTR* out, std::u16string json)
{
    return m_proxy.CombinePaper(json.c_str(), out);
}

HRESULT CDADBWebService::ManualCbinePaper(BSTR* out, std::u16string json)
{
    return m_proxy.ManualCbinePaper(json.c_str(), out);
}

HRESULT CDADBWebService::ReservedCall(BSTR*, std::u16string, std::u16string)
{
    return brimwell::kOk;
}

// Parameters arrive as zjtime, zjtype, zjname but are passed by name in the proxy's order, with
// zjname first.
HRESULT CDADBWebService::GetZjInfo(BSTR* out, int pageindex, int pagesize, std::u16string zjtime,
                                   std::u16string zjtype, std::u16string zjname, std::u16string createuser)
{
    return m_proxy.GetZjInfo(pageindex, pagesize, zjname.c_str(), zjtype.c_str(), zjtime.c_str(),
                             createuser.c_str(), out);
}

HRESULT CDADBWebService::GetTestInfo(BSTR* out, std::u16string zjid)
{
    return m_proxy.GetTestInfo(zjid.c_str(), out);
}

HRESULT CDADBWebService::GetExTestDetailInfo(BSTR* out, std::u16string testnum)
{
    return m_proxy.GetExTestDetailInfo(testnum.c_str(), out);
}

HRESULT CDADBWebService::DelZjInfoByZjid(BSTR* out, std::u16string zjid)
{
    return m_proxy.DelZjInfoByZjid(zjid.c_str(), out);
}

HRESULT CDADBWebService::DelTestInfoByTestNum(BSTR* out, std::u16string testnum)
{
    return m_proxy.DelTestInfoByTestNum(testnum.c_str(), out);
}

HRESULT CDADBWebService::GetCbProgress(BSTR* out, std::u16string zjid)
{
    return m_proxy.GetCbProgress(zjid.c_str(), out);
}

HRESULT CDADBWebService::AddKdAnserPkInfo(BSTR* out, std::u16string kddm, std::u16string filename)
{
    return m_proxy.AddKdAnserPkInfo(kddm.c_str(), filename.c_str(), out);
}

HRESULT CDADBWebService::UptKdDownLoadFlags(BSTR* out, std::u16string kddm)
{
    return m_proxy.UptKdDownLoadFlags(kddm.c_str(), out);
}
