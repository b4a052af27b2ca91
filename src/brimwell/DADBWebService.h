// The library's interface object: maps each interface operation onto one proxy call.
#pragma once

#include "Brimwell.h"
#include "CTKT.h"

// Each operation writes its result string through out and reports success or failure by its
// HRESULT. CreateWBInterface allocates instances with new and hands them out as IBrimwellDll
// pointers, and DestroyWBInterface deletes them through that pointer.
class CDADBWebService : public IBrimwellDll
{
public:
    // Defaulted: the proxy is default-constructed and m_bUrlSet starts false.
    CDADBWebService() = default;

    bool IsUrlSet() override;
    int GetHttpStatus() override;
    int GetClientError() override;
    // Most string parameters are taken by value, so each call works on its own copy of the
    // caller's text.
    HRESULT GetChapterList(BSTR* out, std::u16string kmdm) override;
    HRESULT GetKeypointList(BSTR* out, std::u16string kmdm) override;
    HRESULT GetTKDMByType(BSTR* out, std::u16string dmtype) override;
    // The four InsAndUpd operations share one shape: a type string plus a const record pointer, so
    // the call cannot change the caller's record through it.
    HRESULT InsAndUpdTksinglechoice(BSTR* out, std::u16string type,
                                    const BankQuestionRecord* record) override;
    HRESULT InsAndUpdTkjudgment(BSTR* out, std::u16string type, const BankQuestionRecord* record) override;
    HRESULT InsAndUpdTkfillin(BSTR* out, std::u16string type, const BankQuestionRecord* record) override;
    HRESULT InsAndUpdTkoperation(BSTR* out, std::u16string type, const BankQuestionRecord* record) override;
    HRESULT GetTksByType(BSTR* out, std::u16string jsonstr) override;
    HRESULT GetTksByTypeAlt(BSTR* out, std::u16string jsonstr) override;
    HRESULT DelTk(BSTR* out, std::u16string type, std::u16string questionnum) override;
    HRESULT BatchDelTk(BSTR* out, std::u16string jsonstr) override;
    // Login alone takes its strings by const reference.
    HRESULT Login(BSTR* out, const std::u16string& loginname, const std::u16string& pwd,
                  int usertype) override;
    HRESULT GetTkNumInfo(BSTR* out) override;
    void SetServiceUrl(const std::u16string& url) override;
    HRESULT CombinePaper(BSTR* out, std::u16string json) override;
    HRESULT ManualCbinePaper(BSTR* out, std::u16string json) override;
    HRESULT ReservedCall(BSTR* out, std::u16string first, std::u16string second) override;
    HRESULT GetZjInfo(BSTR* out, int pageindex, int pagesize, std::u16string zjtime, std::u16string zjtype,
                      std::u16string zjname, std::u16string createuser) override;
    HRESULT GetTestInfo(BSTR* out, std::u16string zjid) override;
    HRESULT GetExTestDetailInfo(BSTR* out, std::u16string testnum) override;
    HRESULT DelZjInfoByZjid(BSTR* out, std::u16string zjid) override;
    HRESULT DelTestInfoByTestNum(BSTR* out, std::u16string testnum) override;
    HRESULT GetCbProgress(BSTR* out, std::u16string zjid) override;
    HRESULT AddKdAnserPkInfo(BSTR* out, std::u16string kddm, std::u16string filename) override;
    HRESULT UptKdDownLoadFlags(BSTR* out, std::u16string kddm) override;

    // The proxy, for tests that need its time-out or the request it sent.
    CTK::CCTKT& Proxy() { return m_proxy; }

private:
    // Refuses a missing record before any request is made.
    HRESULT NoRecord();

    // Held by value, so it lives and dies with this object; the reference from Proxy() is valid
    // only while this object exists.
    CTK::CCTKT m_proxy;
    // Initialised in the class, so every newly created object starts with it false.
    bool m_bUrlSet = false;
};
