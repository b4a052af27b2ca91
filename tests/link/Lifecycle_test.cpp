// The client's life around a connection: a reconnect during a disconnect, a stop with work
// queued, a submission that must reach the socket, and observers that come and go.
#include "LinkTestSupport.h"

#include "context/AppContext.h"
#include "core/Encoding.h"
#include "core/SysTime.h"
#include "link/PackClient.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>

using namespace std::chrono_literals;
using linktest::FakeContext;
using linktest::QuietPeer;
using linktest::RecordingObserver;
using linktest::SiteSim;
using linktest::TempDir;
using linktest::WaitFor;

namespace {

// The pack transport whose Stop, once armed, returns only after the next connection is up:
// the thread that stopped is overtaken by the connect thread before it goes on.
class OvertakenStop : public tallyro::IPackTransport
{
public:
    explicit OvertakenStop(tallyro::IPackListener& listener) : m_inner(tallyro::CreatePackClient(listener)) {}
    void SetKeepAliveTime(uint32_t ms) override { m_inner->SetKeepAliveTime(ms); }
    void SetKeepAliveInterval(uint32_t ms) override { m_inner->SetKeepAliveInterval(ms); }
    bool Start(const std::string& address, uint16_t port, uint64_t* id) override
    {
        const bool started = m_inner->Start(address, port, id);
        if (started) {
            ++starts;
        }
        return started;
    }
    bool Stop() override
    {
        const bool stopped = m_inner->Stop();
        if (armed.exchange(false)) {
            const int before = starts;
            WaitFor([&] { return starts > before; }, 3s);
        }
        return stopped;
    }
    void Shutdown() override { m_inner->Shutdown(); }
    bool Send(const uint8_t* data, int length, int offset) override
    {
        return m_inner->Send(data, length, offset);
    }
    bool SendWritten(const uint8_t* data, int length, int timeoutMs) override
    {
        return m_inner->SendWritten(data, length, timeoutMs);
    }
    bool IsStarted() const override { return m_inner->IsStarted(); }
    uint64_t GetConnectionId() const override { return m_inner->GetConnectionId(); }

    std::atomic<bool> armed{false};
    std::atomic<int> starts{0};

private:
    std::unique_ptr<tallyro::IPackTransport> m_inner;
};

size_t Analyzed(const RecordingObserver& observer)
{
    auto kinds = observer.Kinds();
    return static_cast<size_t>(std::count(kinds.begin(), kinds.end(), tallyro::kNotifyAnalyzed));
}

} // namespace

TEST(Reconnect, CommandsAreHandledWhenANewConnectionComesDuringTheDisconnect)
{
    TempDir dir;
    SiteSim sim(dir.Path());
    ASSERT_TRUE(sim.Ready());
    FakeContext context;
    context.Set(L"127.0.0.1", sim.PortText(), L"100");
    RecordingObserver observer;
    OvertakenStop* transport = nullptr;
    CLogicClient client(context, [&](tallyro::IPackListener& listener) {
        auto made = std::make_unique<OvertakenStop>(listener);
        transport = made.get();
        return made;
    });
    client.SetObserver(observer.Function(), &observer);
    ASSERT_TRUE(client.Connect());
    ASSERT_TRUE(sim.WaitCount("received", 1, 5));

    transport->armed = true;
    ASSERT_EQ(sim.Command("drop"), "ok 1");
    ASSERT_TRUE(sim.WaitCount("accepted", 2, 5));
    // The new connection beats, and the commands it brings are handled.
    const int received = static_cast<int>(sim.Records().size());
    ASSERT_TRUE(sim.WaitCount("received", received + 2, 5));
    EXPECT_EQ(sim.Command(R"(send {"cmd":"KDTESTFLAGS","result":"1","flag":3})"), "ok 1");
    EXPECT_TRUE(WaitFor([&] { return Analyzed(observer) == 1; }, 3s));
}

namespace {

const char* const kRegistration = R"(send {"cmd":"XSREGISTERINFO","result":"1","zkzh":"1","sfzh":"2",)"
                                  R"("xm":"x","xb":"1","ksh":"3","kscc":"1","kch":"4","pic":""})";

// A registration in flight against an FTP server that never answers, two more queued behind
// it and a KDLOGIN after them.
class StopWithWorkQueued : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(sim.Ready());
        tallyro::SetClockSetter([this](const tallyro::SystemTime&) {
            ++clockSets;
            return false;
        });
        app.m_strIp = std::wstring(L"127.0.0.1");
        app.m_strFtpPort = ftp.PortText();
        app.m_strDataDir = tallyro::Utf8ToWide(dir.Path() + "/res/xsinfo");
        g_pAppContext = &app;
        context.Set(L"127.0.0.1", sim.PortText(), L"60000");
    }
    void TearDown() override
    {
        g_pAppContext = nullptr;
        tallyro::SetClockSetter([](const tallyro::SystemTime&) { return false; });
    }

    TempDir dir;
    SiteSim sim{dir.Path()};
    QuietPeer ftp;
    CAppContext app;
    FakeContext context;
    std::atomic<int> clockSets{0};
};

} // namespace

TEST_F(StopWithWorkQueued, DropsQueuedPacksAndCutsTheRunningOneShort)
{
    auto client = std::make_unique<CLogicClient>(context);
    ASSERT_TRUE(client->Connect());
    for (const char* line :
         {kRegistration, kRegistration, kRegistration,
          R"(send {"cmd":"KDLOGIN","result":"1","time":"2016/05/04 09:03:07","logresult":1})"}) {
        ASSERT_EQ(sim.Command(line), "ok 1");
    }
    ASSERT_TRUE(WaitFor([&] { return ftp.Accepted() == 1; }, 5s));

    const auto start = std::chrono::steady_clock::now();
    client.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    EXPECT_EQ(clockSets, 0);
    EXPECT_EQ(ftp.Accepted(), 1);
}

TEST(Submission, TrueOnlyOnceWrittenToTheSocket)
{
    // A peer that stopped reading: the link is up, but the bytes queue up behind earlier ones.
    QuietPeer peer;
    FakeContext context;
    context.Set(L"127.0.0.1", peer.PortText(), L"60000");
    CLogicClient client(context);
    ASSERT_TRUE(client.Connect());
    Json::Value filler(Json::objectValue);
    filler["cmd"] = "XSHEART";
    filler["pad"] = std::string(200000, 'p');
    for (int i = 0; i < 35; ++i) {
        ASSERT_TRUE(client.SendResult(filler)) << i;
    }

    // The peer never reads: the wait is bounded.
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(client.SendSubmit(L"65246291", 1));
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(CLogicClient::kSubmitWriteTimeoutMs - 100));
    EXPECT_LT(waited, std::chrono::milliseconds(CLogicClient::kSubmitWriteTimeoutMs + 2000));

    // The link breaks while the message waits: false at once, not "sent".
    auto submit = std::async(std::launch::async, [&] { return client.SendSubmit(L"65246291", 1); });
    EXPECT_EQ(submit.wait_for(300ms), std::future_status::timeout);
    start = std::chrono::steady_clock::now();
    peer.ResetAll();
    EXPECT_FALSE(submit.get());
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
}

TEST(Observers, EachWithItsTokenAndNoCallAfterRemoval)
{
    FakeContext context;
    CLogicClient client(context, tallyro::OfflineTransportFactory());
    RecordingObserver first;
    RecordingObserver second;
    const int a = client.AddObserver(first.Function(), &first);
    const int b = client.AddObserver(second.Function(), &second);
    EXPECT_GT(a, 0);
    EXPECT_GT(b, 0);
    EXPECT_NE(a, b);
    const std::string flags = R"({"cmd":"KDTESTFLAGS","result":"1","flag":3})";
    auto analyze = [&] { return client.AnalyzeCmd(flags.data(), static_cast<int>(flags.size())); };
    ASSERT_TRUE(analyze());
    EXPECT_EQ(Analyzed(first), 1u);
    EXPECT_EQ(Analyzed(second), 1u);

    // A status box is shown once, over the newest window; every observer hears of it.
    client.ReportStatus(5);
    ASSERT_TRUE(second.WaitCodes(1));
    ASSERT_TRUE(WaitFor([&] { return first.Kinds().size() == 2 && second.Kinds().size() == 2; }, 5s));
    EXPECT_TRUE(first.Codes().empty());

    client.RemoveObserver(a);
    client.RemoveObserver(a); // a second time does nothing
    ASSERT_TRUE(analyze());
    EXPECT_EQ(Analyzed(first), 1u);
    EXPECT_EQ(Analyzed(second), 2u);

    // An observer may remove itself from its own call.
    int self = 0;
    std::atomic<int> calls{0};
    self = client.AddObserver(
        [&](int, CAnalyze*, tallyro::IObserverWindow*) {
            ++calls;
            client.RemoveObserver(self);
        },
        nullptr);
    ASSERT_TRUE(analyze());
    ASSERT_TRUE(analyze());
    EXPECT_EQ(calls, 1);
}

TEST(Observers, RemovalWaitsForTheCallInFlight)
{
    FakeContext context;
    CLogicClient client(context, tallyro::OfflineTransportFactory());

    // A status box that takes its time on the report thread; the observer is removed meanwhile.
    struct SlowWindow : tallyro::IObserverWindow
    {
        bool IsLiveWindow() const override { return !gone; }
        void ShowStatusBox(int, const std::wstring&, const std::wstring&) override
        {
            showing = true;
            std::this_thread::sleep_for(300ms);
            EXPECT_FALSE(gone);
        }
        std::atomic<bool> showing{false};
        std::atomic<bool> gone{false};
    } window;
    std::atomic<int> lateCalls{0};
    const int token = client.AddObserver(
        [&](int, CAnalyze*, tallyro::IObserverWindow*) {
            if (window.gone) {
                ++lateCalls;
            }
        },
        &window);
    client.ReportStatus(5);
    ASSERT_TRUE(WaitFor([&] { return window.showing.load(); }, 5s));
    const auto start = std::chrono::steady_clock::now();
    client.RemoveObserver(token);
    window.gone = true; // the dialog's window goes away right after the removal
    EXPECT_GT(std::chrono::steady_clock::now() - start, 150ms);
    client.ReportStatus(5);
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(lateCalls, 0);
}
