// The pack connection as the connection client sees it: a TCP client that frames every
// message as one pack, delivers whole packs and reports each closed connection once.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace tallyro {

enum class SocketOperation
{
    Unknown = 0,
    Connect = 2,
    Send = 3,
    Receive = 4,
    Close = 5,
};

enum class HandleResult
{
    Ok = 0,
    Ignore = 1,
    Error = 2,
};

// Notifications of the transport, delivered on the transport's own thread, one at a time.
class IPackListener
{
public:
    virtual ~IPackListener() = default;
    virtual HandleResult OnReceive(uint64_t connId, const uint8_t* data, int length) = 0;
    // Once per connection, after its last pack.
    virtual HandleResult OnClose(uint64_t connId, SocketOperation operation, int errorCode) = 0;
};

class IPackTransport
{
public:
    virtual ~IPackTransport() = default;
    virtual void SetKeepAliveTime(uint32_t ms) = 0;
    virtual void SetKeepAliveInterval(uint32_t ms) = 0;
    // Connects synchronously; true when the connection is up on return, with its id in
    // `connId`. Refused while started or starting.
    virtual bool Start(const std::string& address, uint16_t port, uint64_t* connId = nullptr) = 0;
    // Closes the connection or cancels a start; true when the transport is stopped after it.
    virtual bool Stop() = 0;
    // Stops and refuses every later start; cancels a start in progress at once. Received packs
    // not yet handed to the listener are dropped.
    virtual void Shutdown() = 0;
    // Queues one whole pack; safe from any thread.
    virtual bool Send(const uint8_t* data, int length, int offset = 0) = 0;
    // Queues one whole pack and waits until it has been written to the socket; false when the
    // connection closes or the write fails first, or after `timeoutMs`.
    virtual bool SendWritten(const uint8_t* data, int length, int timeoutMs) = 0;
    virtual bool IsStarted() const = 0;
    // Id of the current (or last) connection; 0 before the first.
    virtual uint64_t GetConnectionId() const = 0;
};

using TransportFactory = std::function<std::unique_ptr<IPackTransport>(IPackListener&)>;

// The Boost.Asio pack client.
std::unique_ptr<IPackTransport> CreatePackClient(IPackListener& listener);

} // namespace tallyro
