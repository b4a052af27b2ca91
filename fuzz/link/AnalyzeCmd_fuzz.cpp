// Any bytes as one received pack: AnalyzeCmd and every analyzer handle them without a crash.
// The clock setter refuses everything, so a fuzzed KDLOGIN never touches the clock.
#include "core/SysUtil.h"
#include "link/LogicClient.h"

#include <memory>

namespace {

class NoTransport final : public tallyro::IPackTransport
{
public:
    void SetKeepAliveTime(uint32_t) override {}
    void SetKeepAliveInterval(uint32_t) override {}
    bool Start(const std::string&, uint16_t, uint64_t*) override { return false; }
    bool Stop() override { return true; }
    void Shutdown() override {}
    bool Send(const uint8_t*, int, int) override { return false; }
    bool IsStarted() const override { return false; }
    uint64_t GetConnectionId() const override { return 0; }
};

class NoContext final : public tallyro::ILinkContext
{
public:
    tallyro::LinkSettings GetLinkSettings() const override { return {}; }
    std::wstring GetZkzh() const override { return L""; }
};

class SilentWindow final : public tallyro::IObserverWindow
{
public:
    bool IsLiveWindow() const override { return true; }
    void ShowStatusBox(int, const std::wstring&, const std::wstring&) override {}
};

NoContext g_context;
SilentWindow g_window;
CLogicClient* g_client = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    tallyro::SetClockSetter([](const tallyro::SystemTime&) { return false; });
    g_client =
        new CLogicClient(g_context, [](tallyro::IPackListener&) { return std::make_unique<NoTransport>(); });
    g_client->SetObserver([](int, CAnalyze*, tallyro::IObserverWindow*) {}, &g_window);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The pack's own buffer, exactly `size` bytes, no terminator.
    std::unique_ptr<char[]> pack(new char[size ? size : 1]);
    std::copy(data, data + size, pack.get());
    g_client->AnalyzeCmd(pack.get(), static_cast<int>(size));
    return 0;
}
