/*
 * Tests LogManager against exact file contents. The fixture fixes the clock, thread id and process
 * id through LogIdentity, so every line starts with the same 42-byte kLinePrefix. It also points
 * logger 0 at the TempDir with console display off. Tests Start the manager, write through
 * WriteLog, and read the lines back split on CRLF. They cover line layout, level names and
 * thresholds, the 2047-byte cut, key cleaning and the LOGGER_MAX limit, start and stop rules,
 * folder creation and failure, size rollover across runs, console output, concurrent writers and
 * custom file namers.
 */
#include "core/LogManager.h"

#include "CoreTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace tallyro;
using tallyro::test::ReadFile;
using tallyro::test::TempDir;
using tallyro::test::WriteFile;

namespace {

// The message of the first line every Start writes.
const char* const kStartText = "-----------------  log4z thread started!   ----------------------------";
const char* const kLinePrefix = "pid=5120 tid=4312 2016-03-07 08:15:02.417 ";

// 2016-03-07 08:15:02.417 local time, in milliseconds since 1970.
int64_t FixedMilliseconds()
{
    // Built with mktime in the local time zone, the zone in which the prefix's date-time must
    // appear. It is computed once and reused.
    static const int64_t value =
        static_cast<int64_t>(tallyro::test::LocalSeconds(2016, 3, 7, 8, 15, 2)) * 1000 + 417;
    return value;
}

// Each piece keeps its "\r\n", so expectations compare whole lines with their endings. A tail
// without CRLF becomes the last element, so "a\r\nb" gives "a\r\n" and "b".
std::vector<std::string> SplitLines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t begin = 0;
    for (size_t end = text.find("\r\n"); end != std::string::npos; end = text.find("\r\n", begin)) {
        lines.push_back(text.substr(begin, end + 2 - begin));
        begin = end + 2;
    }
    if (begin < text.size()) {
        lines.push_back(text.substr(begin));
    }
    return lines;
}

class LogManagerTest : public ::testing::Test
{
protected:
    LogManagerTest()
    {
        LogIdentity identity;
        const int64_t now = FixedMilliseconds();
        // The clock never moves, so every line carries 2016-03-07 08:15:02.417.
        identity.nowMilliseconds = [now] { return now; };
        identity.threadId = [] { return 4312u; };
        identity.processId = 5120;
        log.SetIdentity(identity);
        log.SetLoggerPath(0, dir.Path());
        log.SetLoggerDisplay(0, false);
    }

    // Logger 0 writes to <process name>-0.log in the fixture folder, file index 0.
    std::string MainFile() const { return dir.Path() + log.ProcessName() + "-0.log"; }
    std::vector<std::string> MainLines() const { return SplitLines(ReadFile(MainFile())); }

    TempDir dir;
    LogManager log;
};

} // namespace

// Start writes its start line, then one line per existing logger. Korvain shows the defaults a new
// logger gets: path ./log/, level 1, display on.
TEST_F(LogManagerTest, StartWritesStartLineAndLoggerList)
{
    EXPECT_FALSE(log.IsLevelEnabled(0, LOG_LEVEL_FATAL)); // not running yet
    ASSERT_EQ(log.CreateLogger("Korvain"), 1);
    ASSERT_TRUE(log.Start());
    ASSERT_TRUE(log.Stop());

    std::vector<std::string> lines = MainLines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], std::string(kLinePrefix) + "ALARM  logger \"" + kStartText + "\" \r\n");
    EXPECT_EQ(lines[1], std::string(kLinePrefix) + "ALARM  logger \"logger id=0 key=Main name=" +
                            log.ProcessName() + " path=" + dir.Path() + " level=1 display=0\" \r\n");
    EXPECT_EQ(
        lines[2],
        std::string(kLinePrefix) +
            "ALARM  logger \"logger id=1 key=Korvain name=Korvain path=./log/ level=1 display=1\" \r\n");
    // The process name is the test binary's name.
    EXPECT_EQ(log.ProcessName(), "core_tests");
}

TEST_F(LogManagerTest, LineFormsByteForByte)
{
    ASSERT_TRUE(log.Start());
    const size_t before = MainLines().size();
    struct Case
    {
        bool fileline;
        const char* file;
        const char* message;
        std::string expected;
    };
    // File paths are cut to the part after the last '/' or '\\'. Quotes in messages are not
    // escaped. A null file, or file-line output off, drops the function and line part.
    const std::vector<Case> cases = {
        {true, "/home/build/globe/logic/LogicClient.cpp", "say \"hi\"",
         "ERROR  Vantorix \"say \"hi\"\" CLogicClient::SendHeart (LogicClient.cpp):42 \r\n"},
        {true, "C:\\src\\ui\\Tallyro.cpp", "x",
         "ERROR  Vantorix \"x\" CLogicClient::SendHeart (Tallyro.cpp):42 \r\n"},
        {true, "LogicClient.cpp", "x",
         "ERROR  Vantorix \"x\" CLogicClient::SendHeart (LogicClient.cpp):42 \r\n"},
        {true, nullptr, "no file", "ERROR  Vantorix \"no file\" \r\n"},
        {false, "LogicClient.cpp", "fileline off", "ERROR  Vantorix \"fileline off\" \r\n"},
    };
    for (const Case& c : cases) {
        log.SetLoggerFileLine(0, c.fileline);
        EXPECT_TRUE(log.WriteLog(0, LOG_LEVEL_ERROR, "Vantorix", c.message, c.file, 42,
                                 "CLogicClient::SendHeart", nullptr));
    }
    std::vector<std::string> lines = MainLines();
    ASSERT_EQ(lines.size(), before + cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(lines[before + i], kLinePrefix + cases[i].expected);
    }
}

TEST_F(LogManagerTest, LevelNamesAndThreshold)
{
    log.SetLoggerLevel(0, LOG_LEVEL_TRACE);
    log.SetLoggerFileLine(0, false);
    ASSERT_TRUE(log.Start());
    // Level names are padded to five characters. The empty slot after them is the module column,
    // empty when no caller address is given.
    const char* const names[] = {"TRACE", "DEBUG", "INFO ", "WARN ", "ERROR", "ALARM", "FATAL"};
    const size_t before = MainLines().size();
    for (int level = LOG_LEVEL_TRACE; level <= LOG_LEVEL_FATAL; ++level) {
        EXPECT_TRUE(log.WriteLog(0, level, "t", "m", nullptr, 0, nullptr, nullptr));
    }
    // When the threshold rises to ERROR, WARN is refused and WriteLog returns false.
    log.SetLoggerLevel(0, LOG_LEVEL_ERROR);
    EXPECT_FALSE(log.IsLevelEnabled(0, LOG_LEVEL_WARN));
    EXPECT_FALSE(log.WriteLog(0, LOG_LEVEL_WARN, "t", "dropped", nullptr, 0, nullptr, nullptr));
    EXPECT_TRUE(log.IsLevelEnabled(0, LOG_LEVEL_ERROR));
    // Ids without a created logger, and negative ids, are never enabled.
    EXPECT_FALSE(log.IsLevelEnabled(1, LOG_LEVEL_FATAL)); // no such logger
    EXPECT_FALSE(log.IsLevelEnabled(-1, LOG_LEVEL_FATAL));

    std::vector<std::string> lines = MainLines();
    ASSERT_EQ(lines.size(), before + 7);
    for (int level = 0; level < 7; ++level) {
        EXPECT_EQ(lines[before + level], std::string(kLinePrefix) + names[level] + "  t \"m\" \r\n");
    }
}

TEST_F(LogManagerTest, LongLineIsCutTo2047BytesEndingTheLine)
{
    ASSERT_TRUE(log.Start());
    // Bytes are counted rather than lines, so exactly what this one write appended can be cut out.
    const size_t before = ReadFile(MainFile()).size();
    const std::string message(3000, 'x');
    ASSERT_TRUE(log.WriteLog(0, LOG_LEVEL_ERROR, "Vantorix", message.c_str(), "a.cpp", 1, "f", nullptr));
    const std::string line = ReadFile(MainFile()).substr(before);
    // The line stops at 2047 bytes and still ends with CRLF, so a CR never appears earlier.
    ASSERT_EQ(line.size(), 2047u);
    EXPECT_EQ(line.substr(0, line.size() - 2).find('\r'), std::string::npos);
    EXPECT_EQ(line.substr(2045), "\r\n");
    EXPECT_EQ(line.compare(0, 42, kLinePrefix), 0);
}

TEST_F(LogManagerTest, ModuleNameOfCallerAddress)
{
    log.SetLoggerFileLine(0, false);
    ASSERT_TRUE(log.Start());
    // This is an address inside the test binary, so the module column shows core_tests.
    const void* address = reinterpret_cast<const void*>(&FixedMilliseconds);
    ASSERT_TRUE(log.WriteLog(0, LOG_LEVEL_ERROR, "Vantorix", "m", nullptr, 0, nullptr, address));
    EXPECT_EQ(MainLines().back(), std::string(kLinePrefix) + "ERROR core_tests Vantorix \"m\" \r\n");
}

TEST_F(LogManagerTest, CreateLoggerCleansKeysAndStopsAtLoggerMax)
{
    // A null key gives -1.
    EXPECT_EQ(log.CreateLogger(nullptr), -1);
    // Blanks, tabs and line breaks are trimmed, so the key matches the existing Main logger, id 0.
    EXPECT_EQ(log.CreateLogger(" \t\r\nMain \r\n"), 0);
    // The leading bytes and trailing tab are stripped, so this creates Korvain as id 1, and the
    // later plain "Korvain" finds it.
    EXPECT_EQ(log.CreateLogger("\xEF\xBB\xBF"
                               "Korvain\t"),
              1);
    EXPECT_EQ(log.CreateLogger("Korvain"), 1);
    EXPECT_EQ(log.LookupLogger("Korvain"), 1);
    for (int id = 2; id < LOGGER_MAX; ++id) {
        EXPECT_EQ(log.CreateLogger(("k" + std::to_string(id)).c_str()), id);
    }
    // Once LOGGER_MAX loggers exist, a new key gets -1, but an existing key such as k9 still
    // returns its id.
    EXPECT_EQ(log.CreateLogger("one too many"), -1);
    EXPECT_EQ(log.LookupLogger("one too many"), -1);
    EXPECT_EQ(log.CreateLogger("k9"), 9);
    EXPECT_EQ(log.EnabledLoggerCount(), LOGGER_MAX);
}

TEST_F(LogManagerTest, StartTwiceAndNothingAfterStop)
{
    // Stop before Start, a second Start and a second Stop all return false.
    EXPECT_FALSE(log.Stop());
    ASSERT_TRUE(log.Start());
    EXPECT_FALSE(log.Start());
    ASSERT_TRUE(log.Stop());
    EXPECT_FALSE(log.Stop());
    const std::string before = ReadFile(MainFile());
    EXPECT_FALSE(log.IsLevelEnabled(0, LOG_LEVEL_FATAL));
    EXPECT_FALSE(log.WriteLog(0, LOG_LEVEL_FATAL, "t", "late", nullptr, 0, nullptr, nullptr));
    EXPECT_EQ(ReadFile(MainFile()), before);
    EXPECT_FALSE(log.IsLoggerEnabled(0)); // the writer thread turns its loggers off on its way out
}

TEST_F(LogManagerTest, CreatesLogFolderLevelByLevel)
{
    // Every missing level of a/b/c is created, and a path without a trailing '/' works. Only the
    // two Start lines are written.
    const std::string folder = dir.Path() + "a/b/c";
    log.SetLoggerPath(0, folder);
    ASSERT_TRUE(log.Start());
    EXPECT_EQ(SplitLines(ReadFile(folder + "/" + log.ProcessName() + "-0.log")).size(), 2u);
}

TEST_F(LogManagerTest, UnwritableFolderTurnsFileOutputOffForGood)
{
    // A folder level that is a plain file cannot be created, whoever runs the test.
    WriteFile(dir.Path() + "blocker", "x");
    // blocker is a plain file, so no folder can be made below it.
    const std::string folder = dir.Path() + "blocker/log/";
    log.SetLoggerPath(0, folder);
    ASSERT_TRUE(log.Start());
    // File output is switched off, but the level stays enabled and WriteLog still returns true.
    EXPECT_FALSE(log.IsLoggerOutFile(0));
    EXPECT_TRUE(log.IsLevelEnabled(0, LOG_LEVEL_ERROR));
    EXPECT_TRUE(log.WriteLog(0, LOG_LEVEL_ERROR, "t", "still accepted", nullptr, 0, nullptr, nullptr));

    // Even a usable folder set later does not bring file output back. No file appears, and
    // TotalLines stays 0.
    log.SetLoggerPath(0, dir.Path()); // a usable folder again: output stays off
    EXPECT_TRUE(log.WriteLog(0, LOG_LEVEL_ERROR, "t", "m", nullptr, 0, nullptr, nullptr));
    EXPECT_FALSE(std::filesystem::exists(MainFile()));
    EXPECT_EQ(log.TotalLines(), 0u);
}

TEST_F(LogManagerTest, SizeLimitCountsBytesAlreadyInTheFile)
{
    // A limit of 1 means 1 MiB, measured in bytes.
    log.SetLoggerLimitSize(0, 1);
    log.SetLoggerFileLine(0, false);
    const std::string file0 = dir.Path() + log.ProcessName() + "-0.log";
    const std::string file1 = dir.Path() + log.ProcessName() + "-1.log";
    const std::string file2 = dir.Path() + log.ProcessName() + "-2.log";
    // An earlier run left index 0 just under the limit.
    WriteFile(file0, std::string((1 << 20) - 100, '.'));

    // The size is checked before each line, so the start line still goes to index 0 and the
    // logger-list line opens index 1.
    ASSERT_TRUE(log.Start()); // the start line takes index 0 past 1 MiB
    EXPECT_GT(ReadFile(file0).size(), size_t(1) << 20);
    const std::string rest = ReadFile(file1);
    EXPECT_EQ(SplitLines(rest).size(), 1u) << "the logger-list line continues in index 1";
    EXPECT_FALSE(std::filesystem::exists(file2));

    // A fresh run finds index 0 over the limit and goes on in index 1 at once.
    ASSERT_TRUE(log.Stop());
    LogManager second;
    second.SetLoggerPath(0, dir.Path());
    second.SetLoggerDisplay(0, false);
    second.SetLoggerLimitSize(0, 1);
    const size_t size0 = ReadFile(file0).size();
    ASSERT_TRUE(second.Start());
    EXPECT_EQ(ReadFile(file0).size(), size0);
    // The second run leaves index 0 alone and appends its two lines to index 1, which then holds 3
    // lines.
    EXPECT_EQ(SplitLines(ReadFile(file1)).size(), 3u);
}

TEST_F(LogManagerTest, ConsoleGetsPlainLevelsWhenNotATerminal)
{
    log.SetLoggerDisplay(0, true);
    log.SetLoggerFileLine(0, false);
    // Once stdout is captured into a file, only the DEBUG line is expected there.
    testing::internal::CaptureStdout(); // standard output is then a file, not a terminal
    ASSERT_TRUE(log.Start());           // ALARM lines: coloured levels, so nothing without a terminal
    log.WriteLog(0, LOG_LEVEL_DEBUG, "t", "plain", nullptr, 0, nullptr, nullptr);
    log.WriteLog(0, LOG_LEVEL_ERROR, "t", "coloured", nullptr, 0, nullptr, nullptr);
    std::fflush(stdout);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, std::string(kLinePrefix) + "DEBUG  t \"plain\" \r\n");
}

TEST_F(LogManagerTest, LinesFromManyThreadsStayWhole)
{
    log.SetLoggerFileLine(0, false);
    ASSERT_TRUE(log.Start());
    const size_t before = MainLines().size();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([this, t] {
            const std::string message = "thread " + std::to_string(t) + std::string(500, 'x');
            for (int i = 0; i < 50; ++i) {
                log.WriteLog(0, LOG_LEVEL_ERROR, "t", message.c_str(), nullptr, 0, nullptr, nullptr);
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    std::vector<std::string> lines = MainLines();
    ASSERT_EQ(lines.size(), before + 200);
    for (size_t i = before; i < lines.size(); ++i) {
        ASSERT_EQ(lines[i].compare(0, 42, kLinePrefix), 0) << i;
        // Each line is 42 prefix bytes, 10 for "ERROR  t \"", 508 for "thread N" plus 500 x's, and
        // 4 for "\" \r\n", 564 in all.
        ASSERT_EQ(lines[i].size(), 42u + 10 + 508 + 4) << i;
    }
    // TotalLines counts every line in the file, including the Start lines.
    EXPECT_EQ(log.TotalLines(), lines.size());
}

TEST_F(LogManagerTest, DayChangeKeepsIndexZeroAndNamersChooseTheFile)
{
    std::atomic<int64_t> now{FixedMilliseconds()};
    LogIdentity identity;
    // The clock is read through an atomic, so the test can move it forward while the manager runs.
    identity.nowMilliseconds = [&now] { return now.load(); };
    identity.processId = 5120;
    log.SetIdentity(identity);
    log.SetLoggerFileLine(0, false);
    ASSERT_TRUE(log.Start());
    // A day later the default namer keeps writing to index 0, which ends up with 3 lines.
    now += 86400 * 1000; // the next day: the default namer starts no new file
    ASSERT_TRUE(log.WriteLog(0, LOG_LEVEL_ERROR, "t", "next day", nullptr, 0, nullptr, nullptr));
    EXPECT_EQ(MainLines().size(), 3u);

    struct MonthlyNamer : OutputFileNamer
    {
        bool UseMonthFolder() const override { return true; }
        bool BuildFileName(char* buffer, size_t capacity, const std::tm& t, const std::string& name,
                           uint32_t processId, uint32_t fileIndex) const override
        {
            // Built as name_pid_day_index.log, so on March 8 the file is core_tests_5120_08_0.log
            // in the month folder 2016_03.
            return std::snprintf(buffer, capacity, "%s_%u_%02d_%u.log", name.c_str(), processId, t.tm_mday,
                                 fileIndex) > 0;
        }
    } namer;
    log.SetOutputFileNamer(&namer);
    ASSERT_TRUE(log.WriteLog(0, LOG_LEVEL_ERROR, "t", "monthly", nullptr, 0, nullptr, nullptr));
    // The namer is unset before it goes out of scope at the end of the test.
    log.SetOutputFileNamer(nullptr);
    const std::string monthly = ReadFile(dir.Path() + "2016_03/" + log.ProcessName() + "_5120_08_0.log");
    EXPECT_NE(monthly.find("\"monthly\""), std::string::npos);
}
