// The client against the exam-site simulator on loopback: heartbeats, timing, reconnects,
// failed sends, bytes on the wire, hostile input from the server and shutdown.
#include "LinkTestSupport.h"

#include "link/PackClient.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <regex>
#include <set>
#include <sys/socket.h>
#include <unistd.h>

using namespace std::chrono_literals;
using linktest::FakeContext;
using linktest::RecordingObserver;
using linktest::SiteSim;
using linktest::TempDir;
using linktest::WaitFor;

namespace {

// Each test gets a fresh simulator writing into its own temporary directory; SetUp stops the test
// if the simulator is not ready.
class ConnectionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        sim = std::make_unique<SiteSim>(dir.Path());
        ASSERT_TRUE(sim->Ready()) << "site-sim did not start";
    }

    // Points the client at the simulator on loopback; heart is the heartbeat setting as text, and
    // an empty value falls back to the default.
    void Use(const std::wstring& heart) { context.Set(L"127.0.0.1", sim->PortText(), heart); }

    // Returns the whole simulator records, not just the messages, because tests also read their
    // "t", "conn" and "size" fields and their raw body.
    std::vector<Json::Value> Messages(const char* cmd) const
    {
        std::vector<Json::Value> out;
        for (const auto& record : sim->Records()) {
            if (record["message"].isObject() && record["message"]["cmd"].asString() == cmd) {
                out.push_back(record);
            }
        }
        return out;
    }

    TempDir dir;
    std::unique_ptr<SiteSim> sim;
    FakeContext context;
};

// Matches times such as 2016/05/04 09:03:07: slashes and two-digit fields.
const std::regex kTimeText(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2})");

} // namespace

TEST_F(ConnectionTest, FullHeartbeatUntilAnExamineeIsKnownThenShortForm)
{
    Use(L"100");
    CLogicClient client(context);
    ASSERT_TRUE(client.Connect());
    ASSERT_TRUE(sim->WaitCount("received", 1, 10));
    Json::Value full = Messages("XSHEART").at(0)["message"];
    // jsoncpp keeps object members in sorted order, so the list below is alphabetical rather than
    // in the order they were sent.
    std::vector<std::string> names = full.getMemberNames();
    EXPECT_EQ(names,
              (std::vector<std::string>{"cmd", "filelist", "harddisk", "mac", "mainversion", "memory",
                                        "operversion", "os", "screen", "time", "type", "user", "wbversion"}));
    EXPECT_EQ(full["mainversion"].asString(), "1.11");
    EXPECT_EQ(full["filelist"].asString(), "1.22");
    EXPECT_EQ(full["operversion"].asString(), "1.23");
    EXPECT_EQ(full["wbversion"].asString(), "1.24");
    EXPECT_EQ(full["user"].asString(), "");
    EXPECT_EQ(full["type"].asString(), "stu");
    EXPECT_EQ(full["screen"].asString(), "600*800");
    EXPECT_TRUE(std::regex_match(full["memory"].asString(), std::regex(R"(mem:\d+M,vmem:\d+M)")));
    EXPECT_EQ(full["harddisk"].asString().rfind("Available drives are: \n", 0), 0u);
    std::string mac = full["mac"].asString();
    // The MAC may be empty; otherwise it must be six uppercase hex pairs joined by dashes.
    EXPECT_TRUE(mac.empty() || std::regex_match(mac, std::regex("([0-9A-F]{2}-){5}[0-9A-F]{2}"))) << mac;
    EXPECT_TRUE(std::regex_match(full["time"].asString(), kTimeText));
    for (const auto& name : names) {
        EXPECT_TRUE(full[name].isString()) << name;
    }

    // Once an examinee number is known, heartbeats switch to the short form with only cmd, time
    // and user.
    context.SetZkzh(L"65246291");
    ASSERT_TRUE(WaitFor([&] { return Messages("XSHEART").back()["message"].size() == 3; }, 5s));
    std::string body = SiteSim::Body(Messages("XSHEART").back());
    // Checks the exact bytes: member order, no spaces and a single trailing newline.
    EXPECT_TRUE(std::regex_match(
        body, std::regex(
                  R"(\{"cmd":"XSHEART","time":"\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2}","user":"65246291"\}\n)")))
        << body;
}

TEST_F(ConnectionTest, HeartbeatEvery200MsForShortIntervals)
{
    Use(L"100");
    CLogicClient client(context);
    ASSERT_TRUE(client.Connect());
    ASSERT_TRUE(sim->WaitCount("received", 8, 10));
    auto hearts = Messages("XSHEART");
    ASSERT_GE(hearts.size(), 8u);
    // Measures from the second to the eighth heartbeat, six gaps, so the first heartbeat's own
    // delay does not count; the average must fall between 0.17 s and 0.40 s even though the
    // setting is 100.
    double span = hearts[7]["t"].asDouble() - hearts[1]["t"].asDouble();
    EXPECT_GT(span / 6, 0.17);
    EXPECT_LT(span / 6, 0.40);
    EXPECT_EQ(client.GetHeartInterval(), 100);
}

TEST_F(ConnectionTest, HeartbeatEveryFiveSecondsByDefault)
{
    struct Case
    {
        std::wstring heart;
    } cases[] = {{L"5000"}, {L""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.heart.begin(), c.heart.end()));
        // The simulator lives across both iterations, so heartbeats from the earlier client are
        // counted first and skipped.
        int before = static_cast<int>(Messages("XSHEART").size());
        Use(c.heart);
        CLogicClient client(context);
        auto start = std::chrono::steady_clock::now();
        ASSERT_TRUE(client.Connect());
        ASSERT_TRUE(sim->WaitCount("received", before + 1, 10));
        double first = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // Both "5000" and an empty setting give a first heartbeat between 4.8 s and 6.5 s after
        // Connect and report an interval of 5000.
        EXPECT_GT(first, 4.8);
        EXPECT_LT(first, 6.5);
        EXPECT_EQ(client.GetHeartInterval(), 5000);
        if (c.heart.empty()) {
            continue; // one interval is enough to show the default
        }
        ASSERT_TRUE(sim->WaitCount("received", before + 2, 10));
        auto hearts = Messages("XSHEART");
        double gap = hearts[before + 1]["t"].asDouble() - hearts[before]["t"].asDouble();
        EXPECT_GT(gap, 4.8);
        EXPECT_LT(gap, 5.8);
    }
}

TEST_F(ConnectionTest, ReconnectsAfterTheServerDropsTheLink)
{
    Use(L"100");
    RecordingObserver observer;
    CLogicClient client(context);
    client.SetObserver(observer.Function(), &observer);
    ASSERT_TRUE(client.Connect());
    // Past the connect thread's first delay of 1.5 s: eight heartbeats 200 ms apart.
    ASSERT_TRUE(sim->WaitCount("received", 8, 10));
    auto dropped = std::chrono::steady_clock::now();
    // Drops the one open connection; the client must connect again in under a second and report
    // code 5.
    ASSERT_EQ(sim->Command("drop"), "ok 1");
    ASSERT_TRUE(sim->WaitCount("accepted", 2, 5));
    double reconnect = std::chrono::duration<double>(std::chrono::steady_clock::now() - dropped).count();
    EXPECT_LT(reconnect, 1.0);
    ASSERT_TRUE(observer.WaitCodes(1));
    EXPECT_EQ(observer.Codes().front(), 5);
    // Heartbeats come again, on the new connection.
    ASSERT_TRUE(WaitFor(
        [&] { return !Messages("XSHEART").empty() && Messages("XSHEART").back()["conn"].asInt() == 2; }, 5s));

    // A changed port is used from the next connect on.
    TempDir otherDir;
    SiteSim other(otherDir.Path());
    ASSERT_TRUE(other.Ready());
    // The port is read again from the context on each connect: after the next drop, the client
    // reaches the second simulator.
    context.Set(L"127.0.0.1", other.PortText(), L"100");
    ASSERT_EQ(sim->Command("drop"), "ok 1");
    ASSERT_TRUE(other.WaitCount("received", 1, 5));
}

TEST_F(ConnectionTest, TenFailedSendsEndTheHeartbeatUntilTheNextConnection)
{
    Use(L"100");
    linktest::SwitchableTransport* transport = nullptr;
    // The factory keeps a raw pointer to the transport it makes, so the test can count sends and
    // make them fail; the client owns the transport.
    CLogicClient client(context, [&](tallyro::IPackListener& listener) {
        auto made = std::make_unique<linktest::SwitchableTransport>(listener);
        transport = made.get();
        return made;
    });
    ASSERT_TRUE(client.Connect());
    ASSERT_TRUE(sim->WaitCount("received", 1, 10));
    int calls = transport->sendCalls;
    transport->failSends = true;
    ASSERT_TRUE(WaitFor([&] { return transport->sendCalls >= calls + 10; }, 5s));
    // The eleventh would come 200 ms later; a whole second passes without one.
    EXPECT_FALSE(WaitFor([&] { return transport->sendCalls > calls + 10; }, 1s));
    // Ten failed sends stop the heartbeat but do not mark the client as disconnected.
    EXPECT_TRUE(client.IsConnected());

    transport->failSends = false;
    int received = static_cast<int>(sim->Records().size());
    ASSERT_EQ(sim->Command("drop"), "ok 1");
    ASSERT_TRUE(sim->WaitCount("accepted", 2, 5));
    // After a new connection is accepted, heartbeats resume on it.
    EXPECT_TRUE(sim->WaitCount("received", received + 2, 5));
}

TEST_F(ConnectionTest, SubmissionBytesOnTheWire)
{
    // A 60000 setting keeps heartbeats out of the received count, so only the three submissions
    // arrive.
    Use(L"60000");
    RecordingObserver observer;
    CLogicClient client(context);
    client.SetObserver(observer.Function(), &observer);
    // SendSubmit connects when no connection is open yet.
    ASSERT_TRUE(client.SendSubmit(L"65246291", 4)); // connects first
    ASSERT_TRUE(client.SendSubmit(L"张三", 1));
    ASSERT_TRUE(client.SendSubmit(L"", 2));
    ASSERT_TRUE(sim->WaitCount("received", 3, 5));
    auto submits = Messages("XSSUBMIT");
    ASSERT_EQ(submits.size(), 3u);
    EXPECT_EQ(SiteSim::Body(submits[0]), "{\"cmd\":\"XSSUBMIT\",\"id\":\"65246291\",\"type\":4}\n");
    // The recorded size of 44 equals the body shown above, newline included.
    EXPECT_EQ(submits[0]["size"].asInt(), 44);
    // Wide text in the id is sent as GBK bytes, the same bytes as the GBK name in the analyzer
    // tests.
    EXPECT_EQ(SiteSim::Body(submits[1]), "{\"cmd\":\"XSSUBMIT\",\"id\":\"\xd5\xc5\xc8\xfd\",\"type\":1}\n");
    EXPECT_EQ(SiteSim::Body(submits[2]), "{\"cmd\":\"XSSUBMIT\",\"id\":\"\",\"type\":2}\n");

    // A refusal of the submission reports 15 and changes nothing else.
    sim->Command(R"(send {"cmd":"XSSUBMIT","result":"0"})");
    ASSERT_TRUE(observer.WaitCodes(1));
    EXPECT_EQ(observer.Codes(), std::vector<int>{15});
    EXPECT_TRUE(client.IsConnected());

    // A result value with ANSI text passes through unchanged.
    Json::Value value(Json::objectValue);
    value["cmd"] = "XSHEART";
    value["user"] = "\xd5\xc5\xc8\xfd";
    ASSERT_TRUE(client.SendResult(value));
    ASSERT_TRUE(sim->WaitCount("received", 4, 5));
    EXPECT_EQ(SiteSim::Body(sim->Records().back()), "{\"cmd\":\"XSHEART\",\"user\":\"\xd5\xc5\xc8\xfd\"}\n");
}

TEST(ConnectionDown, SubmissionFailsAfterOneConnectAttempt)
{
    FakeContext context;
    // Nothing listens on this port, so the connect is refused at once.
    context.Set(L"127.0.0.1", std::to_wstring(linktest::UnusedPort()), L"100");
    CLogicClient client(context);
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(client.SendSubmit(L"65246291", 4));
    // The single refused attempt must return within a second.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    EXPECT_FALSE(client.IsConnected());
}

TEST(ConnectionDown, RetriesSilentlyAndShutsDownAtOnce)
{
    FakeContext context;
    context.Set(L"127.0.0.1", std::to_wstring(linktest::UnusedPort()), L"");
    RecordingObserver observer;
    auto client = std::make_unique<CLogicClient>(context);
    client->SetObserver(observer.Function(), &observer);
    EXPECT_FALSE(client->Connect());
    // The connect thread waits 1.5 s, then tries every 500 ms: nothing is reported.
    EXPECT_FALSE(observer.WaitCodes(1, 2500ms));
    auto start = std::chrono::steady_clock::now();
    client.reset();
    // Destroying the client must stop the retry thread within a second, even in the middle of its
    // waits.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
}

TEST_F(ConnectionTest, HostileServerInputNeitherCrashesNorStopsTheClient)
{
    Use(L"200");
    RecordingObserver observer;
    CLogicClient client(context);
    client.SetObserver(observer.Function(), &observer);
    ASSERT_TRUE(client.Connect());
    ASSERT_TRUE(sim->WaitCount("accepted", 1, 5));
    // Unparsable text, an unknown command, a lowercase command, a refusal, a mistyped member and
    // raw non-JSON bytes; six lines yield the five codes below, in this order.
    for (const char* line :
         {"send x", R"(send {"cmd":"NOSUCH","result":"1"})", R"(send {"cmd":"kdlogin","result":"1"})",
          R"(send {"cmd":"KDTESTFLAGS","result":"0"})",
          R"(send {"cmd":"KDTESTFLAGS","result":"1","flag":"three"})", "sendhex d5c5c8fd"}) {
        EXPECT_EQ(sim->Command(line), "ok 1") << line;
    }
    ASSERT_TRUE(observer.WaitCodes(5));
    EXPECT_EQ(observer.Codes(), (std::vector<int>{16, 16, 15, 17, 7}));
    // Still the first connection, still beating.
    int received = static_cast<int>(sim->Records().size());
    ASSERT_TRUE(sim->WaitCount("received", received + 1, 5));
    // Still exactly one accepted connection, so none of that input made the client reconnect.
    EXPECT_NE(sim->Command("status").find("\"accepted\": 1,"), std::string::npos);

    // A header beyond the maximum closes the connection; the client comes back.
    EXPECT_EQ(sim->Command("raw 01000400"), "ok 1");
    ASSERT_TRUE(sim->WaitCount("accepted", 2, 5));
    // So does a pack cut by the server closing inside it.
    EXPECT_EQ(sim->Command("raw 0a000000616263"), "ok 1");
    EXPECT_EQ(sim->Command("drop"), "ok 1");
    ASSERT_TRUE(sim->WaitCount("accepted", 3, 5));
    // The server accepts before the client has marked the new connection as up.
    ASSERT_TRUE(WaitFor([&] { return client.IsConnected(); }, 5s));
    // After two forced reconnects, a submission still goes through on the third connection.
    ASSERT_TRUE(client.SendSubmit(L"1", 1));
    ASSERT_TRUE(WaitFor([&] { return !Messages("XSSUBMIT").empty(); }, 5s));
}

TEST_F(ConnectionTest, ShutdownJoinsEveryThreadWithinASecond)
{
    Use(L"100");
    RecordingObserver observer;
    auto client = std::make_unique<CLogicClient>(context);
    client->SetObserver(observer.Function(), &observer);
    ASSERT_TRUE(client->Connect());
    ASSERT_TRUE(sim->WaitCount("received", 2, 5));
    // Starts the report thread as well, so the timed shutdown covers it too.
    client->ReportStatus(5); // the report thread runs too
    auto start = std::chrono::steady_clock::now();
    client.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    // Once the client is destroyed, its socket is closed and the simulator counts no open
    // connections.
    EXPECT_TRUE(
        WaitFor([&] { return sim->Command("status").find("\"connections\": 0") != std::string::npos; }, 5s));
}

TEST_F(ConnectionTest, TransportRefusesASecondStartAndKeepsConcurrentPacksWhole)
{
    // Counts closes so the test can prove Stop and destruction together produce exactly one
    // OnClose.
    struct Listener : tallyro::IPackListener
    {
        tallyro::HandleResult OnReceive(uint64_t, const uint8_t*, int) override
        {
            return tallyro::HandleResult::Ok;
        }
        tallyro::HandleResult OnClose(uint64_t, tallyro::SocketOperation, int) override
        {
            ++closes;
            return tallyro::HandleResult::Ok;
        }
        std::atomic<int> closes{0};
    } listener;
    std::set<std::string> sent;
    {
        tallyro::PackClient transport(listener);
        uint64_t id = 0;
        // The first successful Start hands back connection id 1; a second Start while connected is
        // refused.
        ASSERT_TRUE(transport.Start("127.0.0.1", sim->Port(), &id));
        EXPECT_EQ(id, 1u);
        EXPECT_FALSE(transport.Start("127.0.0.1", sim->Port()));
        // Sends with a null buffer or a zero length are rejected without touching the socket.
        EXPECT_FALSE(transport.Send(nullptr, 1));
        EXPECT_FALSE(transport.Send(reinterpret_cast<const uint8_t*>("x"), 0));
        std::vector<std::thread> senders;
        std::mutex lock;
        for (int t = 0; t < 4; ++t) {
            senders.emplace_back([&, t] {
                for (int i = 0; i < 100; ++i) {
                    // Each body is unique by thread and number, and its padding of i*37%3000 bytes
                    // (0 to 2997) varies the pack sizes, so interleaved or split writes would show
                    // up as bodies that do not match.
                    std::string body = "{\"cmd\":\"T" + std::to_string(t) + "\",\"n\":" + std::to_string(i) +
                                       ",\"pad\":\"" + std::string(static_cast<size_t>(i * 37 % 3000), 'p') +
                                       "\"}";
                    EXPECT_TRUE(transport.Send(reinterpret_cast<const uint8_t*>(body.data()),
                                               static_cast<int>(body.size())));
                    std::lock_guard<std::mutex> guard(lock);
                    sent.insert(body);
                }
            });
        }
        for (auto& sender : senders) {
            sender.join();
        }
        // 400 packs from four threads of 100 each must all arrive.
        ASSERT_TRUE(sim->WaitCount("received", 400, 10));
        EXPECT_TRUE(transport.Stop());
        EXPECT_TRUE(WaitFor([&] { return listener.closes == 1; }, 2s));
        // Send after Stop must fail.
        EXPECT_FALSE(transport.Send(reinterpret_cast<const uint8_t*>("x"), 1));
    }
    std::set<std::string> received;
    for (const auto& record : sim->Records()) {
        received.insert(SiteSim::Body(record));
    }
    // Equal sets mean that every pack arrived whole and none was merged with or cut by another
    // thread's pack.
    EXPECT_EQ(received, sent);
    // Destroying the stopped transport adds no second close.
    EXPECT_EQ(listener.closes, 1);
}

namespace {

// A listener whose one-place queue is taken: further connects wait unanswered.
class SilentServer
{
public:
    SilentServer()
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listener, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
        ::listen(m_listener, 0);
        socklen_t len = sizeof(addr);
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&addr), &len);
        // sin_port was left at zero, so the kernel chose the port; getsockname reads it back.
        port = ntohs(addr.sin_port);
        // This connection fills the listen queue, so a later connect waits without an answer.
        m_filler = ::socket(AF_INET, SOCK_STREAM, 0);
        ::connect(m_filler, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    }
    ~SilentServer()
    {
        ::close(m_filler);
        ::close(m_listener);
    }
    uint16_t port = 0;

private:
    int m_listener = -1;
    int m_filler = -1;
};

struct NullListener : tallyro::IPackListener
{
    tallyro::HandleResult OnReceive(uint64_t, const uint8_t*, int) override
    {
        return tallyro::HandleResult::Ok;
    }
    tallyro::HandleResult OnClose(uint64_t, tallyro::SocketOperation, int) override
    {
        return tallyro::HandleResult::Ok;
    }
};

} // namespace

TEST(ConnectionPending, StartWhileStartingIsRefusedAndStopCancelsIt)
{
    SilentServer server;
    NullListener listener;
    tallyro::PackClient transport(listener);
    std::atomic<bool> done{false};
    // Starts as true so the final check proves that Start actually returned false.
    bool started = true;
    std::thread first([&] {
        started = transport.Start("127.0.0.1", server.port);
        done = true;
    });
    // The first Start is blocked in its connect; a second Start during that time is refused.
    ASSERT_TRUE(WaitFor([&] { return transport.IsStarting(); }, 2s));
    EXPECT_FALSE(transport.Start("127.0.0.1", server.port));
    auto stop = std::chrono::steady_clock::now();
    // Stop must cancel the waiting connect, so the blocked Start returns, with false, within a
    // second.
    EXPECT_TRUE(transport.Stop());
    EXPECT_TRUE(WaitFor([&] { return done.load(); }, 1s));
    EXPECT_LT(std::chrono::steady_clock::now() - stop, 1s);
    first.join();
    EXPECT_FALSE(started);
    EXPECT_FALSE(transport.IsStarted());
}

TEST(ConnectionPending, ClientShutsDownAtOnceWhileItsConnectWaits)
{
    SilentServer server;
    FakeContext context;
    context.Set(L"127.0.0.1", std::to_wstring(server.port), L"");
    tallyro::PackClient* transport = nullptr;
    // The factory keeps a raw pointer so the test can observe the client's transport while the
    // client owns it.
    auto client = std::make_unique<CLogicClient>(context, [&](tallyro::IPackListener& listener) {
        auto made = std::make_unique<tallyro::PackClient>(listener);
        transport = made.get();
        return made;
    });
    // The connect thread's first attempt, 1.5 s after construction, waits for an answer.
    ASSERT_TRUE(WaitFor([&] { return transport->IsStarting(); }, 5s));
    auto start = std::chrono::steady_clock::now();
    client.reset();
    // Destroying the client must not wait for the pending connect to time out.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
}
