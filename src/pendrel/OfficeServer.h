// The office behind the plugin's exports: one soffice process listening on a private pipe,
// with a private user profile, driven through a short-lived UNO helper per call.
#pragma once

#include "pendrel/ChildProcess.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace pendrel {

// Options by key (PendrelSetOption); limits in milliseconds.
struct OfficeOptions
{
    std::string office = "soffice"; // "office": the office program
    std::string helper;             // "helper": the UNO helper; beside the plugin by default
    std::string workDir;            // "workdir": profile and office log; ./pendrel by default
    std::string vclPlugin;          // "vclplugin": SAL_USE_VCLPLUGIN for the office, if set
    int initLimitMs = 60000;        // "initlimit": until a fresh office answers
    int openLimitMs = 30000;        // "openlimit": until a document is shown
    int closeLimitMs = 15000;       // "closelimit": until a document is saved and closed
    int exitLimitMs = 10000;        // "exitlimit": until the office has ended

    // False for an unknown key or a bad number.
    bool Set(const std::string& key, const std::string& value);
};

using LogSink = std::function<void(int level, const char* function, const std::string& message)>;

class OfficeServer
{
public:
    explicit OfficeServer(LogSink log);
    ~OfficeServer();
    OfficeServer(const OfficeServer&) = delete;
    OfficeServer& operator=(const OfficeServer&) = delete;

    OfficeOptions& Options() { return m_options; }
    bool Init(int32_t type);
    bool Open(const std::string& path);
    bool Close(int32_t type);
    bool Exit(int32_t type);

private:
    bool StartOffice();
    // Ends the office at once; a lock it leaves on the open document is removed.
    void EndOffice();
    // Runs the helper with the pipe name and args; its exit code, -1 on time-out.
    int RunHelper(const std::vector<std::string>& args, int limitMs, std::string& output);
    std::string HelperPath() const;
    std::string WorkDir() const;
    void Log(int level, const char* function, const std::string& message) const;

    OfficeOptions m_options;
    LogSink m_log;
    std::unique_ptr<ChildProcess> m_office;
    std::string m_pipe;
    std::string m_openPath;
    int32_t m_type = -1;
    bool m_serving = false;
};

// The service name that fits a document type, empty where the extension decides.
const char* DocumentServiceForType(int32_t type);
// The lock file LibreOffice keeps beside an open document.
std::string LockFilePath(const std::string& document);

} // namespace pendrel
