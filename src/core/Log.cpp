// Temporary stand-in until the log manager lands: the accessor exists, lines go nowhere.
#include "core/Log.h"

#include <atomic>

namespace tallyro {
namespace {
std::atomic<LogManager*> g_manager{nullptr};
}

LogManager* GetLogManager() { return g_manager.load(); }
void SetLogManager(LogManager* manager) { g_manager.store(manager); }

std::string QualifiedFunctionName(const char* prettyFunction) { return prettyFunction ? prettyFunction : ""; }

void LogAtCallSite(int, const std::string&, const char*, int, const char*, const void*) {}

} // namespace tallyro
