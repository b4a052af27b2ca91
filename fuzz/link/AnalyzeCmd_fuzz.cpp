// Any bytes as one received pack: AnalyzeCmd and every analyzer handle them without a crash.
// The clock setter refuses everything, so a fuzzed KDLOGIN never touches the clock.
#include "core/SysTime.h"
#include "link/LogicClient.h"
#include "link/OfflineLink.h"

#include <memory>

namespace {

class SilentWindow final : public tallyro::IObserverWindow
{
public:
    bool IsLiveWindow() const override { return true; }
    void ShowStatusBox(int, const std::wstring&, const std::wstring&) override {}
};

tallyro::EmptyLinkContext g_context;
SilentWindow g_window;
CLogicClient* g_client = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    tallyro::SetClockSetter([](const tallyro::SystemTime&) { return false; });
    g_client = new CLogicClient(g_context, tallyro::OfflineTransportFactory());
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
