// Dispatch of received messages: envelope checks, status codes and their order, observer.
#include "LinkTestSupport.h"

#include "link/Analyzers.h"
#include "link/Vocabulary.h"

#include <gtest/gtest.h>

#include <typeinfo>

using linktest::FakeContext;
using linktest::RecordingObserver;

namespace {

// A client that never connects, with an observer that records everything.
class DispatchTest : public ::testing::Test
{
protected:
    // The fixture's client is built with the offline transport factory. Every test in this fixture
    // can therefore drive the client through AnalyzeCmd and ReportStatus alone, with no network
    // peer.
    DispatchTest() : client(context, tallyro::OfflineTransportFactory())
    {
        // The observer passes itself as the window. RecordingObserver::Function checks that every
        // call hands back this same object, so a notification routed to the wrong window fails the
        // test.
        client.SetObserver(observer.Function(), &observer);
    }

    // Members are built in declaration order and destroyed in reverse. The context and observer
    // therefore exist before the client is constructed and are still alive while the client is
    // torn down.
    FakeContext context;
    RecordingObserver observer;
    CLogicClient client;
};

// The length is passed explicitly from size(), so AnalyzeCmd receives exactly the test text. The
// cast to int matches AnalyzeCmd's length parameter.
bool Analyze(CLogicClient& client, const std::string& text)
{
    return client.AnalyzeCmd(text.data(), static_cast<int>(text.size()));
}

} // namespace

// All cases run in order on one client. The status codes they raise accumulate, so a code raised
// by the wrong case or in the wrong order breaks the comparison. For example, after the first
// three cases, expected is {16, 15}.
TEST_F(DispatchTest, EnvelopeCasesReportTheirCodesInOrder)
{
    // Each case holds: the received text, AnalyzeCmd's expected return value, the status codes it
    // must add in order, and whether it must produce one analyzed notification.
    struct Case
    {
        std::string text;
        bool result;
        std::vector<int> codes;
        bool notified;
    } cases[] = {
        {R"({"cmd":"XSHEART","result":"1"})", true, {}, false},
        {R"({"cmd":"xsheart","result":"1"})", false, {16}, false},
        {R"({"cmd":"KDLOGIN","result":"0","time":"2016/05/04 09:03:07"})", true, {15}, false},
        {R"({"cmd":"RUNERROR","result":"1"})", true, {}, true},
        {R"({"cmd":"XSSUBMIT"})", false, {17}, false},
        {R"({"cmd":5,"result":"1"})", false, {17}, false},
        {"not json", false, {}, false},
        {"{", false, {}, false},
        {R"({"result":"1"})", false, {16}, false},
        {R"({"cmd":null,"result":"1"})", false, {16}, false},
        {R"({"cmd":[],"result":"1"})", false, {16}, false},
        {R"({"cmd":{},"result":"1"})", false, {16}, false},
        {R"({"cmd":["QK"],"result":"1"})", false, {17}, false},
        {R"({"cmd":"","result":"1"})", false, {16}, false},
        {R"({"cmd":"result","result":"1"})", false, {16}, false},
        {"[1,2]", false, {17}, false},
        {R"("XSHEART")", false, {17}, false},
        {"5", false, {17}, false},
        {"null", false, {16}, false},
        {R"({"cmd":"QK","result":1})", false, {17}, false},
        {R"({"cmd":"QK","result":"1 "})", true, {15}, false},
        {R"({"cmd":"QK","result":"1\u0000"})", true, {15}, false},
        {R"({"cmd":"QK","result":")" + std::string(300, '1') + "\"}", true, {15}, false},
        {R"({"cmd":"KDTESTFLAGS","result":"1","flag":"3"})", false, {17, 7}, false},
        {R"({"cmd":"KDHEART","result":"1"})", true, {}, false},
        {R"({"cmd":"ZJHEART","result":"0"})", true, {15}, false},
        {R"({"cmd":"QK","result":"1"} trailing)", true, {}, true},
    };
    // This is the running concatenation of every case's codes so far, compared against everything
    // the observer has recorded.
    std::vector<int> expected;
    // This counts the cases marked as notified. In this table those are the RUNERROR case and the
    // QK case with trailing text, so it ends at 2.
    size_t notifications = 0;
    for (const auto& c : cases) {
        // This snapshot lets the wait below count only the kinds added by this case.
        size_t before = observer.Kinds().size();
        EXPECT_EQ(Analyze(client, c.text), c.result) << c.text;
        expected.insert(expected.end(), c.codes.begin(), c.codes.end());
        // Status boxes may be recorded after AnalyzeCmd returns, so the code comparison must wait
        // for them first. A case that adds no codes passes this wait at once.
        ASSERT_TRUE(observer.WaitCodes(expected.size())) << c.text;
        EXPECT_EQ(observer.Codes(), expected) << c.text;
        if (c.notified) {
            ++notifications;
        }
        // Kind 6 comes synchronously; kind 24 follows each status box.
        ASSERT_TRUE(linktest::WaitFor(
            [&] { return observer.Kinds().size() == before + c.codes.size() + (c.notified ? 1 : 0); },
            std::chrono::seconds(5)))
            << c.text;
    }
    // Across all cases, every recorded kind must be one of the two notification kinds. The
    // analyzed ones must match the notified cases exactly.
    size_t sixes = 0;
    for (int kind : observer.Kinds()) {
        EXPECT_TRUE(kind == tallyro::kNotifyAnalyzed || kind == tallyro::kNotifyStatus);
        sixes += kind == tallyro::kNotifyAnalyzed;
    }
    EXPECT_EQ(sixes, notifications);
}

TEST_F(DispatchTest, StatusTextsAndEmptyInput)
{
    // A null buffer with zero length is refused.
    EXPECT_FALSE(client.AnalyzeCmd(nullptr, 0));
    // A negative length is refused even though the text itself is a valid empty object.
    EXPECT_FALSE(client.AnalyzeCmd("{}", -1));
    // This shows one status box. LastText holds the text of the most recent box.
    client.ReportStatus(5);
    ASSERT_TRUE(observer.WaitCodes(1));
    EXPECT_EQ(observer.LastText(), L"网络存在问题,请检查网络.");
    EXPECT_EQ(tallyro::StatusText(7), L"网络数据传输存在问题,请再次尝试,如多次失败,则尝试重启.");
    // Codes 15 and 17 share one text.
    EXPECT_EQ(tallyro::StatusText(15), tallyro::StatusText(17));
    EXPECT_EQ(tallyro::StatusText(16), L"程序发生异常，请尝试再次运行.");
    EXPECT_EQ(tallyro::StatusText(20), L"程序发生错误，请尝试重启程序运行.");
    EXPECT_EQ(tallyro::StatusText(9), L"命令发送太过频繁，请稍后再试.");
    EXPECT_EQ(tallyro::StatusText(8), L"命令执行失败，请再次尝试.");
    // Codes with no text, including a negative one, give an empty string.
    for (int code : {0, 4, 6, 12, 24, 26, -1}) {
        EXPECT_TRUE(tallyro::StatusText(code).empty()) << code;
    }
    // A code without a text shows nothing but still notifies the observer.
    size_t kinds = observer.Kinds().size();
    // Code 4 has no text, so no box is recorded (Codes stays at 1). Kinds still grows by exactly
    // one.
    client.ReportStatus(4);
    ASSERT_TRUE(
        linktest::WaitFor([&] { return observer.Kinds().size() == kinds + 1; }, std::chrono::seconds(5)));
    EXPECT_EQ(observer.Codes().size(), 1u);
}

// With no observer set, a refused command still returns true and a status report still completes.
// The offline transport leaves the client disconnected.
TEST(DispatchWithoutObserver, NothingVisibleHappens)
{
    FakeContext context;
    CLogicClient client(context, tallyro::OfflineTransportFactory());
    const std::string refused = R"({"cmd":"KDLOGIN","result":"0"})";
    EXPECT_TRUE(client.AnalyzeCmd(refused.data(), static_cast<int>(refused.size())));
    client.ReportStatus(5);
    EXPECT_FALSE(client.IsConnected());
}

// For each command id, lookup by name must create an analyzer with that id, owned by the client
// and holding no data. Ids in the map get their own analyzer type. All others get a plain
// CAnalyze, whose AnalyzeData must succeed.
TEST_F(DispatchTest, FactoryMakesTheAnalyzerOfEachCommand)
{
    std::map<int, const std::type_info*> specific = {
        {4, &typeid(CAnalyzrsLogin)},
        {5, &typeid(CAnalyzrsREGISTERINFO)},
        {11, &typeid(CAnalyzeKDGETKSINFO)},
        {12, &typeid(CAnalyzeKDGETWGDM)},
        {13, &typeid(CAnalyzeKDGETKDDATA)},
        {16, &typeid(CAnalyzeKDGETDATASTATUES)},
        {17, &typeid(CAnalyzePINGSERVER)},
        {18, &typeid(CAnalyzeKDGETKCXX)},
        {19, &typeid(CAnalyzeKDGETKDXX)},
        {20, &typeid(CAnalyzeKDGETEditJKY)},
        {21, &typeid(CAnalyzeKDJKYLIST)},
        {23, &typeid(CAnalyzeKDJKXX)},
        {25, &typeid(CAnalyzeKDKSWGXX)},
        {26, &typeid(CAnalyzeGETKDUPDATA)},
        {27, &typeid(CAnalyzeGETKDUPDATASTATE)},
        {28, &typeid(CAnalyzeKDEXPLAIN)},
        {29, &typeid(CAnalyzeTestCase)},
        {30, &typeid(CAnalyzeKDQKKS)},
        {31, &typeid(CAnalyzeKDWJKS)},
        {32, &typeid(CAnalyzeUpFTPState)},
        {33, &typeid(CAnalyzeDownFTPState)},
        {34, &typeid(CAnalyzeKDEXAMTIME)},
        {35, &typeid(CAnalyzeKSLASTHEARTTIME)},
        {36, &typeid(CAnalyzeTestState)},
    };
    for (int id = 0; id < tallyro::kCommandCount; ++id) {
        auto analyzer = client.FindAnalyzer(tallyro::CommandName(id));
        ASSERT_TRUE(analyzer) << id;
        EXPECT_EQ(analyzer->m_nCmd, id);
        EXPECT_EQ(analyzer->m_pOwner, &client);
        EXPECT_EQ(analyzer->m_pData, nullptr);
        auto it = specific.find(id);
        EXPECT_EQ(typeid(*analyzer), it == specific.end() ? typeid(CAnalyze) : *it->second) << id;
        EXPECT_TRUE(it != specific.end() || analyzer->AnalyzeData());
        // ReleaseAnalyzer clears the caller's handle, which the next check relies on.
        client.ReleaseAnalyzer(analyzer);
        EXPECT_FALSE(analyzer);
    }
    // Ids outside the command table, such as 38 or -1, yield no analyzer.
    EXPECT_FALSE(client.CreateAnalyzer(38));
    EXPECT_FALSE(client.CreateAnalyzer(-1));
    EXPECT_FALSE(client.FindAnalyzer("Unknown"));
}
