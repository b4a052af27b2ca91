// The exported entry points: one office server per process, calls serialised; nothing escapes.
#include "pendrel/Pendrel.h"

#include "core/WidePath.h"
#include "pendrel/OfficeServer.h"

#include <cstdio>
#include <mutex>
#include <string>

namespace {

// Held for the whole of each entry call, so calls from several threads run one at a time, and by
// PendrelSetLogger while it swaps the logger.
std::mutex g_lock;
PendrelLogFn g_logger = nullptr;

// Without a logger the line goes to stderr, and the level is dropped.
void WriteLog(int level, const char* function, const std::string& message)
{
    if (g_logger) {
        g_logger(level, function, message.c_str());
    } else {
        std::fprintf(stderr, "pendrel: %s: %s\n", function, message.c_str());
    }
}

pendrel::OfficeServer& Server()
{
    // Created on first use and destroyed at process exit, where its destructor ends an office
    // still running.
    static pendrel::OfficeServer server(WriteLog);
    return server;
}

// Turns the call's bool into 1 or 0 and any exception into 0 with an error line; the lock is taken
// inside the try, so a failure to lock is caught too.
template <typename Call> int32_t Guarded(const char* function, Call call)
{
    try {
        std::lock_guard<std::mutex> lock(g_lock);
        return call() ? 1 : 0;
    } catch (const std::exception& error) {
        WriteLog(4, function, error.what());
    } catch (...) {
        WriteLog(4, function, "unexpected failure");
    }
    return 0;
}

} // namespace

extern "C" int32_t InitServ(int32_t type)
{
    return Guarded("Pendrel::InitServ", [&] { return Server().Init(type); });
}

extern "C" int32_t Open(const wchar_t* path)
{
    // A null or empty path is refused without locking or touching the server.
    if (!path || !*path) {
        return 0;
    }
    return Guarded("Pendrel::Open", [&] { return Server().Open(tallyro::WidePathToUtf8(path)); });
}

extern "C" int32_t Close(int32_t type)
{
    return Guarded("Pendrel::Close", [&] { return Server().Close(type); });
}

extern "C" int32_t ExitServ(int32_t type)
{
    return Guarded("Pendrel::ExitServ", [&] { return Server().Exit(type); });
}

extern "C" void PendrelSetOption(const char* key, const char* value)
{
    if (!key || !value) {
        return;
    }
    Guarded("PendrelSetOption", [&] {
        if (!Server().Options().Set(key, value)) {
            WriteLog(3, "PendrelSetOption", std::string("option ignored: ") + key + "=" + value);
        }
        return true;
    });
}

extern "C" void PendrelSetLogger(PendrelLogFn logger)
{
    std::lock_guard<std::mutex> lock(g_lock);
    g_logger = logger;
}
