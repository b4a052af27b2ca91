/*
 * Three lookups share RunQuery, which takes the statement text and two callbacks: one binds
 * parameters before execution, the other turns each result row into the caller's output. Opening,
 * preparing, binding and stepping all happen inside one try block, so any exception from them
 * becomes a false return with its text in `error`.
 */
#include "examdata/ExamQueries.h"

#include "core/Encoding.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <exception>

namespace tallyro {
namespace {

constexpr const char* kSqlExaminee = "SELECT ksxx.pass,ksxx.xm,ksxx.sfzh from ksxx WHERE ksxx.zkzh = ?;";
constexpr const char* kSqlDuration = "SELECT explan.dckssj from explan;";
constexpr const char* kSqlSubjects = "SELECT tjxx.kmbh,tjxx.subject from tjxx order by tjxx.kmbh asc";

// Opens the file, prepares `sql`, lets `bind` bind its values, opens a transaction that rolls
// back at the end and hands each row to `row`.
template <typename Bind, typename Row>
bool RunQuery(const std::wstring& dbPath, const char* sql, Bind bind, Row row, std::string& error)
{
    try {
        // The third argument is the busy timeout in milliseconds; zero means a locked database
        // makes the call fail at once instead of waiting.
        SQLite::Database db(WideToUtf8(dbPath), SQLite::OPEN_READWRITE, 0);
        SQLite::Statement query(db, sql);
        bind(query);
        // The transaction is never committed, so its destructor rolls it back when the function
        // leaves, on success and on an exception alike.
        SQLite::Transaction transaction(db);
        while (query.executeStep()) {
            row(query);
        }
        return true;
    } catch (const std::exception& e) {
        error = e.what();
        return false;
    }
}

} // namespace

bool QueryExaminees(const std::wstring& dbPath, const std::wstring& zkzh, std::vector<ExamineeRow>& rows,
                    std::string& error)
{
    // Placeholder 1 is the statement's only one. The number is bound as ANSI bytes, so a row
    // matches only when its zkzh holds the same bytes.
    return RunQuery(
        dbPath, kSqlExaminee, [&](SQLite::Statement& q) { q.bind(1, WideToAnsi(zkzh)); },
        [&](SQLite::Statement& q) {
            ExamineeRow r;
            // Each column is decoded by its own code page, as ExamineeRow notes: pass and sfzh as
            // ANSI, xm as UTF-8.
            r.pass = AnsiToWide(q.getColumn(0).getString());
            r.xm = Utf8ToWide(q.getColumn(1).getString());
            r.sfzh = AnsiToWide(q.getColumn(2).getString());
            rows.push_back(std::move(r));
        },
        error);
}

bool QueryDuration(const std::wstring& dbPath, int32_t& minutes, std::string& error)
{
    return RunQuery(
        dbPath, kSqlDuration, [](SQLite::Statement&) {},
        [&](SQLite::Statement& q) { minutes = q.getColumn(0).getInt(); }, error);
}

bool QuerySubjects(const std::wstring& dbPath, std::vector<SubjectRow>& rows, std::string& error)
{
    return RunQuery(
        dbPath, kSqlSubjects, [](SQLite::Statement&) {},
        [&](SQLite::Statement& q) {
            SubjectRow r;
            r.kmbh = q.getColumn(0).getInt();
            r.subject = Utf8ToWide(q.getColumn(1).getString());
            rows.push_back(std::move(r));
        },
        error);
}

} // namespace tallyro
