// A connection client without a network: a transport that never connects and a context
// with empty settings. For handling messages on their own (benchmarks, fuzzing, tests).
#pragma once

#include "link/LogicClient.h"
#include "link/PackTransport.h"

#include <atomic>
#include <memory>

namespace tallyro {

class OfflineTransport : public IPackTransport
{
public:
    void SetKeepAliveTime(uint32_t) override {}
    void SetKeepAliveInterval(uint32_t) override {}
    bool Start(const std::string&, uint16_t, uint64_t*) override
    {
        ++starts;
        return false;
    }
    bool Stop() override { return true; }
    void Shutdown() override {}
    bool Send(const uint8_t*, int, int) override { return false; }
    bool SendWritten(const uint8_t*, int, int) override { return false; }
    bool IsStarted() const override { return false; }
    uint64_t GetConnectionId() const override { return 0; }

    std::atomic<int> starts{0};
};

class EmptyLinkContext : public ILinkContext
{
public:
    LinkSettings GetLinkSettings() const override { return {}; }
    std::wstring GetZkzh() const override { return std::wstring(); }
};

inline TransportFactory OfflineTransportFactory()
{
    return [](IPackListener&) { return std::make_unique<OfflineTransport>(); };
}

} // namespace tallyro
