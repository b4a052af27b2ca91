// The question-bank service proxy: one SOAP 1.1 call per operation over a kept-alive connection.
#pragma once

#include "Brimwell.h"
#include "HttpConnection.h"
#include "ServiceUrl.h"
#include "SoapRequest.h"
#include "SoapResponse.h"

#include <string>

namespace CTK {

// One instance holds one service address, one kept-alive connection and the outcome of its most
// recent call; calls share that state, so the getters describe the last call only.
class CCTKT
{
public:
    // Starts on the built-in default service URL with status -1 and client error 0.
    CCTKT();

    // Replaces the service address by an escaped one; false (and no usable address) when it
    // cannot be split. An open connection to another address is closed.
    bool SetUrl(const std::string& escapedUrl);
    // False after a SetUrl that failed, and also when the default URL did not split.
    bool HasAddress() const { return m_bHasAddress; }
    const tallyro::ServiceAddress& GetAddress() const { return m_address; }

    // Read once at the start of each call to set its deadline; the whole call, redirects included,
    // must finish within it.
    void SetTimeout(int milliseconds) { m_connection.SetTimeout(milliseconds); }
    int GetTimeout() const { return m_connection.Timeout(); }
    // -1 until a response arrives, and also when no address is set or an exchange throws;
    // otherwise the last HTTP status, including that of a refused redirect.
    int GetStatusCode() const { return m_nStatus; }
    // kNoError after a successful call; set by every failing return through Fail.
    int GetClientError() const { return m_nClientError; }
    // Holds a fault only after a 500 whose body was read; cleared at the start of every call that
    // gets past reader creation.
    const tallyro::SoapFault& GetFault() const { return m_fault; }
    // The SOAP document of the last call, kept when the call fails; empty after RefuseArguments or
    // a null result pointer.
    const std::string& GetRequest() const { return m_strRequest; }

    // Ends a call whose arguments are missing before any request is made (client error 2).
    HRESULT RefuseArguments();

    // Every operation returns kOk with *result set either to a new BSTR the caller frees or to
    // null for a nil result; on failure *result is not written.
    HRESULT GetTksByType(const char16_t* jsonstr, BSTR* result);
    HRESULT GetTestInfo(const char16_t* zjid, BSTR* result);
    HRESULT GetTkNumInfo(BSTR* result);
    HRESULT BatchDelTk(const char16_t* jsonstr, BSTR* result);
    HRESULT DelTk(const char16_t* type, const char16_t* questionnum, BSTR* result);
    HRESULT GetExTestDetailInfo(const char16_t* testnum, BSTR* result);
    HRESULT GetKeypointList(const char16_t* kmdm, BSTR* result);
    HRESULT InsAndUpdTkoperation(const char16_t* type, const char16_t* questionNum, const char16_t* kmdm,
                                 const char16_t* question, const char16_t* file_Question,
                                 const char16_t* questionFileName, const char16_t* file_Answer,
                                 const char16_t* answerFileName, const char16_t* hardLevel,
                                 const char16_t* cognitiveLevel, const char16_t* keyPoints,
                                 const char16_t* createPerson, const char16_t* fileType, BSTR* result);
    HRESULT CombinePaper(const char16_t* json, BSTR* result);
    HRESULT GetCbProgress(const char16_t* zjid, BSTR* result);
    HRESULT Login(const char16_t* loginname, const char16_t* pwd, const char16_t* usertype, BSTR* result);
    HRESULT GetTKDMByType(const char16_t* dmtype, BSTR* result);
    HRESULT InsAndUpdTksinglechoice(const char16_t* type, const char16_t* questionNum, const char16_t* kmdm,
                                    const char16_t* question, const char16_t* optionA,
                                    const char16_t* optionB, const char16_t* optionC, const char16_t* optionD,
                                    const char16_t* answer, const char16_t* hardLevel,
                                    const char16_t* cognitiveLevel, const char16_t* keyPoints,
                                    const char16_t* createPerson, BSTR* result);
    HRESULT ManualCbinePaper(const char16_t* json, BSTR* result);
    HRESULT DelTestInfoByTestNum(const char16_t* testnum, BSTR* result);
    HRESULT UptKdDownLoadFlags(const char16_t* kddm, BSTR* result);
    HRESULT InsAndUpdTkjudgment(const char16_t* type, const char16_t* questionNum, const char16_t* kmdm,
                                const char16_t* question, const char16_t* answer, const char16_t* hardLevel,
                                const char16_t* cognitiveLevel, const char16_t* keyPoints,
                                const char16_t* createPerson, BSTR* result);
    HRESULT GetChapterList(const char16_t* kmdm, BSTR* result);
    HRESULT DelZjInfoByZjid(const char16_t* zjid, BSTR* result);
    HRESULT InsAndUpdTkfillin(const char16_t* type, const char16_t* questionNum, const char16_t* kmdm,
                              const char16_t* question, const char16_t* answer1, const char16_t* answer2,
                              const char16_t* answer3, const char16_t* answer4, const char16_t* answer5,
                              const char16_t* answer6, const char16_t* hardLevel,
                              const char16_t* cognitiveLevel, const char16_t* keyPoints,
                              const char16_t* createPerson, std::int32_t answerNum, BSTR* result);
    HRESULT GetZjInfo(std::int32_t pageindex, std::int32_t pagesize, const char16_t* zjname,
                      const char16_t* zjtype, const char16_t* zjtime, const char16_t* createuser,
                      BSTR* result);
    HRESULT AddKdAnserPkInfo(const char16_t* kddm, const char16_t* filename, BSTR* result);

private:
    // Shared by all operations: builds the request, sends it, and turns the response into an
    // HRESULT and a BSTR.
    HRESULT Invoke(const tallyro::SoapOperation& op, const tallyro::SoapValue* values, BSTR* result);
    // True when an exchange ended on a non-redirect status; false on a transport failure or on a
    // redirect it will not follow.
    bool Send(const tallyro::SoapOperation& op, tallyro::HttpResponse& response);
    HRESULT Fail(int clientError, HRESULT status);

    bool m_bHasAddress;
    tallyro::ServiceAddress m_address;
    // Kept open between calls; SetUrl closes it when the endpoint changes, and Invoke closes it
    // after errors.
    tallyro::HttpConnection m_connection;
    tallyro::SoapResponseReader m_reader;
    // Last built request document, exposed by GetRequest.
    std::string m_strRequest;
    int m_nStatus;
    int m_nClientError;
    tallyro::SoapFault m_fault;
};

} // namespace CTK
