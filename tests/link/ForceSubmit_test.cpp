// FORCESUBMIT acceptance as the exam screen sees it through the client's observer.
#include "LinkTestSupport.h"

#include "link/ForceSubmit.h"
#include "link/Vocabulary.h"

#include <gtest/gtest.h>

using linktest::FakeContext;
using linktest::RecordingObserver;

namespace {

// What the observer decides for one received text, with 65246291 signed in; -1 when the
// observer was not called with a finished analyzer at all.
int Accepted(const std::string& text)
{
    FakeContext context;
    RecordingObserver observer;
    CLogicClient client(context, tallyro::OfflineTransportFactory());
    int accepted = -1;
    observer.onAnalyzed = [&accepted](CAnalyze* analyzer) {
        accepted = tallyro::AcceptForceSubmit(*analyzer, L"65246291") ? 1 : 0;
    };
    client.SetObserver(observer.Function(), &observer);
    client.AnalyzeCmd(text.data(), static_cast<int>(text.size()));
    client.SetObserver(nullptr, nullptr);
    return accepted;
}

TEST(ForceSubmitTest, AcceptsOnlyAForceSubmitForTheSignedInExaminee)
{
    struct Case
    {
        const char* text;
        int accepted;
    };
    const Case cases[] = {
        {R"({"cmd":"FORCESUBMIT","result":"1"})", 1},
        {R"({"cmd":"FORCESUBMIT","result":"1","zkzh":"65246291"})", 1},
        {R"({"cmd":"FORCESUBMIT","result":"1","zkzh":null})", 1},
        {R"({"cmd":"FORCESUBMIT","result":"1","zkzh":"65246292"})", 0},
        {R"({"cmd":"FORCESUBMIT","result":"1","zkzh":""})", 0},
        {R"({"cmd":"FORCESUBMIT","result":"1","zkzh":65246291})", 0},
        {R"({"cmd":"FORCESUBMIT","result":"1","zkzh":["65246291"]})", 0},
        {R"({"cmd":"XSSUBMIT","result":"1","zkzh":"65246291"})", 0},
        // A refused command never reaches the observer.
        {R"({"cmd":"FORCESUBMIT","result":"0"})", -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Accepted(c.text), c.accepted) << c.text;
    }
}

TEST(ForceSubmitTest, AnAnalyzerWithoutItsTextIsRefused)
{
    CAnalyze analyzer(tallyro::CMD_FORCESUBMIT, nullptr);
    EXPECT_FALSE(tallyro::AcceptForceSubmit(analyzer, L"65246291"));
    const std::string text = "{not json";
    analyzer.m_pData = text.data();
    analyzer.m_nDataLen = static_cast<int32_t>(text.size());
    EXPECT_FALSE(tallyro::AcceptForceSubmit(analyzer, L"65246291"));
}

} // namespace
