/*
 * Builds the exam database file from a SampleExam: it deletes any file at the path, creates the
 * schema, then inserts all rows inside one transaction. Each column receives its text either as
 * UTF-8 or converted by Utf8ToAnsi. Any exception from SQLiteCpp or from the question data ends
 * the write and becomes the error text, and the rows stay uncommitted because the transaction is
 * never committed.
 */
#include "ExamDatabase.h"

#include "core/Encoding.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <cstdio>
#include <exception>

namespace tallyro {
namespace {

// Executed as one multi-statement script before the transaction begins, so the tables exist even
// when the later inserts are rolled back.
constexpr const char* kSchema = R"sql(
CREATE TABLE explan (
  name TEXT, ksms TEXT, dckssj INTEGER, ksjg INTEGER,
  exambegintime TEXT, examendtime TEXT,
  autosaveinterval INTEGER, cztautosaveinterval INTEGER,
  tqjjsj INTEGER, xsloginbefore INTEGER, testflags INTEGER);
CREATE TABLE kscc (
  kscc INTEGER PRIMARY KEY, begintime TEXT NOT NULL, endtime TEXT NOT NULL);
CREATE TABLE tjxx (
  kmbh INTEGER PRIMARY KEY, subject TEXT NOT NULL);
CREATE TABLE ksxx (
  zkzh TEXT NOT NULL UNIQUE, pass TEXT, xm TEXT, sfzh TEXT,
  kscc INTEGER REFERENCES kscc(kscc));
CREATE TABLE sj (
  tmbh TEXT PRIMARY KEY, xh INTEGER NOT NULL, fz INTEGER NOT NULL,
  bzda TEXT, da TEXT DEFAULT '',
  kmbh INTEGER NOT NULL REFERENCES tjxx(kmbh));
CREATE INDEX sj_kmbh_xh ON sj (kmbh, xh);
CREATE TABLE dxt (
  tmbh TEXT PRIMARY KEY, tm TEXT NOT NULL, xxa TEXT, xxb TEXT, xxc TEXT, xxd TEXT);
CREATE TABLE pdt (
  tmbh TEXT PRIMARY KEY, tm TEXT NOT NULL);
CREATE TABLE tkt (
  tmbh TEXT PRIMARY KEY, tm TEXT NOT NULL, input TEXT NOT NULL);
CREATE TABLE czt (
  tmbh TEXT PRIMARY KEY, tm TEXT NOT NULL, stwj TEXT NOT NULL,
  origdoc TEXT, standoc TEXT, zsd TEXT, type TEXT);
)sql";

// Binds the values in order and runs the statement once.
template <typename... Values> void Insert(SQLite::Database& db, const char* sql, const Values&... values)
{
    // The fold expression binds left to right, so the values take parameter indexes 1, 2, 3 ... in
    // argument order, matching the ? placeholders.
    SQLite::Statement statement(db, sql);
    int index = 0;
    (statement.bind(++index, values), ...);
    statement.exec();
}

std::string At(const CivilDate& date, const char* time)
{
    return FormatCivilDate(date) + " " + time;
}

} // namespace

bool WriteExamDatabase(const std::string& path, const SampleExam& exam, const CivilDate& date,
                       std::string& error)
{
    // Removing first makes the CREATE TABLE statements run against an empty file; a failed remove,
    // as for a missing file, is ignored.
    std::remove(path.c_str());
    try {
        SQLite::Database db(path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        db.exec(kSchema);
        SQLite::Transaction transaction(db);

        Insert(db, "INSERT INTO explan VALUES (?,?,?,?,?,?,?,?,?,?,?)", exam.name, std::string("1"),
               exam.dckssj, 0, Utf8ToAnsi(At(date, "08:00:00")), Utf8ToAnsi(At(date, "18:00:00")), 60, 60, 30,
               15, 0);

        // Not in time order: today, tomorrow, yesterday.
        Insert(db, "INSERT INTO kscc VALUES (?,?,?)", 1, At(date, "00:00:00"), At(date, "23:59:59"));
        // Sessions 2 and 3 fall on the next and the previous day; AddDays carries across month and
        // year ends, so a date of 2024-12-31 puts session 2 on 2025-01-01.
        Insert(db, "INSERT INTO kscc VALUES (?,?,?)", 2, At(AddDays(date, 1), "08:00:00"),
               At(AddDays(date, 1), "09:30:00"));
        Insert(db, "INSERT INTO kscc VALUES (?,?,?)", 3, At(AddDays(date, -1), "14:00:00"),
               At(AddDays(date, -1), "15:30:00"));

        for (const SampleSubject& s : exam.subjects) {
            Insert(db, "INSERT INTO tjxx VALUES (?,?)", s.kmbh, s.subject);
        }
        for (const SampleExaminee& e : exam.examinees) {
            // The kscc column is left out, so each examinee gets NULL for it.
            Insert(db, "INSERT INTO ksxx (zkzh,pass,xm,sfzh) VALUES (?,?,?,?)", Utf8ToAnsi(e.zkzh),
                   Utf8ToAnsi(e.pass), e.xm, Utf8ToAnsi(e.sfzh));
        }
        for (const SampleQuestion& q : exam.questions) {
            const std::string tmbh = Utf8ToAnsi(q.tmbh);
            // Fill-in standard answers are UTF-8, the others ANSI; operation questions have none.
            const std::string bzda = q.kind == "tk" ? q.bzda : Utf8ToAnsi(q.bzda);
            Insert(db, "INSERT INTO sj (tmbh,xh,fz,bzda,da,kmbh) VALUES (?,?,?,?,'',?)", tmbh, q.xh, q.fz,
                   bzda, q.kmbh);
            if (q.kind == "dx") {
                // options.at throws std::out_of_range when there are fewer than four options, and
                // the catch below reports it.
                Insert(db, "INSERT INTO dxt VALUES (?,?,?,?,?,?)", tmbh, q.tm, q.options.at(0),
                       q.options.at(1), q.options.at(2), q.options.at(3));
            } else if (q.kind == "pd") {
                Insert(db, "INSERT INTO pdt VALUES (?,?)", tmbh, q.tm);
            } else if (q.kind == "tk") {
                Insert(db, "INSERT INTO tkt VALUES (?,?,?)", tmbh, q.tm, std::to_string(q.blanks));
            } else {
                // Any kind other than dx, pd or tk is written as an operation question.
                Insert(db, "INSERT INTO czt VALUES (?,?,?,?,?,?,?)", tmbh, q.tm, q.stwj,
                       Utf8ToAnsi(q.origdoc), Utf8ToAnsi(q.standoc), Utf8ToAnsi(q.zsd), q.type);
            }
        }
        transaction.commit();
        return true;
    } catch (const std::exception& e) {
        // The message names the database path before the library's text.
        error = path + ": " + e.what();
        return false;
    }
}

} // namespace tallyro
