// Access to the working copy of the exam database (info/dj/ksdb.db under the data
// directory): one operation per statement of the client's query set. Values never become
// part of a statement's text: they are bound as parameters, so no value can change a
// statement and no value is limited in length.
#pragma once

#include "examdata/QuestionRecord.h"

#include <cstdint>
#include <memory>
#include <string>

namespace SQLite {
class Database;
class Statement;
} // namespace SQLite

class CDaKsPara;

class CDaKsDBRes
{
public:
    // Opens the working copy under the context's data directory.
    CDaKsDBRes();
    // Opens the given database file (native path).
    explicit CDaKsDBRes(const std::wstring& dbPath);
    ~CDaKsDBRes();
    CDaKsDBRes(const CDaKsDBRes&) = delete;
    CDaKsDBRes& operator=(const CDaKsDBRes&) = delete;

    bool IsOpened() const { return m_bOpened; }
    void CloseDatabase();

    // First explan row into `para`; true also when there is no row (nothing changes then).
    bool GetTestPara(CDaKsPara& para);
    // Appends one record per kscc row, in the order the engine returns them.
    bool GetKcXX(KsccList& sessions);

    // The questions of the context's subject (m_nKmbh) in paper order. On failure the list
    // holds what was read before it.
    PdtList GetPdt();
    DxtList GetDxt();
    TktList GetTkt();
    CztList GetCzt();
    // The same for an explicit subject number.
    PdtList GetPdt(int32_t kmbh);
    DxtList GetDxt(int32_t kmbh);
    TktList GetTkt(int32_t kmbh);
    CztList GetCzt(int32_t kmbh);

    // True with `da` set when the question has a row, true with `da` untouched when not. The
    // stored bytes are read as UTF-8, the encoding the wide SetAnswer writes; bytes that are
    // not UTF-8 are read as ANSI.
    bool GetAnswer(const std::wstring& tmbh, std::wstring& da);
    // The reading rule of GetAnswer for stored answer bytes.
    static std::wstring DecodeAnswer(const std::string& stored);
    // The wide answer is stored as UTF-8; the narrow one as its bytes are.
    bool SetAnswer(const std::wstring& tmbh, const std::wstring& da);
    bool SetAnswer(const std::wstring& tmbh, const std::string& da);
    // Writes a consistent copy of the whole database to `path` (replaced) through the
    // engine's backup interface, so a statement running meanwhile cannot tear it.
    bool Snapshot(const std::wstring& path);
    // Registers the examinee for the session (REPLACE: a colliding row is replaced whole).
    bool SetKsInfo(const std::wstring& zkzh, int32_t kscc);

    // The path of the working copy under a data directory.
    static std::wstring DatabasePath(const std::wstring& dataDir);

private:
    void Open(const std::wstring& dbPath);

    std::unique_ptr<SQLite::Database> m_pDatabase;
    // The answer statements run for every answer change: prepared once per connection.
    std::unique_ptr<SQLite::Statement> m_pGetAnswer;
    std::unique_ptr<SQLite::Statement> m_pSetAnswer;
    bool m_bOpened = false;
};
