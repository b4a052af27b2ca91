// Call-site logging. Every part of the client logs through TLOG: it asks the process-wide
// log manager (which may be absent) whether the level is enabled for logger 0 and then
// writes the line with the product tag "Vantorix", the source file, line, qualified
// function name and a code address of the call site, whose module the line names.
#pragma once

#include <cstdint>
#include <string>

namespace tallyro {

enum LogLevel : int32_t
{
    LOG_LEVEL_TRACE = 0,
    LOG_LEVEL_DEBUG = 1,
    LOG_LEVEL_INFO = 2,
    LOG_LEVEL_WARN = 3,
    LOG_LEVEL_ERROR = 4,
    LOG_LEVEL_ALARM = 5,
    LOG_LEVEL_FATAL = 6,
};

class LogManager;

// The process-wide manager: null until start-up registers one. Registering does not take
// ownership; the registrant clears it before destroying the manager.
LogManager* GetLogManager();
void SetLogManager(LogManager* manager);

// "void CLogicClient::SendHeart(int)" -> "CLogicClient::SendHeart".
std::string QualifiedFunctionName(const char* prettyFunction);

// The body of TLOG; `prettyFunction` is __PRETTY_FUNCTION__ of the call site. A null address
// stands for the code that called LogAtCallSite. (The return address of the function holding
// the call would name the module of its caller: libc for main, Qt for a slot.)
__attribute__((noinline)) void LogAtCallSite(int level, const std::string& message, const char* file,
                                             int line, const char* prettyFunction,
                                             const void* address = nullptr);

} // namespace tallyro

#define TLOG(level, message)                                                                                 \
    ::tallyro::LogAtCallSite((level), (message), __FILE__, __LINE__, __PRETTY_FUNCTION__)
// A line written in the name of another source and function (the entry point's lines).
#define TLOG_AS(level, message, file, function)                                                              \
    ::tallyro::LogAtCallSite((level), (message), (file), __LINE__, (function))

#define TLOG_TRACE(message) TLOG(::tallyro::LOG_LEVEL_TRACE, message)
#define TLOG_DEBUG(message) TLOG(::tallyro::LOG_LEVEL_DEBUG, message)
#define TLOG_INFO(message) TLOG(::tallyro::LOG_LEVEL_INFO, message)
#define TLOG_WARN(message) TLOG(::tallyro::LOG_LEVEL_WARN, message)
#define TLOG_ERROR(message) TLOG(::tallyro::LOG_LEVEL_ERROR, message)
#define TLOG_ALARM(message) TLOG(::tallyro::LOG_LEVEL_ALARM, message)
#define TLOG_FATAL(message) TLOG(::tallyro::LOG_LEVEL_FATAL, message)
