// The analyzers of the received commands. Each copies its command's members into its own
// fields as wide text (from the ANSI code page or from UTF-8, as the protocol fixes per
// member), integers, booleans, date-times or a list of item records.
#pragma once

#include "core/SysTime.h"
#include "link/Analyze.h"

#include <memory>
#include <string>
#include <vector>

// KDLOGIN: the server's time; sets the workstation clock from it.
class CAnalyzrsLogin : public CAnalyze
{
public:
    using CAnalyze::CAnalyze;
    // Reads the server time and the login result; on success it also sets the local clock from
    // m_strTime.
    bool AnalyzeData() override;

    // The server's time text as received, passed unchanged to SetLocalClock.
    std::wstring m_strTime;
    // 0 when the member is absent or null; a boolean reads as 1 or 0.
    int32_t m_nLogResult = 0;
};

// XSREGISTERINFO: registers the examinee and prepares the exam data.
class CAnalyzrsREGISTERINFO : public CAnalyze
{
public:
    using CAnalyze::CAnalyze;
    bool AnalyzeData() override;
    // Downloads, cleans, unpacks and copies the exam data.
    bool CreateKsInfo();

    std::wstring m_strZkzh;
    std::wstring m_strSfzh;
    std::wstring m_strXm;
    std::wstring m_strXb;
    std::wstring m_strKsh;
    std::wstring m_strKscc;
    std::wstring m_strKch;
    std::wstring m_strPic;

private:
    // The work after the members are read: exam data, parameters, session, examinee record.
    bool Register();
};

// One list item; wg is 4 when its text is empty, and otherwise the number in the text.
struct KsInfoRecord
{
    std::wstring zkzh, xm, xb, sfzh, kskm, ip;
    int32_t zt = 0;
    int32_t wg = 0;
};

class CAnalyzeKDGETKSINFO : public CAnalyze
{
public:
    using CAnalyze::CAnalyze;
    bool AnalyzeData() override;
    // Filled by AnalyzeData only after CreateList succeeds, with items appended in the order "0",
    // "1", ...; every m_pList below follows the same rule.
    std::unique_ptr<std::vector<KsInfoRecord>> m_pList;
};

struct WgdmRecord
{
    std::wstring dm, mc, code, wgshort, name;
};

class CAnalyzeKDGETWGDM : public CAnalyze
{
public:
    using CAnalyze::CAnalyze;
    bool AnalyzeData() override;
    std::unique_ptr<std::vector<WgdmRecord>> m_pList;
};

// Shares its member names for m_nStep and m_nPer with CAnalyzeGETKDUPDATA.
class CAnalyzeKDGETKDDATA : public CAnalyze
{
public:
    using CAnalyze::CAnalyze;
    bool AnalyzeData() override;
    int32_t m_nStep = 0;
    int32_t m_nPer = 0;
};

class CAnalyzeKDGETDATASTATUES : public CAnalyze
{
public:
    using CAnalyze::CAnalyze;
    bool AnalyzeData() override;
    int32_t m_nStep = 0;
    int32_t m_nPer = 0;
    // Read from a nested object member; if that member is missing, AnalyzeData ends in a read
    // error.
    std::wstring m_strReady, m_strDownload, m_strExtract, m_strStorage, m_strPredata, m_strFinished;
};

class CAnalyzePINGSERVER : public CAnalyze
{
public:
    using CAnalyze::CAnalyze;
    bool AnalyzeData() override;
    // False when the member is absent or null; any non-zero number is true.
    bool m_bState = false;
};

struct KcxxRecord
{
    std::wstring kch, kscc, wlkcid, wlkcmc;
};

class CAnalyzeKDGETKCXX : public CAnalyze
{
public:
    using CAnalyze::CAnalyze;
    bool AnalyzeData() override;
    std::unique_ptr<std::vector<KcxxRecord>> m_pList;
};

class CAnalyzeKDGETKDXX : public CAnalyze
{
public:
    using CAnalyze::CAnalyze;
    bool AnalyzeData() override;
    std::wstring m_strKddm;
    std::wstring m_strKdmc;
};

// KDADDJKY: the text only has to parse.
class CAnalyzeKDGETEditJKY : public CAnalyze
{
public:
    using CAnalyze::CAnalyze;
    bool AnalyzeData() override;
};

struct JkyRecord
{
    std::wstring jykname, xm;
    // xb and zg are 2 when their text is empty.
    int32_t xb = 0;
    int32_t zg = 0;
    std::wstring mobile, password;
};

class CAnalyzeKDJKYLIST : public CAnalyze
{
public:
    using CAnalyze::CAnalyze;
    bool AnalyzeData() override;
    std::unique_ptr<std::vector<JkyRecord>> m_pList;
};

struct JkxxRecord
{
    std::wstring jkyname, xm, begintime, endtime, kch, kscc;
};

class CAnalyzeKDJKXX : public CAnalyze
{
public:
    using CAnalyze::CAnalyze;
    bool AnalyzeData() override;
    std::unique_ptr<std::vector<JkxxRecord>> m_pList;
};

struct KsWgxxRecord
{
    std::wstring sfzh, mc, wgshort, bz, time;
};

class CAnalyzeKDKSWGXX : public CAnalyze
{
public:
    using CAnalyze::CAnalyze;
    bool AnalyzeData() override;
    std::unique_ptr<std::vector<KsWgxxRecord>> m_pList;
};

class CAnalyzeGETKDUPDATA : public CAnalyze
{
public:
    using CAnalyze::CAnalyze;
    bool AnalyzeData() override;
    int32_t m_nStep = 0;
    int32_t m_nPer = 0;
};

class CAnalyzeGETKDUPDATASTATE : public CAnalyze
{
public:
    using CAnalyze::CAnalyze;
    bool AnalyzeData() override;
    int32_t m_nStep = 0;
    int32_t m_nPer = 0;
    // Read from the same nested member as in CAnalyzeKDGETDATASTATUES, but with five different
    // inner names.
    std::wstring m_strReady, m_strGetStudent, m_strCompress, m_strUpload, m_strFinished;
};

struct KsccItemRecord
{
    int32_t ksccid = 0;
    std::wstring ksccstarttime, ksccendtime;
    // Parsed from the same texts that ksccstarttime and ksccendtime hold.
    tallyro::SystemTime tmStart, tmEnd;
};

// Reads ten scalar members and a list from one root; the list's count member is the table's first
// name, so the scalars start at the second.
class CAnalyzeKDEXPLAIN : public CAnalyze
{
public:
    using CAnalyze::CAnalyze;
    bool AnalyzeData() override;
    std::wstring m_strName;
    // Every int32_t here is read from a text member, not from a JSON number.
    int32_t m_nKsms = 0;
    int32_t m_nDckssj = 0;
    int32_t m_nKsjg = 0;
    std::wstring m_strExamBeginTime;
    std::wstring m_strExamEndTime;
    int32_t m_nAutoSaveInterval = 0;
    int32_t m_nCztAutoSaveInterval = 0;
    int32_t m_nTqjjsj = 0;
    int32_t m_nJkSetting = 0;
    std::unique_ptr<std::vector<KsccItemRecord>> m_pList;
};

struct TestCaseRecord
{
    std::wstring zkzh, name, kksj, jjsj;
};

class CAnalyzeTestCase : public CAnalyze
{
public:
    using CAnalyze::CAnalyze;
    bool AnalyzeData() override;
    std::unique_ptr<std::vector<TestCaseRecord>> m_pList;
};

struct QkRecord
{
    // Read from text, not from a JSON number, with no default for empty text.
    int32_t kscc = 0;
    std::wstring zkzh, name, sex;
};

class CAnalyzeKDQKKS : public CAnalyze
{
public:
    using CAnalyze::CAnalyze;
    bool AnalyzeData() override;
    std::unique_ptr<std::vector<QkRecord>> m_pList;
};

struct WjRecord
{
    std::wstring zkzh, name, wjlx, wjxq, bz, wjsj;
};

class CAnalyzeKDWJKS : public CAnalyze
{
public:
    using CAnalyze::CAnalyze;
    bool AnalyzeData() override;
    std::unique_ptr<std::vector<WjRecord>> m_pList;
};

class CAnalyzeUpFTPState : public CAnalyze
{
public:
    using CAnalyze::CAnalyze;
    bool AnalyzeData() override;
    // Each flag is false when its member is absent; numbers count as true when non-zero.
    bool m_bUploading = false;
    bool m_bExistData = false;
    bool m_bPreFinished = false;
};

class CAnalyzeDownFTPState : public CAnalyze
{
public:
    using CAnalyze::CAnalyze;
    bool AnalyzeData() override;
    bool m_bDowning = false;
    bool m_bExistData = false;
    bool m_bPreFinished = false;
};

class CAnalyzeKDEXAMTIME : public CAnalyze
{
public:
    using CAnalyze::CAnalyze;
    bool AnalyzeData() override;
    std::wstring m_strBeginTime;
    std::wstring m_strEndTime;
    // Parsed from the texts that m_strBeginTime and m_strEndTime keep.
    tallyro::SystemTime m_tmBegin;
    tallyro::SystemTime m_tmEnd;
};

class CAnalyzeKSLASTHEARTTIME : public CAnalyze
{
public:
    using CAnalyze::CAnalyze;
    bool AnalyzeData() override;
    // Only the parsed time is kept; the text is dropped.
    tallyro::SystemTime m_tmTime;
};

class CAnalyzeTestState : public CAnalyze
{
public:
    using CAnalyze::CAnalyze;
    bool AnalyzeData() override;
    // A JSON number truncated toward zero; 0 when the member is absent.
    int32_t m_nFlag = 0;
};
