/*
 * Implements the question-bank proxy: every public operation packs its arguments into a SoapValue
 * array in the order of that operation's parameter-name table and hands both to Invoke. Invoke
 * clears the previous call's request, fault and client error, builds the request document, and
 * calls Send, which posts it and follows 301/302/303 redirects under a single deadline. The final
 * HTTP status then decides the outcome: a readable 500 fills m_fault, and a 200 with a body is
 * parsed, converted from UTF-8 and returned as a new BSTR. Any other outcome ends in a failure
 * code. The request text, status, client error and fault stay in the object after the call for the
 * header's getters.
 */
#include "CTKT.h"

#include "ServiceConfig.h"
#include "Utf.h"

#include <chrono>
#include <iterator>
#include <new>

using tallyro::HttpResponse;
using tallyro::ServiceAddress;
using tallyro::SoapOperation;
using tallyro::SoapValue;

namespace CTK {

namespace {
// N is deduced from the array, so an operation's parameter count cannot drift from its name table;
// the values passed with it must hold N entries in the same order.
template <std::size_t N> constexpr SoapOperation Op(const char* name, const char* const (&params)[N])
{
    return SoapOperation{name, params, N};
}

// Shorthand for a text argument that keeps the long value lists below readable.
SoapValue T(const char16_t* text)
{
    return SoapValue::Text(text);
}

// Request child elements of every operation, in the service's order.
const char* const kJsonstr[] = {"jsonstr"};
const char* const kZjid[] = {"zjid"};
const char* const kDelTk[] = {"type", "questionnum"};
const char* const kTestnum[] = {"testnum"};
const char* const kKmdm[] = {"kmdm"};
// Thirteen names; InsAndUpdTkoperation supplies thirteen text values in this order.
const char* const kOperationQuestion[] = {
    "type",        "questionNum",    "kmdm",      "question",       "file_Question", "questionFileName",
    "file_Answer", "answerFileName", "hardLevel", "cognitiveLevel", "keyPoints",     "createPerson",
    "fileType"};
const char* const kJson[] = {"json"};
const char* const kLogin[] = {"loginname", "pwd", "usertype"};
const char* const kDmtype[] = {"dmtype"};
const char* const kSingleChoice[] = {"type",           "questionNum", "kmdm",        "question", "optionA",
                                     "optionB",        "optionC",     "optionD",     "answer",   "hardLevel",
                                     "cognitiveLevel", "keyPoints",   "createPerson"};
const char* const kKddm[] = {"kddm"};
const char* const kJudgment[] = {"type",      "questionNum",    "kmdm",      "question",    "answer",
                                 "hardLevel", "cognitiveLevel", "keyPoints", "createPerson"};
// The fifteenth name, answerNum, matches the one integer value in InsAndUpdTkfillin.
const char* const kFillIn[] = {"type",      "questionNum",    "kmdm",      "question",     "answer1",
                               "answer2",   "answer3",        "answer4",   "answer5",      "answer6",
                               "hardLevel", "cognitiveLevel", "keyPoints", "createPerson", "answerNum"};
// pageindex and pagesize are sent as integers, the other four names as text.
const char* const kZjInfo[] = {"pageindex", "pagesize", "zjname", "zjtype", "zjtime", "createuser"};
const char* const kAddKdAnserPkInfo[] = {"kddm", "filename"};

const SoapOperation kGetTksByType = Op("GetTksByType", kJsonstr);
const SoapOperation kGetTestInfo = Op("GetTestInfo", kZjid);
// No parameters: a null table with count zero, matched by the null values pointer that
// GetTkNumInfo passes.
const SoapOperation kGetTkNumInfo{"GetTkNumInfo", nullptr, 0};
const SoapOperation kBatchDelTk = Op("BatchDelTk", kJsonstr);
const SoapOperation kDelTkOp = Op("DelTk", kDelTk);
const SoapOperation kGetExTestDetailInfo = Op("GetExTestDetailInfo", kTestnum);
const SoapOperation kGetKeypointList = Op("GetKeypointList", kKmdm);
const SoapOperation kInsAndUpdTkoperation = Op("InsAndUpdTkoperation", kOperationQuestion);
const SoapOperation kCombinePaper = Op("CombinePaper", kJson);
const SoapOperation kGetCbProgress = Op("GetCbProgress", kZjid);
const SoapOperation kLoginOp = Op("Login", kLogin);
const SoapOperation kGetTKDMByType = Op("GetTKDMByType", kDmtype);
const SoapOperation kInsAndUpdTksinglechoice = Op("InsAndUpdTksinglechoice", kSingleChoice);
const SoapOperation kManualCbinePaper = Op("ManualCbinePaper", kJson);
const SoapOperation kDelTestInfoByTestNum = Op("DelTestInfoByTestNum", kTestnum);
const SoapOperation kUptKdDownLoadFlags = Op("UptKdDownLoadFlags", kKddm);
const SoapOperation kInsAndUpdTkjudgment = Op("InsAndUpdTkjudgment", kJudgment);
const SoapOperation kGetChapterList = Op("GetChapterList", kKmdm);
const SoapOperation kDelZjInfoByZjid = Op("DelZjInfoByZjid", kZjid);
const SoapOperation kInsAndUpdTkfillin = Op("InsAndUpdTkfillin", kFillIn);
const SoapOperation kGetZjInfo = Op("GetZjInfo", kZjInfo);
const SoapOperation kAddKdAnserPkInfoOp = Op("AddKdAnserPkInfo", kAddKdAnserPkInfo);

// Only these three are followed; any other 3xx, such as 307, ends Send as a finished exchange and
// is then refused by CompletesExchange with kExchangeError.
bool IsRedirect(int status)
{
    return status == 301 || status == 302 || status == 303;
}

// Statuses that leave the connection open; Invoke still accepts only 200 with a body, so 204 or
// 304, for example, end in kStatusError.
bool CompletesExchange(int status)
{
    return (status >= 200 && status <= 206) || status == 304 || status == 305;
}

// The address a Location header names: an absolute http address or a path on the same host.
bool FollowLocation(const ServiceAddress& current, const std::string& location, ServiceAddress& next)
{
    if (location.empty())
        return false;
    // A same-host path keeps host, port and Host header from the current address and drops any
    // fragment: "/svc.asmx#top" becomes target "/svc.asmx".
    if (location[0] == '/') {
        if (location.size() > 1 && location[1] == '/')
            return false; // scheme-relative addresses are not followed
        next = current;
        next.target = location.substr(0, location.find('#'));
        return true;
    }
    // Anything else must parse as a complete address; a failure here makes Send close the
    // connection and fail.
    return tallyro::SplitUrl(location, next);
}
} // namespace

// Status -1 means no response has been seen; the address comes from the built-in default URL, and
// m_bHasAddress stays false if that URL does not split.
CCTKT::CCTKT() : m_bHasAddress(false), m_nStatus(-1), m_nClientError(0)
{
    m_bHasAddress = tallyro::SplitUrl(tallyro::kDefaultServiceUrl, m_address);
}

bool CCTKT::SetUrl(const std::string& escapedUrl)
{
    // Kept only to compare endpoints; on failure m_address is left default-constructed rather than
    // restored.
    const ServiceAddress previous = m_address;
    m_bHasAddress = false;
    m_address = ServiceAddress();
    if (tallyro::SplitUrl(escapedUrl, m_address))
        m_bHasAddress = true;
    // The kept-alive connection is reused only when host and port are unchanged; a new path alone
    // does not close it.
    if (!m_bHasAddress || m_address.connectHost != previous.connectHost || m_address.port != previous.port)
        m_connection.Close();
    return m_bHasAddress;
}

// Clears request and fault so the getters do not show the previous call; m_nStatus keeps whatever
// the last call left.
HRESULT CCTKT::RefuseArguments()
{
    m_strRequest.clear();
    m_fault = tallyro::SoapFault();
    return Fail(brimwell::kPrepareError, brimwell::kPointer);
}

// Records the client error and passes the HRESULT through, so each failure path is a single return
// statement.
HRESULT CCTKT::Fail(int clientError, HRESULT status)
{
    m_nClientError = clientError;
    return status;
}

bool CCTKT::Send(const SoapOperation& op, HttpResponse& response)
{
    // One deadline for the whole call: connects, writes, reads, interim responses and redirects.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(m_connection.Timeout());
    ServiceAddress target = m_address;
    // hop counts redirects already followed: if kMaxRedirects were 3, a fourth redirect would
    // fail, so at most four exchanges would be made.
    for (int hop = 0;; ++hop) {
        // The head is rebuilt on each hop from that hop's path and Host header, while the body and
        // operation name stay the same.
        const std::string head =
            tallyro::BuildRequestHead(target.target, target.hostHeader, op.name, m_strRequest.size());
        // Reset first so that an exception from Exchange leaves -1 rather than the previous hop's
        // status.
        m_nStatus = -1;
        const bool exchanged = m_connection.Exchange(target, head, m_strRequest, deadline, response);
        m_nStatus = response.status;
        if (!exchanged)
            return false;
        if (!IsRedirect(m_nStatus))
            return true;
        ServiceAddress next;
        if (hop >= tallyro::kMaxRedirects || !FollowLocation(target, response.location, next)) {
            // Closed so the next call does not reuse the connection left after a refused redirect.
            m_connection.Close();
            return false;
        }
        target = next;
    }
}

HRESULT CCTKT::Invoke(const SoapOperation& op, const SoapValue* values, BSTR* result)
{
    // The reader is created on first use; if that fails, the previous call's request and fault are
    // still in place.
    if (!m_reader.IsCreated() && !m_reader.Create())
        return Fail(brimwell::kReaderError, brimwell::kOutOfMemory);
    m_strRequest.clear();
    m_fault = tallyro::SoapFault();
    m_nClientError = brimwell::kNoError;
    // Checked after the reset, so a null result pointer leaves an empty request and kPrepareError.
    if (result == nullptr)
        return Fail(brimwell::kPrepareError, brimwell::kPointer);
    try {
        // Built before the address check, so GetRequest shows the document even when nothing is
        // sent.
        m_strRequest = tallyro::BuildRequestDocument(op, values);
    } catch (const std::bad_alloc&) {
        return Fail(brimwell::kWriteError, brimwell::kOutOfMemory);
    }
    if (!m_bHasAddress) {
        // -1 marks that no exchange was attempted.
        m_nStatus = -1;
        return Fail(brimwell::kExchangeError, brimwell::kFail);
    }

    HttpResponse response;
    try {
        if (!Send(op, response))
            return Fail(brimwell::kExchangeError, brimwell::kFail);
    } catch (const std::exception&) {
        // Any standard exception from the exchange closes the connection before kExchangeError is
        // reported, so a half-used connection is not kept.
        m_connection.Close();
        return Fail(brimwell::kExchangeError, brimwell::kFail);
    }

    if (!CompletesExchange(m_nStatus)) {
        // A non-completing status closes the connection; only a 500 body is read, as a SOAP fault.
        m_connection.Close();
        if (m_nStatus != 500)
            return Fail(brimwell::kExchangeError, brimwell::kFail);
        bool read = false;
        try {
            read = m_reader.ReadFault(response.body, m_fault);
        } catch (const std::bad_alloc&) {
            read = false;
        }
        // m_fault holds the parsed fault only when read is true; a fault that cannot be read, or
        // that runs out of memory, gives kFaultUnreadable.
        return Fail(read ? brimwell::kFaultRead : brimwell::kFaultUnreadable, brimwell::kFail);
    }
    // A 202 carries no result to hand over, so the call cannot succeed.
    if (m_nStatus == 202 || (m_nStatus == 200 && response.body.empty()))
        return Fail(brimwell::kNoBody, brimwell::kFail);
    // The remaining completing statuses, 201, 203 to 206, 304 and 305, carry no result this proxy
    // accepts.
    if (m_nStatus != 200)
        return Fail(brimwell::kStatusError, brimwell::kFail);

    tallyro::SoapResult parsed;
    std::u16string text;
    try {
        // The result element is looked up by operation name, and its UTF-8 text becomes UTF-16 for
        // the BSTR; a failure in either step is a parse error.
        if (!m_reader.ReadResult(response.body, op.name, parsed) || !tallyro::Utf8ToUtf16(parsed.text, text))
            return Fail(brimwell::kResponseParseError, brimwell::kFail);
    } catch (const std::bad_alloc&) {
        return Fail(brimwell::kResponseParseError, brimwell::kOutOfMemory);
    }
    // A nil result succeeds with *result null, so callers must accept null on kOk.
    if (parsed.nil) {
        *result = nullptr;
        return brimwell::kOk;
    }
    // The caller owns the copy and frees it with SysFreeString; SysAllocStringLen refuses more
    // than 2147483644 units, which is reported as out of memory.
    BSTR copy = SysAllocStringLen(text.data(), static_cast<unsigned int>(text.size()));
    if (copy == nullptr)
        return Fail(brimwell::kResponseParseError, brimwell::kOutOfMemory);
    *result = copy;
    return brimwell::kOk;
}

// Each wrapper below lists its values in the order of its operation's name table, because Invoke
// pairs values and names by position.
HRESULT CCTKT::GetTksByType(const char16_t* jsonstr, BSTR* result)
{
    const SoapValue v[] = {T(jsonstr)};
    return Invoke(kGetTksByType, v, result);
}

HRESULT CCTKT::GetTestInfo(const char16_t* zjid, BSTR* result)
{
    const SoapValue v[] = {T(zjid)};
    return Invoke(kGetTestInfo, v, result);
}

HRESULT CCTKT::GetTkNumInfo(BSTR* result)
{
    return Invoke(kGetTkNumInfo, nullptr, result);
}

HRESULT CCTKT::BatchDelTk(const char16_t* jsonstr, BSTR* result)
{
    const SoapValue v[] = {T(jsonstr)};
    return Invoke(kBatchDelTk, v, result);
}

// Two values, matching type and questionnum in kDelTk.
HRESULT CCTKT::DelTk(const char16_t* type, const char16_t* questionnum, BSTR* result)
{
    const SoapValue v[] = {T(type), T(questionnum)};
    return Invoke(kDelTkOp, v, result);
}

HRESULT CCTKT::GetExTestDetailInfo(const char16_t* testnum, BSTR* result)
{
    const SoapValue v[] = {T(testnum)};
    return Invoke(kGetExTestDetailInfo, v, result);
}

HRESULT CCTKT::GetKeypointList(const char16_t* kmdm, BSTR* result)
{
    const SoapValue v[] = {T(kmdm)};
    return Invoke(kGetKeypointList, v, result);
}

HRESULT CCTKT::InsAndUpdTkoperation(const char16_t* type, const char16_t* questionNum, const char16_t* kmdm,
                                    const char16_t* question, const char16_t* file_Question,
                                    const char16_t* questionFileName, const char16_t* file_Answer,
                                    const char16_t* answerFileName, const char16_t* hardLevel,
                                    const char16_t* cognitiveLevel, const char16_t* keyPoints,
                                    const char16_t* createPerson, const char16_t* fileType, BSTR* result)
{
    const SoapValue v[] = {T(type),          T(questionNum),      T(kmdm),        T(question),
                           T(file_Question), T(questionFileName), T(file_Answer), T(answerFileName),
                           T(hardLevel),     T(cognitiveLevel),   T(keyPoints),   T(createPerson),
                           T(fileType)};
    return Invoke(kInsAndUpdTkoperation, v, result);
}

HRESULT CCTKT::CombinePaper(const char16_t* json, BSTR* result)
{
    const SoapValue v[] = {T(json)};
    return Invoke(kCombinePaper, v, result);
}

HRESULT CCTKT::GetCbProgress(const char16_t* zjid, BSTR* result)
{
    const SoapValue v[] = {T(zjid)};
    return Invoke(kGetCbProgress, v, result);
}

// The three text values go out as loginname, pwd and usertype.
HRESULT CCTKT::Login(const char16_t* loginname, const char16_t* pwd, const char16_t* usertype, BSTR* result)
{
    const SoapValue v[] = {T(loginname), T(pwd), T(usertype)};
    return Invoke(kLoginOp, v, result);
}

HRESULT CCTKT::GetTKDMByType(const char16_t* dmtype, BSTR* result)
{
    const SoapValue v[] = {T(dmtype)};
    return Invoke(kGetTKDMByType, v, result);
}

HRESULT CCTKT::InsAndUpdTksinglechoice(const char16_t* type, const char16_t* questionNum,
                                       const char16_t* kmdm, const char16_t* question,
                                       const char16_t* optionA, const char16_t* optionB,
                                       const char16_t* optionC, const char16_t* optionD,
                                       const char16_t* answer, const char16_t* hardLevel,
                                       const char16_t* cognitiveLevel, const char16_t* keyPoints,
                                       const char16_t* createPerson, BSTR* result)
{
    const SoapValue v[] = {T(type),           T(questionNum), T(kmdm),        T(question), T(optionA),
                           T(optionB),        T(optionC),     T(optionD),     T(answer),   T(hardLevel),
                           T(cognitiveLevel), T(keyPoints),   T(createPerson)};
    return Invoke(kInsAndUpdTksinglechoice, v, result);
}

HRESULT CCTKT::ManualCbinePaper(const char16_t* json, BSTR* result)
{
    const SoapValue v[] = {T(json)};
    return Invoke(kManualCbinePaper, v, result);
}

HRESULT CCTKT::DelTestInfoByTestNum(const char16_t* testnum, BSTR* result)
{
    const SoapValue v[] = {T(testnum)};
    return Invoke(kDelTestInfoByTestNum, v, result);
}

HRESULT CCTKT::UptKdDownLoadFlags(const char16_t* kddm, BSTR* result)
{
    const SoapValue v[] = {T(kddm)};
    return Invoke(kUptKdDownLoadFlags, v, result);
}

HRESULT CCTKT::InsAndUpdTkjudgment(const char16_t* type, const char16_t* questionNum, const char16_t* kmdm,
                                   const char16_t* question, const char16_t* answer,
                                   const char16_t* hardLevel, const char16_t* cognitiveLevel,
                                   const char16_t* keyPoints, const char16_t* createPerson, BSTR* result)
{
    const SoapValue v[] = {T(type),      T(questionNum),    T(kmdm),      T(question),    T(answer),
                           T(hardLevel), T(cognitiveLevel), T(keyPoints), T(createPerson)};
    return Invoke(kInsAndUpdTkjudgment, v, result);
}

HRESULT CCTKT::GetChapterList(const char16_t* kmdm, BSTR* result)
{
    const SoapValue v[] = {T(kmdm)};
    return Invoke(kGetChapterList, v, result);
}

HRESULT CCTKT::DelZjInfoByZjid(const char16_t* zjid, BSTR* result)
{
    const SoapValue v[] = {T(zjid)};
    return Invoke(kDelZjInfoByZjid, v, result);
}

HRESULT CCTKT::InsAndUpdTkfillin(const char16_t* type, const char16_t* questionNum, const char16_t* kmdm,
                                 const char16_t* question, const char16_t* answer1, const char16_t* answer2,
                                 const char16_t* answer3, const char16_t* answer4, const char16_t* answer5,
                                 const char16_t* answer6, const char16_t* hardLevel,
                                 const char16_t* cognitiveLevel, const char16_t* keyPoints,
                                 const char16_t* createPerson, std::int32_t answerNum, BSTR* result)
{
    // answerNum goes last as an integer, matching the last name in kFillIn.
    const SoapValue v[] = {
        T(type),      T(questionNum),    T(kmdm),      T(question),     T(answer1),
        T(answer2),   T(answer3),        T(answer4),   T(answer5),      T(answer6),
        T(hardLevel), T(cognitiveLevel), T(keyPoints), T(createPerson), SoapValue::Int(answerNum)};
    return Invoke(kInsAndUpdTkfillin, v, result);
}

HRESULT CCTKT::GetZjInfo(std::int32_t pageindex, std::int32_t pagesize, const char16_t* zjname,
                         const char16_t* zjtype, const char16_t* zjtime, const char16_t* createuser,
                         BSTR* result)
{
    // The two integers come first, matching pageindex and pagesize at the head of kZjInfo.
    const SoapValue v[] = {
        SoapValue::Int(pageindex), SoapValue::Int(pagesize), T(zjname), T(zjtype), T(zjtime), T(createuser)};
    return Invoke(kGetZjInfo, v, result);
}

// kddm then filename, as in kAddKdAnserPkInfo.
HRESULT CCTKT::AddKdAnserPkInfo(const char16_t* kddm, const char16_t* filename, BSTR* result)
{
    const SoapValue v[] = {T(kddm), T(filename)};
    return Invoke(kAddKdAnserPkInfoOp, v, result);
}

} // namespace CTK
