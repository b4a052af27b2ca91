// The statements the log-in, entrance-check and subject-choice dialogs run on their own
// connections to the working exam database. Each call opens the file read-write (never
// creating it), runs its statement inside a transaction that is never committed, and
// returns false with the engine's error text when something fails; rows read before a
// failure stay in the output. The admission-ticket number is bound, never put into the text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tallyro {

struct ExamineeRow
{
    std::wstring pass; // ANSI column
    std::wstring xm;   // UTF-8 column
    std::wstring sfzh; // ANSI column
};

struct SubjectRow
{
    int32_t kmbh = 0;
    std::wstring subject; // UTF-8 column
};

// "SELECT ksxx.pass,ksxx.xm,ksxx.sfzh from ksxx WHERE ksxx.zkzh = ?;": every row in the
// engine's order; the number is converted to the ANSI code page.
bool QueryExaminees(const std::wstring& dbPath, const std::wstring& zkzh, std::vector<ExamineeRow>& rows,
                    std::string& error);
// "SELECT explan.dckssj from explan;": the last row wins; no row leaves `minutes` as it was.
bool QueryDuration(const std::wstring& dbPath, int32_t& minutes, std::string& error);
// "SELECT tjxx.kmbh,tjxx.subject from tjxx order by tjxx.kmbh asc": appended to `rows`.
bool QuerySubjects(const std::wstring& dbPath, std::vector<SubjectRow>& rows, std::string& error);

} // namespace tallyro
