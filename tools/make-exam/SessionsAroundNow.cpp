/*
 * Rewrites the kscc table of an existing exam database with three sessions placed relative to a
 * given moment. The upcoming session is timed from the xsloginbefore value read from explan. All
 * times are formatted by LocalText, and the delete and the inserts run in one transaction.
 */
#include "SessionsAroundNow.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <algorithm>
#include <exception>

namespace tallyro {
namespace {

// Local date-time text of `now` + `minutes`, as the database stores session times.
std::string LocalText(std::time_t now, int minutes)
{
    // Offsets count whole minutes, so -45 means 2700 seconds before now. The 19 characters of the
    // format fit the 32-byte buffer.
    const std::time_t at = now + std::time_t{minutes} * 60;
    std::tm local{};
    localtime_r(&at, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

} // namespace

bool PlaceSessionsAroundNow(const std::string& path, std::time_t now, std::string& error)
{
    try {
        SQLite::Database db(path, SQLite::OPEN_READWRITE);
        SQLite::Statement explan(db, "SELECT xsloginbefore FROM explan");
        // With no explan row, 15 minutes is assumed.
        const int loginBefore = explan.executeStep() ? explan.getColumn(0).getInt() : 15;
        // Opens well inside the log-in window (at least one minute ahead).
        const int opensIn = std::max(1, loginBefore / 2);
        struct Row
        {
            int kscc;
            int begin; // minutes from now
            int end;
        };
        // With loginBefore 15, opensIn is 7, so session 2 runs from 7 to 97 minutes ahead; with
        // loginBefore 1, opensIn is max(1, 0) = 1.
        const Row rows[] = {{1, -45, 45}, {2, opensIn, opensIn + 90}, {3, -100, -10}};
        // If any statement throws before commit, the Transaction rolls back on destruction and the
        // old kscc rows stay.
        SQLite::Transaction transaction(db);
        db.exec("DELETE FROM kscc");
        for (const Row& row : rows) {
            SQLite::Statement insert(db, "INSERT INTO kscc VALUES (?,?,?)");
            insert.bind(1, row.kscc);
            insert.bind(2, LocalText(now, row.begin));
            insert.bind(3, LocalText(now, row.end));
            insert.exec();
        }
        transaction.commit();
        return true;
    } catch (const std::exception& e) {
        error = path + ": " + e.what();
        return false;
    }
}

} // namespace tallyro
