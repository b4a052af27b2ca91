/*
 * Formats and stores lines for up to LOGGER_MAX logger slots. WriteLog checks the level and builds
 * the line in a fixed buffer through LineBuffer. It echoes the line to the console and, for file
 * output, opens the file through OpenLogger, appends and closes it, all under m_fileLock.
 * OpenLogger decides whether to roll by size, settings change or day, and asks the OutputFileNamer
 * for the name. Atomic flags are set by SetFlag without a lock; name, path and enable go through
 * ChangeSettings under m_settingsLock. Writes are dropped until Start, because only Run sets
 * m_running.
 */
#include "core/LogManager.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <system_error>
#include <unistd.h>

namespace tallyro {
namespace {

// Indexed by level 0 to 6. INFO and WARN are padded to five characters so the columns line up.
const char* const kLevelNames[] = {"TRACE", "DEBUG", "INFO ", "WARN ", "ERROR", "ALARM", "FATAL"};
// ANSI colours standing for the console attributes: INFO cyan, WARN yellow, ERROR red,
// ALARM green, FATAL magenta.
const char* const kLevelColours[] = {"", "", "\033[36m", "\033[33m", "\033[31m", "\033[32m", "\033[35m"};
constexpr const char* kColourReset = "\033[0m";
// A whole line, prefix included, holds at most 2047 bytes, so a message near Log.cpp's limit is
// cut here.
constexpr size_t kLineCapacity = 2048;
// A file name must fit in 99 bytes plus the terminator. Otherwise BuildFileName fails and file
// output for that logger is switched off.
constexpr size_t kFileNameCapacity = 100;

// Keeps the colour, text and reset of two coloured lines from interleaving.
std::mutex g_consoleLock;

const char* LevelName(int level)
{
    // An out-of-range level prints an empty name instead of reading past the table.
    return level >= LOG_LEVEL_TRACE && level <= LOG_LEVEL_FATAL ? kLevelNames[level] : "";
}

// TRACE and DEBUG go to standard output wherever it leads; the coloured levels only to a terminal.
void WriteConsole(int level, const char* text, size_t length)
{
    if (level <= LOG_LEVEL_DEBUG) {
        std::fwrite(text, 1, length, stdout);
        return;
    }
    if (isatty(STDOUT_FILENO) != 1) {
        return;
    }
    // A level above FATAL is written without colour. A negative level never reaches here, because
    // it went to plain output at the first test.
    const char* colour = level <= LOG_LEVEL_FATAL ? kLevelColours[level] : "";
    std::lock_guard<std::mutex> lock(g_consoleLock);
    std::fputs(colour, stdout);
    std::fwrite(text, 1, length, stdout);
    std::fputs(kColourReset, stdout);
    std::fflush(stdout);
}

void WriteConsoleFatal(const char* text)
{
    // Used for the manager's own errors. At FATAL they appear coloured, and only on a terminal.
    WriteConsole(LOG_LEVEL_FATAL, text, std::strlen(text));
}

const char* AfterLastSeparator(const char* path)
{
    // Accepts both '/' and '\\'. A path that ends in a separator gives an empty name.
    const char* name = path;
    for (const char* p = path; *p != '\0'; ++p) {
        if (*p == '/' || *p == '\\') {
            name = p + 1;
        }
    }
    return name;
}

std::string ModuleName(const void* address)
{
    Dl_info info{};
    // dladdr maps the code address to the executable or shared object that holds it. On failure
    // the line's module field is empty.
    if (dladdr(address, &info) == 0 || info.dli_fname == nullptr) {
        return std::string();
    }
    return AfterLastSeparator(info.dli_fname);
}

std::string ReadProcessName()
{
    char buf[4096];
    // readlink writes no terminator, hence the size minus one and the explicit '\0'. For example,
    // "/opt/app/client.bin" gives "client".
    ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
    if (n <= 0) {
        // "MainLog" is used when the executable path can't be read or leaves an empty name.
        return "MainLog";
    }
    buf[n] = '\0';
    std::string name = AfterLastSeparator(buf);
    size_t dot = name.rfind('.');
    // dot > 0 keeps a name whose only dot comes first, like ".hidden", whole.
    if (dot != std::string::npos && dot > 0) {
        name.erase(dot);
    }
    return name.empty() ? "MainLog" : name;
}

std::string CleanKey(const char* key)
{
    std::string k = key;
    // Drops a leading byte-order mark, so a key read from a file that has one matches the same key
    // written without it.
    if (k.compare(0, 3, "\xEF\xBB\xBF") == 0) {
        k.erase(0, 3);
    }
    const char* blanks = "\r\n\t ";
    size_t first = k.find_first_not_of(blanks);
    // An all-blank key cleans to the empty string, which is still stored as a key.
    if (first == std::string::npos) {
        return std::string();
    }
    size_t last = k.find_last_not_of(blanks);
    return k.substr(first, last - first + 1);
}

std::tm LocalTm(int64_t seconds)
{
    // Lines come many to a second: keep the last breakdown of this thread.
    thread_local int64_t cachedSeconds = INT64_MIN;
    thread_local std::tm cached{};
    // The cache is thread-local, so it needs no lock. 500 lines in the same second call
    // localtime_r once.
    if (seconds != cachedSeconds) {
        std::time_t t = static_cast<std::time_t>(seconds);
        localtime_r(&t, &cached);
        cachedSeconds = seconds;
    }
    return cached;
}

bool IsDirectory(const std::string& path)
{
    struct stat info
    {
    };
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Creates the folders of a log path one level at a time, stopping at the first failure.
void CreateLogDirectory(std::string path)
{
    // Backslashes become slashes and a trailing slash is ensured, so the loop below reaches every
    // folder level, the last one included.
    for (char& c : path) {
        if (c == '\\') {
            c = '/';
        }
    }
    if (path.empty() || path.back() != '/') {
        path += '/';
    }
    // For "logs/app/", the loop tries "logs" and then "logs/app". An absolute path gives an empty
    // first prefix, which is skipped.
    for (size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        std::string level = path.substr(0, slash);
        if (level.empty() || IsDirectory(level)) {
            continue;
        }
        // After a failure, the retried open in OpenLogger fails too, and file output is turned
        // off.
        if (mkdir(level.c_str(), 0777) != 0) {
            return;
        }
    }
}

const OutputFileNamer& DefaultNamer()
{
    static const OutputFileNamer* namer = new OutputFileNamer(); // shared and never freed
    return *namer;
}

// Zero means not yet fetched, so the gettid syscall runs once per thread.
thread_local uint32_t t_threadId = 0;

// Builds one line in a fixed buffer; what does not fit is cut, as a bounded printf would cut it.
class LineBuffer
{
public:
    // m_limit keeps one byte back, so the destructor can always place the terminator. The capacity
    // must be at least 1.
    LineBuffer(char* buffer, size_t capacity) : m_buffer(buffer), m_limit(capacity - 1) {}
    ~LineBuffer() { m_buffer[m_length] = '\0'; }

    LineBuffer& Text(const char* text)
    {
        if (text != nullptr) {
            // strnlen stops at the room left, so an overlong text is cut instead of written past
            // the buffer.
            const size_t n = strnlen(text, m_limit - m_length);
            std::memcpy(m_buffer + m_length, text, n);
            m_length += n;
        }
        return *this;
    }
    LineBuffer& Char(char c)
    {
        if (m_length < m_limit) {
            m_buffer[m_length++] = c;
        }
        return *this;
    }
    // Decimal, zero-padded to width digits (at most 20).
    LineBuffer& Number(long long value, size_t width = 0)
    {
        char digits[24];
        size_t n = 0;
        // Negating through unsigned keeps the most negative value representable: LLONG_MIN gives
        // 9223372036854775808.
        unsigned long long magnitude = value < 0 ? 0ULL - static_cast<unsigned long long>(value) : value;
        do {
            digits[n++] = static_cast<char>('0' + magnitude % 10);
            magnitude /= 10;
        } while (magnitude != 0);
        // Digits are built backward, so 7 with width 3 is stored as "700" and printed as "007".
        // Padding stops at the 24-byte array.
        while (n < width && n < sizeof(digits)) {
            digits[n++] = '0';
        }
        // The sign goes before the padding, so -5 with width 3 prints "-005".
        if (value < 0) {
            Char('-');
        }
        for (size_t i = n; i > 0; --i) {
            Char(digits[i - 1]);
        }
        return *this;
    }
    size_t Length() const { return m_length; }

private:
    char* m_buffer;
    size_t m_limit;
    size_t m_length = 0;
};

} // namespace

// Uses only the name and index; the time and process id are ignored. Returns false when snprintf
// fails or the name is cut. With capacity 100, a 95-character name needs 101 characters and
// returns false.
bool OutputFileNamer::BuildFileName(char* buffer, size_t capacity, const std::tm&, const std::string& name,
                                    uint32_t, uint32_t fileIndex) const
{
    int n = std::snprintf(buffer, capacity, "%s-%d.log", name.c_str(), static_cast<int>(fileIndex));
    return n > 0 && static_cast<size_t>(n) < capacity;
}

// Slot 0 is "Main": named after the executable and enabled from construction. Other slots stay
// disabled until CreateLogger fills them.
LogManager::LogManager()
    : m_processName(ReadProcessName()), m_processId(static_cast<uint32_t>(getpid())), m_namer(&DefaultNamer())
{
    LoggerSettings& main = m_loggers[0];
    main.key = "Main";
    main.name = m_processName;
    main.enable = true;
    m_ids["Main"] = 0;
}

LogManager::~LogManager()
{
    // m_quit stops Run even if it has not yet set m_running. Files are closed only after the
    // thread has ended.
    m_quit = true;
    m_running = false;
    m_wake.notify_all();
    if (m_thread.joinable()) {
        m_thread.join();
    }
    std::lock_guard<std::mutex> lock(m_fileLock);
    for (LoggerSettings& logger : m_loggers) {
        if (logger.fd >= 0) {
            close(logger.fd);
            logger.fd = -1;
        }
    }
}

void LogManager::SetIdentity(LogIdentity identity)
{
    // A zero process id in the identity keeps the real one taken at construction.
    if (identity.processId != 0) {
        m_processId = identity.processId;
    }
    m_identity = std::move(identity);
}

int64_t LogManager::NowMilliseconds() const
{
    // A set hook replaces the system clock. SetIdentity takes no lock against these reads.
    if (m_identity.nowMilliseconds) {
        return m_identity.nowMilliseconds();
    }
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

uint32_t LogManager::ThreadId() const
{
    if (m_identity.threadId) {
        return m_identity.threadId();
    }
    if (t_threadId == 0) {
        t_threadId = static_cast<uint32_t>(syscall(SYS_gettid));
    }
    return t_threadId;
}

int LogManager::CreateLogger(const char* key)
{
    if (key == nullptr) {
        return -1;
    }
    const std::string clean = CleanKey(key);
    std::lock_guard<std::mutex> lock(m_settingsLock);
    auto found = m_ids.find(clean);
    // A key that is already mapped gets its existing id back.
    if (found != m_ids.end() && found->second != -1) {
        return found->second;
    }
    // Ids are handed out in order under the lock. After Main, ids 1 to 9 can be created; the tenth
    // request fails.
    const int id = m_lastId.load() + 1;
    if (id >= LOGGER_MAX) {
        WriteConsoleFatal(
            "log4z: CreateLogger can not create|writeover, because loggerid need < LOGGER_MAX! \r\n");
        return -1;
    }
    m_ids[clean] = id;
    LoggerSettings& logger = m_loggers[id];
    logger.key = clean;
    logger.name = clean;
    logger.enable = true;
    // m_lastId is raised only after the slot is filled, because ValidId and the loops read it
    // without the settings lock.
    m_lastId = id;
    return id;
}

int LogManager::LookupLogger(const char* key) const
{
    if (key == nullptr) {
        return -1;
    }
    std::lock_guard<std::mutex> lock(m_settingsLock);
    // No cleaning here: a key with a byte-order mark or blanks is looked up exactly as given.
    auto found = m_ids.find(key);
    return found == m_ids.end() ? -1 : found->second;
}

bool LogManager::Start()
{
    // One writer thread per manager. After Stop has joined the thread, Start may run again.
    if (m_running || m_thread.joinable()) {
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(m_wakeLock);
        // Reset under the wake lock, so a signal left from an earlier run cannot satisfy the wait
        // below.
        m_startSignals = 0;
    }
    try {
        m_thread = std::thread(&LogManager::Run, this);
    } catch (const std::system_error&) {
        std::printf("log4z: create log4z thread error! \r\n\n");
        return false;
    }
    std::unique_lock<std::mutex> lock(m_wakeLock);
    // Waits up to 3000 ms. Run signals only after writing its start and logger lines, so those
    // lines come before any line the caller writes.
    if (!m_wake.wait_for(lock, std::chrono::milliseconds(3000), [this] { return m_startSignals > 0; })) {
        return false;
    }
    // Consumes the signal, leaving the count at 0 for the next Start.
    --m_startSignals;
    return true;
}

bool LogManager::Stop()
{
    // exchange lets only the first of concurrent Stop calls proceed. A manager that is not running
    // returns false.
    if (!m_running.exchange(false)) {
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(m_wakeLock); // no wake-up lost between test and wait
    }
    m_wake.notify_all();
    // The join is skipped when Stop runs on the writer thread, since a thread cannot join itself.
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id()) {
        m_thread.join();
    }
    return true;
}

void LogManager::Run()
{
    // m_running is set here, not in Start, so lines written before the thread runs are dropped. A
    // destructor already under way keeps it off.
    if (!m_quit) {
        m_running = true;
    }
    // Goes through the normal checks, so it is skipped unless logger 0 is enabled for ALARM.
    WriteLog(0, LOG_LEVEL_ALARM, "logger",
             "-----------------  log4z thread started!   ----------------------------", nullptr, 0, nullptr,
             nullptr);
    // Each enabled slot is listed once with its settings; disabled slots are skipped.
    for (int id = 0; id <= m_lastId.load(); ++id) {
        const LoggerSettings& logger = m_loggers[id];
        if (!logger.enable) {
            continue;
        }
        std::string text;
        {
            std::lock_guard<std::mutex> lock(m_settingsLock);
            text = "logger id=" + std::to_string(id) + " key=" + logger.key + " name=" + logger.name +
                   " path=" + logger.path + " level=" + std::to_string(logger.level.load()) +
                   " display=" + (logger.display ? "1" : "0");
        }
        WriteLog(0, LOG_LEVEL_ALARM, "logger", text.c_str(), nullptr, 0, nullptr, nullptr);
    }
    {
        std::lock_guard<std::mutex> lock(m_wakeLock);
        ++m_startSignals;
    }
    m_wake.notify_all();

    // Every 100 ms, or at once on Stop, closes any file still open for a logger that has since
    // been disabled.
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(m_fileLock);
            for (int id = 0; id <= m_lastId.load(); ++id) {
                LoggerSettings& logger = m_loggers[id];
                if (!logger.enable && logger.fd >= 0) {
                    close(logger.fd);
                    logger.fd = -1;
                }
            }
        }
        std::unique_lock<std::mutex> lock(m_wakeLock);
        m_wake.wait_for(lock, std::chrono::milliseconds(100), [this] { return !m_running || m_quit; });
        if (!m_running || m_quit) {
            break;
        }
    }

    // Stop disables every logger and closes its file. After a later Start they stay off until
    // SetLoggerEnable turns them on again.
    for (int id = 0; id <= m_lastId.load(); ++id) {
        if (m_loggers[id].enable) {
            m_loggers[id].enable = false;
            std::lock_guard<std::mutex> lock(m_fileLock);
            CloseLogger(id);
        }
    }
}

bool LogManager::IsLevelEnabled(int id, int level) const
{
    // All four conditions must hold. With threshold DEBUG (1), a TRACE (0) line is dropped.
    return ValidId(id) && m_running && m_loggers[id].enable && level >= m_loggers[id].level;
}

bool LogManager::IsLevelEnabled(const char* key, int level) const
{
    const int id = LookupLogger(key);
    return id >= 0 && IsLevelEnabled(id, level);
}

bool LogManager::WriteLog(const char* key, int level, const char* tag, const char* message, const char* file,
                          int line, const char* function, const void* address)
{
    // An unknown key returns false without writing.
    const int id = LookupLogger(key);
    return id >= 0 && WriteLog(id, level, tag, message, file, line, function, address);
}

bool LogManager::WriteLog(int id, int level, const char* tag, const char* message, const char* file, int line,
                          const char* function, const void* address)
{
    if (!IsLevelEnabled(id, level)) {
        return false;
    }
    const int64_t now = NowMilliseconds();
    // C++ division truncates toward zero, so -1 ms gives 0 s and -1 ms. The correction turns that
    // into -1 s and 999 ms.
    int64_t seconds = now / 1000;
    int milliseconds = static_cast<int>(now % 1000);
    if (milliseconds < 0) {
        milliseconds += 1000;
        --seconds;
    }
    // Lines from Run pass no address and show an empty module field.
    const std::string module = address != nullptr ? ModuleName(address) : std::string();
    const std::tm t = LocalTm(seconds);
    LoggerSettings& logger = m_loggers[id];

    // "pid=%u tid=%u %d-%02d-%02d %02d:%02d:%02d.%03d %s %s %s \"%s\" " then, with file and line,
    // "%s (%s):%d " (function, file name, line), then "\r\n"; cut at 2047 bytes.
    char text[kLineCapacity];
    LineBuffer out(text, sizeof(text));
    out.Text("pid=").Number(m_processId).Text(" tid=").Number(ThreadId()).Char(' ');
    out.Number(t.tm_year + 1900).Char('-').Number(t.tm_mon + 1, 2).Char('-').Number(t.tm_mday, 2).Char(' ');
    out.Number(t.tm_hour, 2).Char(':').Number(t.tm_min, 2).Char(':').Number(t.tm_sec, 2).Char('.');
    out.Number(milliseconds, 3).Char(' ').Text(LevelName(level)).Char(' ').Text(module.c_str()).Char(' ');
    out.Text(tag).Text(" \"").Text(message).Text("\" ");
    // The function, file name and line are added only when the logger's fileline flag is on and a
    // file is given.
    if (logger.fileline && file != nullptr) {
        out.Text(function).Text(" (").Text(AfterLastSeparator(file)).Text("):").Number(line).Char(' ');
    }
    out.Text("\r\n");
    const size_t length = out.Length();
    // A line cut at 2047 bytes has bytes 2045 and 2046 overwritten with CR LF.
    if (length >= 2) { // a cut line still ends the line
        text[length - 2] = '\r';
        text[length - 1] = '\n';
    }

    if (logger.display) {
        WriteConsole(level, text, length);
    }
    // Debugger output has no counterpart here.

    if (logger.outfile) {
        // Open, write and close happen under one lock, so lines from several threads don't
        // interleave in the file and Run's pass cannot close a descriptor during a write.
        std::lock_guard<std::mutex> lock(m_fileLock);
        const int fd = OpenLogger(id, level, seconds, t);
        if (fd >= 0) {
            ssize_t written = ::write(fd, text, length);
            if (written > 0) {
                logger.bytesWritten += static_cast<uint64_t>(written);
            }
            // The file is closed after each line, so the next line reopens it and OpenLogger reads
            // its size again.
            CloseLogger(id);
            ++m_totalLines;
            m_totalBytes += length;
        }
    }
    return true;
}

// Returns the file of the record's logger, opened for this line, or -1. Called under the file lock.
int LogManager::OpenLogger(int id, int level, int64_t seconds, const std::tm& localTime)
{
    if (!ValidId(id)) {
        WriteConsoleFatal("log4z: openLogger can not open, invalide logger id! \r\n");
        return -1;
    }
    LoggerSettings& logger = m_loggers[id];
    if (!logger.enable || !logger.outfile || level < logger.level) {
        return -1;
    }
    const OutputFileNamer& namer = *m_namer.load();
    // limitsize is in MiB, and the shift converts it to bytes: 100 gives 104857600.
    const uint64_t limit = static_cast<uint64_t>(logger.limitsize.load()) << 20;
    bool changed;
    {
        std::lock_guard<std::mutex> lock(m_settingsLock);
        // Read under the settings lock, because ChangeSettings writes it there.
        changed = logger.settingsChanged;
    }
    const bool newDayPolicy = namer.NewFileOnDayChange();
    // A roll is due when the file has grown past the limit, or when the name, path or enable
    // setting has changed.
    const bool roll = logger.bytesWritten > limit || changed;
    bool sameDay = true;
    if (newDayPolicy || roll) {
        const std::tm created = LocalTm(logger.fileCreateTime);
        sameDay = created.tm_year == localTime.tm_year && created.tm_yday == localTime.tm_yday;
    }
    // Under the day policy, a new day restarts at index 0. Otherwise a roll goes to the next index
    // only on the same day with no settings change. Index 2 rolls to 3, but after SetLoggerName it
    // restarts at 0.
    if (!sameDay && newDayPolicy) {
        logger.fileIndex = 0;
        CloseLogger(id);
    } else if (roll) {
        logger.fileIndex = sameDay && !changed ? logger.fileIndex + 1 : 0;
        CloseLogger(id);
    }
    if (logger.fd >= 0) {
        return logger.fd;
    }

    logger.fileCreateTime = seconds;
    logger.bytesWritten = 0;
    std::string name;
    std::string folder;
    {
        std::lock_guard<std::mutex> lock(m_settingsLock);
        name = logger.name;
        folder = logger.path;
        // Cleared when the file opens, so one settings change causes exactly one restart at index
        // 0.
        logger.settingsChanged = false;
    }
    if (namer.UseMonthFolder()) {
        char month[32];
        // Appends a four-digit year and a two-digit month to a path that already ends in a
        // separator.
        std::snprintf(month, sizeof(month), "%04d_%02d/", localTime.tm_year + 1900, localTime.tm_mon + 1);
        folder += month;
    }
    // The bytes already in a file count toward its limit, so a log that outgrew the limit in an
    // earlier opening or run continues in the next index.
    for (;;) {
        char fileName[kFileNameCapacity];
        // If the namer cannot build a name, file output for this logger is turned off rather than
        // writing under a cut name.
        if (!namer.BuildFileName(fileName, sizeof(fileName), localTime, name, m_processId,
                                 logger.fileIndex)) {
            logger.outfile = false;
            return -1;
        }
        const std::string path = folder + fileName;
        // O_APPEND sends every write to the current end of the file. O_CLOEXEC keeps the
        // descriptor out of programs this process starts.
        int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        // Only a missing folder leads to creating the folders and one retry. Other errors go
        // straight to the failure below.
        if (fd < 0 && errno == ENOENT) {
            CreateLogDirectory(folder);
            fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        }
        if (fd < 0) {
            logger.outfile = false; // stays off for the rest of the run
            return -1;
        }
        struct stat info
        {
        };
        const uint64_t size = fstat(fd, &info) == 0 ? static_cast<uint64_t>(info.st_size) : 0;
        // A file already past the limit moves on to the next index: with 100 MiB, a 150 MiB "-0"
        // file leads to "-1". At UINT32_MAX the oversized file is used as it is.
        if (size > limit && logger.fileIndex < UINT32_MAX) {
            ::close(fd);
            ++logger.fileIndex;
            continue;
        }
        logger.bytesWritten = size;
        logger.fd = fd;
        return fd;
    }
}

// Called under the file lock.
bool LogManager::CloseLogger(int id)
{
    // An out-of-range id is reported on the console and fails. Closing a slot that is already
    // closed succeeds.
    if (!ValidId(id)) {
        WriteConsoleFatal("log4z: closeLogger can not close, invalide logger id! \r\n");
        return false;
    }
    LoggerSettings& logger = m_loggers[id];
    if (logger.fd >= 0) {
        ::close(logger.fd);
        logger.fd = -1;
    }
    return true;
}

bool LogManager::SetLoggerEnable(int id, bool enable)
{
    // Enable goes through ChangeSettings, so toggling it also makes the next file restart at index
    // 0.
    return ChangeSettings(id, [enable](LoggerSettings& logger) { logger.enable = enable; });
}

bool LogManager::SetLoggerName(int id, const std::string& name)
{
    // An empty name is refused before any lock is taken.
    return !name.empty() && ChangeSettings(id, [&name](LoggerSettings& logger) { logger.name = name; });
}

bool LogManager::SetLoggerPath(int id, const std::string& path)
{
    std::string folder = path;
    // A separator is appended when missing, so "logs" becomes "logs/" and file names join it
    // directly. An empty path is refused.
    if (!folder.empty() && folder.back() != '/' && folder.back() != '\\') {
        folder += '/';
    }
    return !folder.empty() && ChangeSettings(id, [&folder](LoggerSettings& logger) { logger.path = folder; });
}

bool LogManager::SetLoggerLevel(int id, int level)
{
    // These five settings are atomic. They are set without the settings lock and without marking a
    // change, so they never reset the file index; a lowered limit rolls by size instead.
    return SetFlag(id, &LoggerSettings::level, level);
}
bool LogManager::SetLoggerFileLine(int id, bool enable)
{
    return SetFlag(id, &LoggerSettings::fileline, enable);
}
bool LogManager::SetLoggerDisplay(int id, bool enable)
{
    return SetFlag(id, &LoggerSettings::display, enable);
}
bool LogManager::SetLoggerOutFile(int id, bool enable)
{
    return SetFlag(id, &LoggerSettings::outfile, enable);
}

bool LogManager::SetLoggerLimitSize(int id, uint32_t limitMiB)
{
    return SetFlag(id, &LoggerSettings::limitsize, limitMiB);
}

bool LogManager::ChangeSettings(int id, const std::function<void(LoggerSettings&)>& change)
{
    if (!ValidId(id)) {
        return false;
    }
    std::lock_guard<std::mutex> lock(m_settingsLock);
    change(m_loggers[id]);
    // Set inside the lock, so OpenLogger sees the flag together with the new name and path.
    m_loggers[id].settingsChanged = true;
    return true;
}

void LogManager::SetOutputFileNamer(const OutputFileNamer* namer)
{
    // OpenLogger loads the pointer once per call, so a swap takes effect from the next opening.
    m_namer = namer != nullptr ? namer : &DefaultNamer();
}

bool LogManager::IsLoggerEnabled(int id) const
{
    return ValidId(id) && m_loggers[id].enable;
}

bool LogManager::IsLoggerOutFile(int id) const
{
    return ValidId(id) && m_loggers[id].outfile;
}

int LogManager::EnabledLoggerCount() const
{
    int count = 0;
    // Counts enabled slots among ids 0 to m_lastId only.
    for (int id = 0; id <= m_lastId.load(); ++id) {
        count += m_loggers[id].enable ? 1 : 0;
    }
    return count;
}

} // namespace tallyro
