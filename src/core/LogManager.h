// The process-wide diagnostic log. Lines are formatted and written synchronously on the calling
// thread; each line opens the logger's file, appends and closes it again under the file lock, so
// a line is on disk when WriteLog returns. A writer thread only announces the start, lists the
// loggers and closes files at stop.
#pragma once

#include "core/Log.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace tallyro {

constexpr int LOGGER_MAX = 10;

// Chooses the folder and name of a log file.
class OutputFileNamer
{
public:
    virtual ~OutputFileNamer() = default;
    // Whether a "YYYY_MM/" folder is added to the logger's path.
    virtual bool UseMonthFolder() const { return false; }
    // Whether a change of calendar day starts a new file with index 0.
    virtual bool NewFileOnDayChange() const { return false; }
    // Writes the file name ("%s-%d.log" of the logger name and file index by default) into
    // buffer of capacity bytes, terminator included.
    virtual bool BuildFileName(char* buffer, size_t capacity, const std::tm& localTime,
                               const std::string& name, uint32_t processId, uint32_t fileIndex) const;
};

// Where a line's time and ids come from. Tests fix them to check whole lines.
struct LogIdentity
{
    std::function<int64_t()> nowMilliseconds; // since 1970-01-01 UTC; empty: the system clock
    std::function<uint32_t()> threadId;       // empty: the calling thread's kernel id
    uint32_t processId = 0;                   // 0: the real process id
};

// One logger slot. Flags read by every line without a lock are atomic; name and path are
// guarded by the settings lock, the file state by the file lock.
struct LoggerSettings
{
    std::string key;
    std::string name;
    std::string path = "./log/";
    std::atomic<int> level{LOG_LEVEL_DEBUG};
    std::atomic<bool> display{true};
    std::atomic<bool> outfile{true};
    std::atomic<uint32_t> limitsize{100}; // MiB
    std::atomic<bool> enable{false};
    std::atomic<bool> fileline{true};

    int64_t fileCreateTime = 0; // seconds since 1970 of the line that opened the current file
    uint32_t fileIndex = 0;
    uint64_t bytesWritten = 0; // bytes in the current file, those found at opening included
    int fd = -1;
    bool settingsChanged = false;
};

class LogManager
{
public:
    LogManager();
    ~LogManager();
    LogManager(const LogManager&) = delete;
    LogManager& operator=(const LogManager&) = delete;

    // Logger id for the key (cleaned of a byte-order mark and surrounding blanks), -1 if none is free.
    int CreateLogger(const char* key);
    int LookupLogger(const char* key) const;
    bool Start();
    bool Stop();
    bool IsRunning() const { return m_running.load(); }

    bool IsLevelEnabled(int id, int level) const;
    bool IsLevelEnabled(const char* key, int level) const;
    bool WriteLog(int id, int level, const char* tag, const char* message, const char* file, int line,
                  const char* function, const void* address);
    bool WriteLog(const char* key, int level, const char* tag, const char* message, const char* file,
                  int line, const char* function, const void* address);

    bool SetLoggerEnable(int id, bool enable);
    bool SetLoggerName(int id, const std::string& name);
    bool SetLoggerPath(int id, const std::string& path);
    bool SetLoggerLevel(int id, int level);
    bool SetLoggerFileLine(int id, bool enable);
    bool SetLoggerDisplay(int id, bool enable);
    bool SetLoggerOutFile(int id, bool enable);
    bool SetLoggerLimitSize(int id, uint32_t limitMiB);
    // Not owned; null restores the default namer.
    void SetOutputFileNamer(const OutputFileNamer* namer);
    // Call before Start.
    void SetIdentity(LogIdentity identity);

    bool IsLoggerEnabled(int id) const;
    bool IsLoggerOutFile(int id) const;
    int EnabledLoggerCount() const;
    uint64_t TotalLines() const { return m_totalLines.load(); }
    uint64_t TotalBytes() const { return m_totalBytes.load(); }
    const std::string& ProcessName() const { return m_processName; }

private:
    bool ValidId(int id) const { return id >= 0 && id <= m_lastId.load(); }
    int64_t NowMilliseconds() const;
    uint32_t ThreadId() const;
    int OpenLogger(int id, int level, int64_t seconds, const std::tm& localTime);
    bool CloseLogger(int id);
    void Run();
    // Runs a change of name, path or enable under the settings lock and marks the settings changed.
    bool ChangeSettings(int id, const std::function<void(LoggerSettings&)>& change);
    template <typename T, typename V> bool SetFlag(int id, std::atomic<T> LoggerSettings::*field, V value)
    {
        if (!ValidId(id)) {
            return false;
        }
        (m_loggers[id].*field) = value;
        return true;
    }

    LoggerSettings m_loggers[LOGGER_MAX];
    std::atomic<int> m_lastId{0};
    std::map<std::string, int> m_ids;
    std::string m_processName;
    uint32_t m_processId = 0;
    LogIdentity m_identity;
    std::atomic<const OutputFileNamer*> m_namer;

    mutable std::mutex m_fileLock;
    mutable std::mutex m_settingsLock;

    std::atomic<bool> m_running{false};
    std::atomic<bool> m_quit{false};
    std::thread m_thread;
    std::mutex m_wakeLock;
    std::condition_variable m_wake;
    int m_startSignals = 0; // the start semaphore's count, guarded by m_wakeLock

    std::atomic<uint64_t> m_totalLines{0};
    std::atomic<uint64_t> m_totalBytes{0};
};

} // namespace tallyro
