// Public interface of libbrimwell.so, the question-bank web-service library.
//
// A program creates one interface object with CreateWBInterface, calls the question-bank
// operations on it and destroys it with DestroyWBInterface. Texts are UTF-16. Every service
// operation returns a status (0 success, negative failure) and, on success only, stores a
// newly allocated string in its out-parameter; the caller frees it with SysFreeString.
#pragma once

#include <cstdint>
#include <string>

#if defined(BRIMWELL_BUILD)
#define BRIMWELL_API __attribute__((visibility("default")))
#else
#define BRIMWELL_API
#endif

// A length-prefixed UTF-16 string: the 32-bit byte length lies just before the first unit and a
// zero unit follows the text. Allocate and free only through the Sys* functions below.
typedef char16_t* BSTR;
typedef std::int32_t HRESULT;

namespace brimwell {
constexpr HRESULT kOk = 0;
constexpr HRESULT kFail = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT kPointer = static_cast<HRESULT>(0x80004003u);
constexpr HRESULT kOutOfMemory = static_cast<HRESULT>(0x8007000Eu);

// Codes of GetClientError.
enum ClientError
{
    kNoError = 0,
    kReaderError = 1,        // the XML reader could not be created
    kPrepareError = 2,       // the request values could not be prepared
    kWriteError = 3,         // the request document could not be written
    kExchangeError = 5,      // no connection, time-out, or a status that ends the exchange (not 500)
    kStatusError = 6,        // the exchange completed with a status other than 200
    kFaultRead = 7,          // 500 with a SOAP fault
    kFaultUnreadable = 8,    // 500 whose fault could not be read
    kNoBody = 9,             // the exchange completed without a response body
    kResponseParseError = 10 // the response document could not be parsed
};
} // namespace brimwell

// The record of the four question-saving operations. The reserved fields are never read.
struct BankQuestionRecord
{
    std::u16string reserved0;
    std::u16string kmdm;
    std::u16string reserved2;
    std::u16string question;
    std::u16string questionNum;
    std::u16string cognitiveLevel;
    std::u16string hardLevel;
    std::u16string keyPoints;
    std::u16string reserved8;
    std::u16string createPerson;
    std::u16string reserved10;
    std::u16string
        item1; // single choice optionA, true/false answer, fill-in answer1, operation file_Question
    std::u16string item2;       // single choice optionB, fill-in answer2, operation file_Answer
    std::u16string item3;       // single choice optionC, fill-in answer3, operation questionFileName
    std::u16string item4;       // single choice optionD, fill-in answer4, operation answerFileName
    std::u16string item5;       // single choice answer, fill-in answer5, operation fileType
    std::u16string item6;       // fill-in answer6
    std::int32_t answerNum = 0; // fill-in answerNum
};

// The question-bank interface. The order of the declarations is the order of the function table.
class IBrimwellDll
{
public:
    virtual bool IsUrlSet() = 0;
    virtual int GetHttpStatus() = 0;
    virtual int GetClientError() = 0;
    virtual HRESULT GetChapterList(BSTR* out, std::u16string kmdm) = 0;
    virtual HRESULT GetKeypointList(BSTR* out, std::u16string kmdm) = 0;
    virtual HRESULT GetTKDMByType(BSTR* out, std::u16string dmtype) = 0;
    virtual HRESULT InsAndUpdTksinglechoice(BSTR* out, std::u16string type,
                                            const BankQuestionRecord* record) = 0;
    virtual HRESULT InsAndUpdTkjudgment(BSTR* out, std::u16string type, const BankQuestionRecord* record) = 0;
    virtual HRESULT InsAndUpdTkfillin(BSTR* out, std::u16string type, const BankQuestionRecord* record) = 0;
    virtual HRESULT InsAndUpdTkoperation(BSTR* out, std::u16string type,
                                         const BankQuestionRecord* record) = 0;
    virtual HRESULT GetTksByType(BSTR* out, std::u16string jsonstr) = 0;
    virtual HRESULT GetTksByTypeAlt(BSTR* out, std::u16string jsonstr) = 0;
    virtual HRESULT DelTk(BSTR* out, std::u16string type, std::u16string questionnum) = 0;
    virtual HRESULT BatchDelTk(BSTR* out, std::u16string jsonstr) = 0;
    virtual HRESULT Login(BSTR* out, const std::u16string& loginname, const std::u16string& pwd,
                          int usertype) = 0;
    virtual HRESULT GetTkNumInfo(BSTR* out) = 0;
    virtual void SetServiceUrl(const std::u16string& url) = 0;
    virtual HRESULT CombinePaper(BSTR* out, std::u16string json) = 0;
    virtual HRESULT ManualCbinePaper(BSTR* out, std::u16string json) = 0;
    virtual HRESULT ReservedCall(BSTR* out, std::u16string first, std::u16string second) = 0;
    virtual HRESULT GetZjInfo(BSTR* out, int pageindex, int pagesize, std::u16string zjtime,
                              std::u16string zjtype, std::u16string zjname, std::u16string createuser) = 0;
    virtual HRESULT GetTestInfo(BSTR* out, std::u16string zjid) = 0;
    virtual HRESULT GetExTestDetailInfo(BSTR* out, std::u16string testnum) = 0;
    virtual HRESULT DelZjInfoByZjid(BSTR* out, std::u16string zjid) = 0;
    virtual HRESULT DelTestInfoByTestNum(BSTR* out, std::u16string testnum) = 0;
    virtual HRESULT GetCbProgress(BSTR* out, std::u16string zjid) = 0;
    virtual HRESULT AddKdAnserPkInfo(BSTR* out, std::u16string kddm, std::u16string filename) = 0;
    virtual HRESULT UptKdDownLoadFlags(BSTR* out, std::u16string kddm) = 0;
    virtual ~IBrimwellDll() = default;
};

extern "C" {
// Creates the interface object, stores it in *out and returns it; null when it cannot be made.
BRIMWELL_API IBrimwellDll* CreateWBInterface(IBrimwellDll** out);
// Destroys the object *holder points to and sets *holder to null; null arguments do nothing.
BRIMWELL_API void DestroyWBInterface(IBrimwellDll** holder);

BRIMWELL_API BSTR SysAllocString(const char16_t* text);
BRIMWELL_API BSTR SysAllocStringLen(const char16_t* text, unsigned int length);
BRIMWELL_API void SysFreeString(BSTR text);
BRIMWELL_API unsigned int SysStringLen(BSTR text);
}
