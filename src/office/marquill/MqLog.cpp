/*
 * Prefixes each log line with "marquill: " and sends it to the host's sink if one is set,
 * otherwise to standard error.
 */
#include "MqLog.h"

#include <atomic>
#include <cstdio>

namespace marquill {
namespace {

// Atomic, so SetLogSink and Log may run on different threads without a lock.
std::atomic<MqLogCallback> g_sink{nullptr};

} // namespace

void SetLogSink(MqLogCallback sink)
{
    g_sink = sink;
}

void Log(int32_t level, const std::string& message)
{
    const std::string line = "marquill: " + message;
    if (MqLogCallback sink = g_sink.load()) {
        sink(level, line.c_str());
    } else {
        std::fprintf(stderr, "%s\n", line.c_str());
    }
}

} // namespace marquill
