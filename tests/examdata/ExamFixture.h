// Shared helpers of the exam-data tests: a temporary folder per test, the sample data set of
// make-exam, hand-made databases and a context whose data directory points at the folder.
#pragma once

#include "context/AppContext.h"
#include "core/LogManager.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace tallyro::test {

namespace fs = std::filesystem;

// Waits until `condition` holds or `limit` has passed; the condition's last answer.
inline bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return condition();
}

// A fresh folder removed with everything in it at the end of the test.
class TempDir
{
public:
    TempDir()
    {
        std::string pattern = (fs::temp_directory_path() / "tallyro-examdata-XXXXXX").string();
        m_path = mkdtemp(pattern.data()) ? fs::path(pattern) : fs::path();
    }
    ~TempDir()
    {
        std::error_code ec;
        fs::remove_all(m_path, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const fs::path& path() const { return m_path; }

private:
    fs::path m_path;
};

// Runs make-exam into `outDir` and returns its standard output ("" when it failed). `options`
// are further command-line words.
inline std::string RunMakeExam(const fs::path& outDir, const std::string& date,
                               const std::string& options = "")
{
    const std::string command = std::string("'") + TALLYRO_BIN_DIR + "/make-exam' '" + outDir.string() +
                                "' --date " + date + (options.empty() ? "" : " " + options);
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        return output;
    }
    char buffer[256];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        output.append(buffer, n);
    }
    return pclose(pipe) == 0 ? output : std::string();
}

// The ERROR, INFO ... lines written while it exists, as (level, message, function).
struct LogLine
{
    std::string level, message, function;
    bool operator==(const LogLine& o) const
    {
        return level == o.level && message == o.message && function == o.function;
    }
};
inline std::ostream& operator<<(std::ostream& out, const LogLine& l)
{
    return out << l.level << " \"" << l.message << "\" " << l.function;
}

class LogCapture
{
public:
    LogCapture()
    {
        m_log.SetLoggerPath(0, m_dir.path().string() + "/");
        m_log.SetLoggerDisplay(0, false);
        m_log.Start();
        SetLogManager(&m_log);
    }
    ~LogCapture()
    {
        SetLogManager(nullptr);
        m_log.Stop();
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // The lines tagged "Vantorix" since the last call.
    std::vector<LogLine> Take()
    {
        std::ifstream in(m_dir.path() / (m_log.ProcessName() + "-0.log"), std::ios::binary);
        std::vector<LogLine> lines;
        std::string line;
        size_t index = 0;
        while (std::getline(in, line)) {
            if (index++ < m_taken) {
                continue;
            }
            const size_t tag = line.find(" Vantorix \"");
            const size_t end = line.rfind("\" ");
            if (tag == std::string::npos || end == std::string::npos || end < tag + 11) {
                continue;
            }
            // "pid=.. tid=.. DATE TIME LEVEL MODULE Vantorix "message" function (file):line"
            size_t levelStart = 0;
            for (int spaces = 0; spaces < 4 && levelStart != std::string::npos; ++spaces) {
                levelStart = line.find(' ', levelStart) + 1;
            }
            LogLine parsed;
            parsed.level = line.substr(levelStart, line.find(' ', levelStart) - levelStart);
            parsed.message = line.substr(tag + 11, end - tag - 11);
            const size_t functionEnd = line.find(' ', end + 2);
            parsed.function = line.substr(end + 2, functionEnd - end - 2);
            lines.push_back(parsed);
        }
        m_taken = index;
        return lines;
    }

private:
    TempDir m_dir;
    LogManager m_log;
    size_t m_taken = 0;
};

// A context installed as g_pAppContext for the test's lifetime.
class ScopedContext
{
public:
    ScopedContext() : m_previous(g_pAppContext) { g_pAppContext = &m_context; }
    ~ScopedContext() { g_pAppContext = m_previous; }
    CAppContext* operator->() { return &m_context; }
    CAppContext& get() { return m_context; }

private:
    CAppContext m_context;
    CAppContext* m_previous;
};

// A data tree D under a temporary folder: D/info/dj holds the working database.
class DataTreeTest : public ::testing::Test
{
protected:
    fs::path DataDir() const { return m_dir.path() / "res" / "xsinfo"; }
    fs::path WorkingDb() const { return DataDir() / "info" / "dj" / "ksdb.db"; }

    // The sample set of make-exam, with its pristine tree copied into the working tree.
    void UseSampleData(const std::string& date = "2026-03-15")
    {
        ASSERT_FALSE(RunMakeExam(DataDir(), date).empty());
        fs::copy(DataDir() / "info" / "st", DataDir() / "info" / "dj",
                 fs::copy_options::overwrite_existing | fs::copy_options::recursive);
        m_context->m_strDataDir = DataDir().wstring();
    }

    // An empty working database with the given statements run on it.
    void UseHandMadeData(const std::string& sql)
    {
        fs::create_directories(WorkingDb().parent_path());
        SQLite::Database db(WorkingDb().string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        db.exec(sql);
        m_context->m_strDataDir = DataDir().wstring();
    }

    // Every row of every table as text, to see that nothing else changed.
    std::vector<std::string> Dump() const
    {
        SQLite::Database db(WorkingDb().string());
        std::vector<std::string> rows;
        SQLite::Statement tables(db, "SELECT name FROM sqlite_master WHERE type='table' ORDER BY name");
        while (tables.executeStep()) {
            const std::string table = tables.getColumn(0).getString();
            SQLite::Statement all(db, "SELECT * FROM \"" + table + "\" ORDER BY rowid");
            while (all.executeStep()) {
                std::string row = table;
                for (int i = 0; i < all.getColumnCount(); ++i) {
                    row += all.getColumn(i).isNull() ? "|<null>" : "|" + all.getColumn(i).getString();
                }
                rows.push_back(row);
            }
        }
        return rows;
    }

    TempDir m_dir;
    ScopedContext m_context;
};

} // namespace tallyro::test
