// The floor of storing an answer: a bare SQLite connection, as durable as the client's, that
// reads a question's stored answer and updates it when it differs.
#pragma once

#include <sqlite3.h>

#include <string>

namespace tallyro::bench {

class RawAnswerStore
{
public:
    explicit RawAnswerStore(const std::string& database)
    {
        sqlite3_open_v2(database.c_str(), &m_db, SQLITE_OPEN_READWRITE, nullptr);
        // Every answer on disk before the next question, as the client has it.
        sqlite3_exec(m_db, "PRAGMA synchronous = FULL;", nullptr, nullptr, nullptr);
        sqlite3_prepare_v2(m_db, "select da from sj  WHERE tmbh = ?;", -1, &m_select, nullptr);
        sqlite3_prepare_v2(m_db, "UPDATE sj set da = ?  WHERE tmbh = ?;", -1, &m_update, nullptr);
    }
    ~RawAnswerStore()
    {
        sqlite3_finalize(m_select);
        sqlite3_finalize(m_update);
        sqlite3_close(m_db);
    }
    RawAnswerStore(const RawAnswerStore&) = delete;
    RawAnswerStore& operator=(const RawAnswerStore&) = delete;

    void Store(const std::string& tmbh, const char* answer)
    {
        sqlite3_bind_text(m_select, 1, tmbh.c_str(), static_cast<int>(tmbh.size()), SQLITE_STATIC);
        std::string stored;
        if (sqlite3_step(m_select) == SQLITE_ROW) {
            stored = reinterpret_cast<const char*>(sqlite3_column_text(m_select, 0));
        }
        sqlite3_reset(m_select);
        if (stored != answer) {
            sqlite3_bind_text(m_update, 1, answer, -1, SQLITE_STATIC);
            sqlite3_bind_text(m_update, 2, tmbh.c_str(), static_cast<int>(tmbh.size()), SQLITE_STATIC);
            sqlite3_step(m_update);
            sqlite3_reset(m_update);
        }
    }

private:
    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_select = nullptr;
    sqlite3_stmt* m_update = nullptr;
};

} // namespace tallyro::bench
