// The analyzer base: one object per received message, made by the client's factory, filled
// by AnalyzeData from the message text and handed to the client's observer.
#pragma once

#include <json/value.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <string>

class CLogicClient;

// Where an analyzer's log line comes from: its own file, line and function.
struct AnalyzeSite
{
    const char* file;
    int line;
    const char* function; // __PRETTY_FUNCTION__
};
#define ANALYZE_SITE (AnalyzeSite{__FILE__, __LINE__, __PRETTY_FUNCTION__})

class CAnalyze
{
public:
    CAnalyze(int32_t cmdId, CLogicClient* owner);
    virtual ~CAnalyze() = default;

    CAnalyze(const CAnalyze&) = delete;
    CAnalyze& operator=(const CAnalyze&) = delete;

    // Hands the finished analyzer to the owner's observer (kind 6).
    virtual void Notify();
    // Parses the attached text again and takes out the command's fields.
    virtual bool AnalyzeData();

    int32_t m_nCmd = 0;
    char m_szResult[128] = {};
    const char* m_pData = nullptr; // valid only while the message is handled
    int32_t m_nDataLen = 0;
    CLogicClient* m_pOwner = nullptr;

protected:
    void ReportStatus(int code) const;

    using Reader = std::function<void(const Json::Value&)>;
    // The steps every analyzer shares: parse the text, then run `read` on the root, catching
    // read errors. On failure logs "Analyze <className> parse Exception" at `site`
    // (ANALYZE_SITE of the analyzer) and, for a read error, reports status 17.
    bool ParseAndRead(const char* className, const AnalyzeSite& site, const Reader& read);
    // The same with the texts and status reports chosen by the caller (-1: report nothing).
    bool ParseAndRead(const AnalyzeSite& site, const char* parseFailLine, int parseFailStatus,
                      const char* readFailLine, int readFailStatus, const Reader& read);
    // Creates a list: on an allocation failure logs the mem line and reports status 20.
    template <typename List> bool CreateList(List& list, const char* className, const AnalyzeSite& site);
    void LogMemFailure(const char* className, const AnalyzeSite& site);

private:
    bool Run(const AnalyzeSite& site, const char* className, const char* parseFailLine, int parseFailStatus,
             const char* readFailLine, int readFailStatus, const Reader& read);
};

template <typename List> bool CAnalyze::CreateList(List& list, const char* className, const AnalyzeSite& site)
{
    try {
        list = std::make_unique<typename List::element_type>();
        return true;
    } catch (const std::bad_alloc&) {
        LogMemFailure(className, site);
        return false;
    }
}
