/*
 * Reads and writes the exam database through one SQLiteCpp connection set to full synchronous
 * writes. Each operation runs its SQL inside Attempt, which turns a missing connection or a thrown
 * engine error into false plus an error text that the caller logs. The four paper readers share
 * ReadPaper and FillHead and return whatever rows they read; their no-argument forms take kmbh
 * from the app context. GetAnswer and SetAnswer keep prepared statements for the life of the
 * connection, so CloseDatabase must drop them before the connection. Snapshot copies the live
 * database to a separate file with SQLite's backup API.
 */
#include "examdata/DaKsDBRes.h"

#include "context/AppContext.h"
#include "core/DecimalText.h"
#include "core/Encoding.h"
#include "core/FileTree.h"
#include "core/Log.h"
#include "examdata/DaKsPara.h"

#include <SQLiteCpp/Backup.h>
#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>

#include <cstdio>
#include <exception>

namespace {

// The query set. Values are bound to the placeholders; the numbers of kmbh and kscc are bound
// as their decimal text, as the quoted literals of the original statements compare them.
// The working database keeps SQLite's rollback journal with full synchronous writes: an
// answer is on the disk once its UPDATE returns, and a crash or power loss never leaves a
// damaged file. Only the throw-away upload snapshot is written without waiting for the disk.
constexpr const char* kSqlDurable = "PRAGMA synchronous = FULL;";
constexpr const char* kSqlPragma = "PRAGMA synchronous = off;";
constexpr const char* kSqlTestPara =
    "select name,ksms,dckssj,ksjg,exambegintime,examendtime,autosaveinterval,"
    "cztautosaveinterval,tqjjsj,xsloginbefore,testflags from explan;";
constexpr const char* kSqlKscc = "select kscc,begintime,endtime from kscc;";
constexpr const char* kSqlPdt = "SELECT sj.xh,sj.fz,sj.tmbh,pdt.tm,sj.bzda,sj.da from pdt,sj where "
                                "sj.tmbh=pdt.tmbh and sj.kmbh=? order by sj.xh asc";
constexpr const char* kSqlDxt =
    "SELECT sj.xh,sj.fz,sj.tmbh,dxt.tm,dxt.xxa,dxt.xxb,dxt.xxc,dxt.xxd,sj.bzda,sj.da "
    "from dxt,sj where sj.tmbh=dxt.tmbh and sj.kmbh=? order by sj.xh asc";
constexpr const char* kSqlTkt = "SELECT sj.xh,sj.fz,sj.tmbh,tkt.tm,tkt.input,sj.bzda,sj.da from tkt,sj where "
                                "sj.tmbh=tkt.tmbh and sj.kmbh=? order by sj.xh asc";
constexpr const char* kSqlCzt =
    "SELECT sj.xh,sj.fz,sj.tmbh,czt.tm,czt.stwj,czt.origdoc,czt.standoc,sj.da,czt.zsd,"
    "czt.type from czt,sj where sj.tmbh=czt.tmbh and sj.kmbh=? order by sj.xh asc";
constexpr const char* kSqlGetAnswer = "select da from sj  WHERE tmbh = ?;";
constexpr const char* kSqlSetAnswer = "UPDATE sj set da = ?  WHERE tmbh = ?;";
// REPLACE INTO deletes any ksxx row that clashes on a unique key before inserting the new one.
constexpr const char* kSqlSetKsInfo = "replace into ksxx (zkzh,kscc) values (?,?)";

constexpr const char* kNotOpen = "exam database is not open";

// The document types of czt.type, matched exactly and in order; anything else is 4.
constexpr const char* kCztTypes[] = {"1", "2", "34", ""};

std::wstring Utf8Column(const SQLite::Column& column)
{
    return tallyro::Utf8ToWide(column.getString());
}
std::wstring AnsiColumn(const SQLite::Column& column)
{
    return tallyro::AnsiToWide(column.getString());
}

// "1" gives 0, "2" gives 1, "34" gives 2, an empty text gives 3, and anything else, such as "3",
// gives 4.
int32_t CztType(const std::string& text)
{
    int32_t index = 0;
    for (const char* entry : kCztTypes) {
        if (text == entry) {
            return index;
        }
        ++index;
    }
    return index;
}

// Prepares `sql` on first use and keeps it in `slot` for the connection's lifetime.
SQLite::Statement& Prepared(SQLite::Database& db, std::unique_ptr<SQLite::Statement>& slot, const char* sql)
{
    // The statement stays tied to this connection, so CloseDatabase drops it before the database.
    if (!slot) {
        slot = std::make_unique<SQLite::Statement>(db, sql);
    }
    return *slot;
}

// Resets a kept statement however its use ends, so it holds no lock between uses.
class ResetOnExit
{
public:
    explicit ResetOnExit(SQLite::Statement& statement) : m_statement(statement) {}
    // tryReset reports errors as a code instead of throwing, which keeps the destructor from
    // throwing during an unwind; bindings are left in place, and every use binds all placeholders
    // again.
    ~ResetOnExit() { m_statement.tryReset(); }
    ResetOnExit(const ResetOnExit&) = delete;
    ResetOnExit& operator=(const ResetOnExit&) = delete;

private:
    SQLite::Statement& m_statement;
};

int32_t ContextKmbh()
{
    // kmbh is read from the shared app context on each call; without a context it is 0.
    return g_pAppContext ? g_pAppContext->m_nKmbh.load() : 0;
}

// Runs `body` on the connection. False with the engine's error text when there is no
// connection or the engine raised an error.
template <typename Body> bool Attempt(SQLite::Database* db, Body body, std::string& error)
{
    if (!db) {
        error = kNotOpen;
        return false;
    }
    try {
        // SQLiteCpp raises SQLite::Exception, a std::exception, for engine errors; its text
        // becomes the error.
        body(*db);
        return true;
    } catch (const std::exception& e) {
        error = e.what();
        return false;
    }
}

// Runs one paper query inside a transaction that is never committed, appending a record per
// row. On failure the list keeps the rows read before.
template <typename List, typename Fill>
bool ReadPaper(SQLite::Database* db, const char* sql, int32_t kmbh, List& list, Fill fill, std::string& error)
{
    return Attempt(
        db,
        [&](SQLite::Database& connection) {
            // Paper queries are prepared on each call rather than kept like the answer statements.
            SQLite::Statement query(connection, sql);
            query.bind(1, std::to_string(kmbh));
            // Opened after preparing and before the first step; leaving the lambda destroys it
            // uncommitted, which rolls back and writes nothing.
            SQLite::Transaction transaction(connection);
            while (query.executeStep()) {
                typename List::value_type record;
                fill(query, record);
                list.push_back(std::move(record));
            }
        },
        error);
}

// Columns 0 to 3 are the same in all four paper queries (xh, fz, tmbh, tm), so each fill lambda
// starts here and reads from column 4 on.
void FillHead(SQLite::Statement& q, QuestionRecord& r)
{
    r.xh = q.getColumn(0).getInt();
    r.fz = q.getColumn(1).getInt();
    r.tmbh = AnsiColumn(q.getColumn(2));
    r.tm = Utf8Column(q.getColumn(3));
}

} // namespace

CDaKsDBRes::CDaKsDBRes()
{
    // Without an app context no connection is opened, so every later call fails with kNotOpen.
    if (!g_pAppContext) {
        TLOG_ERROR(kNotOpen);
        return;
    }
    Open(DatabasePath(g_pAppContext->m_strDataDir.Get()));
}

CDaKsDBRes::CDaKsDBRes(const std::wstring& dbPath)
{
    Open(dbPath);
}

CDaKsDBRes::~CDaKsDBRes()
{
    CloseDatabase();
}

std::wstring CDaKsDBRes::DatabasePath(const std::wstring& dataDir)
{
    const wchar_t sep = tallyro::kPathSep;
    // A data folder of /srv/exam gives /srv/exam/info/dj/ksdb.db; a trailing separator on dataDir
    // would be doubled.
    return dataDir + sep + L"info" + sep + L"dj" + sep + L"ksdb.db";
}

void CDaKsDBRes::Open(const std::wstring& dbPath)
{
    // The flag is cleared first so that a failed open leaves the object reporting closed.
    m_bOpened = false;
    try {
        // Read-write without creating; no busy timeout: a locked file fails at once.
        m_pDatabase =
            std::make_unique<SQLite::Database>(tallyro::WideToUtf8(dbPath), SQLite::OPEN_READWRITE, 0);
        // synchronous is a per-connection setting, so it is set on every open.
        m_pDatabase->exec(kSqlDurable);
        m_bOpened = true;
    } catch (const std::exception& e) {
        TLOG_ERROR(e.what());
        m_pDatabase.reset();
    }
}

void CDaKsDBRes::CloseDatabase()
{
    m_bOpened = false;
    // Kept statements are finalized before the connection, since SQLite cannot close a connection
    // that still has unfinalized statements.
    m_pGetAnswer.reset();
    m_pSetAnswer.reset();
    m_pDatabase.reset();
}

bool CDaKsDBRes::GetTestPara(CDaKsPara& para)
{
    std::string error;
    const bool ok = Attempt(
        m_pDatabase.get(),
        [&](SQLite::Database& db) {
            SQLite::Statement query(db, kSqlTestPara);
            // An empty explan table returns true with para unchanged.
            if (!query.executeStep()) {
                return;
            }
            para.name = Utf8Column(query.getColumn(0));
            para.ksms = tallyro::LeadingDecimal(query.getColumn(1).getString());
            para.dckssj = query.getColumn(2).getInt();
            para.ksjg = query.getColumn(3).getInt();
            para.exambegintime = AnsiColumn(query.getColumn(4));
            para.examendtime = AnsiColumn(query.getColumn(5));
            para.autosaveinterval = query.getColumn(6).getInt();
            para.cztautosaveinterval = query.getColumn(7).getInt();
            para.tqjjsj = query.getColumn(8).getInt();
            para.xsloginbefore = query.getColumn(9).getInt();
            para.testflags = query.getColumn(10).getInt();
        },
        error);
    if (!ok) {
        TLOG_ERROR(error);
    }
    return ok;
}

bool CDaKsDBRes::GetKcXX(KsccList& sessions)
{
    std::string error;
    const bool ok = Attempt(
        m_pDatabase.get(),
        [&](SQLite::Database& db) {
            SQLite::Statement query(db, kSqlKscc);
            while (query.executeStep()) {
                KsccRecord record;
                record.kscc = query.getColumn(0).getInt();
                record.begintime = AnsiColumn(query.getColumn(1));
                record.endtime = AnsiColumn(query.getColumn(2));
                // The parsed times are filled from the text; a text without a whole date leaves
                // them all zero, and the result is not checked, since it is false only for a null
                // text.
                tallyro::ParseDateTime(record.begintime, record.tmBegin);
                tallyro::ParseDateTime(record.endtime, record.tmEnd);
                sessions.push_back(std::move(record));
            }
        },
        error);
    if (!ok) {
        TLOG_ERROR(error);
        TLOG_ERROR("ks write GetKcXX fail");
    }
    return ok;
}

// Each no-argument getter reads kmbh from the app context and hands it to the kmbh overload.
PdtList CDaKsDBRes::GetPdt()
{
    return GetPdt(ContextKmbh());
}
DxtList CDaKsDBRes::GetDxt()
{
    return GetDxt(ContextKmbh());
}
TktList CDaKsDBRes::GetTkt()
{
    return GetTkt(ContextKmbh());
}
CztList CDaKsDBRes::GetCzt()
{
    return GetCzt(ContextKmbh());
}

PdtList CDaKsDBRes::GetPdt(int32_t kmbh)
{
    PdtList list;
    std::string error;
    auto fill = [](SQLite::Statement& q, PdtRecord& r) {
        FillHead(q, r);
        r.bzda = AnsiColumn(q.getColumn(4));
        r.da = AnsiColumn(q.getColumn(5));
    };
    // The caller gets the partial list either way; only the log shows the failure.
    if (!ReadPaper(m_pDatabase.get(), kSqlPdt, kmbh, list, fill, error)) {
        TLOG_ERROR("get ks pdt fail");
        TLOG_ERROR(error);
    }
    return list;
}

DxtList CDaKsDBRes::GetDxt(int32_t kmbh)
{
    DxtList list;
    std::string error;
    auto fill = [](SQLite::Statement& q, DxtRecord& r) {
        FillHead(q, r);
        r.xxa = Utf8Column(q.getColumn(4));
        r.xxb = Utf8Column(q.getColumn(5));
        r.xxc = Utf8Column(q.getColumn(6));
        r.xxd = Utf8Column(q.getColumn(7));
        r.bzda = AnsiColumn(q.getColumn(8));
        r.da = AnsiColumn(q.getColumn(9));
    };
    if (!ReadPaper(m_pDatabase.get(), kSqlDxt, kmbh, list, fill, error)) {
        TLOG_ERROR("get ks dxt fail");
        TLOG_ERROR(error);
    }
    return list;
}

TktList CDaKsDBRes::GetTkt(int32_t kmbh)
{
    TktList list;
    std::string error;
    auto fill = [](SQLite::Statement& q, TktRecord& r) {
        FillHead(q, r);
        r.input = AnsiColumn(q.getColumn(4));
        // For tkt the answer columns are read as UTF-8, while pdt and dxt read theirs as ANSI.
        r.bzda = Utf8Column(q.getColumn(5));
        r.da = Utf8Column(q.getColumn(6));
    };
    if (!ReadPaper(m_pDatabase.get(), kSqlTkt, kmbh, list, fill, error)) {
        TLOG_ERROR("get ks tkt fail");
        TLOG_ERROR(error);
    }
    return list;
}

CztList CDaKsDBRes::GetCzt(int32_t kmbh)
{
    CztList list;
    std::string error;
    auto fill = [](SQLite::Statement& q, CztRecord& r) {
        FillHead(q, r);
        r.stwj = Utf8Column(q.getColumn(4));
        r.origdoc = AnsiColumn(q.getColumn(5));
        r.standoc = AnsiColumn(q.getColumn(6));
        r.da = AnsiColumn(q.getColumn(7));
        r.zsd = AnsiColumn(q.getColumn(8));
        r.type = CztType(q.getColumn(9).getString());
    };
    if (!ReadPaper(m_pDatabase.get(), kSqlCzt, kmbh, list, fill, error)) {
        TLOG_ERROR(error);
    }
    return list;
}

bool CDaKsDBRes::GetAnswer(const std::wstring& tmbh, std::wstring& da)
{
    std::string error;
    const bool ok = Attempt(
        m_pDatabase.get(),
        [&](SQLite::Database& db) {
            SQLite::Statement& query = Prepared(db, m_pGetAnswer, kSqlGetAnswer);
            ResetOnExit reset(query);
            // The key is bound as ANSI bytes; a missing row leaves da as it was and still returns
            // true.
            query.bind(1, tallyro::WideToAnsi(tmbh));
            if (query.executeStep()) {
                da = DecodeAnswer(query.getColumn(0).getString());
            }
        },
        error);
    if (!ok) {
        TLOG_ERROR(error);
        TLOG_ERROR("ks GetAnswer fail");
    }
    return ok;
}

std::wstring CDaKsDBRes::DecodeAnswer(const std::string& stored)
{
    // A stored answer is tried as UTF-8 first; when that gives nothing for non-empty bytes it is
    // read as ANSI instead, so both UTF-8 and ANSI stored texts decode.
    std::wstring text = tallyro::Utf8ToWide(stored);
    if (text.empty() && !stored.empty()) {
        text = tallyro::AnsiToWide(stored);
    }
    return text;
}

bool CDaKsDBRes::SetAnswer(const std::wstring& tmbh, const std::wstring& da)
{
    // The wide form stores UTF-8, the encoding DecodeAnswer tries first.
    return SetAnswer(tmbh, tallyro::WideToUtf8(da));
}

bool CDaKsDBRes::SetAnswer(const std::wstring& tmbh, const std::string& da)
{
    std::string error;
    const bool ok = Attempt(
        m_pDatabase.get(),
        [&](SQLite::Database& db) {
            SQLite::Statement& update = Prepared(db, m_pSetAnswer, kSqlSetAnswer);
            ResetOnExit reset(update);
            update.bind(1, da);
            update.bind(2, tallyro::WideToAnsi(tmbh));
            // exec runs the UPDATE; a tmbh with no row changes nothing and still returns true.
            update.exec();
        },
        error);
    if (!ok) {
        TLOG_ERROR(error);
        TLOG_ERROR("ks write answer fail");
    }
    return ok;
}

bool CDaKsDBRes::Snapshot(const std::wstring& path)
{
    std::string error;
    const bool ok = Attempt(
        m_pDatabase.get(),
        [&](SQLite::Database& db) {
            const std::string target = tallyro::WideToUtf8(path);
            // A journal left by an interrupted earlier copy must not be played into this one.
            std::remove(target.c_str());
            std::remove((target + "-journal").c_str());
            // OPEN_CREATE makes a new file, since the old one was removed above.
            SQLite::Database copy(target, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
            copy.exec(kSqlPragma);
            // Backup takes the destination first; executeStep(-1) copies every page in one step,
            // and any result but SQLITE_DONE is thrown so that Attempt reports it. The backup
            // object is destroyed before copy, in reverse order of declaration, so it finishes
            // before the copy closes.
            SQLite::Backup backup(copy, db);
            if (backup.executeStep(-1) != SQLITE_DONE) {
                throw SQLite::Exception("backup did not complete");
            }
        },
        error);
    if (!ok) {
        TLOG_ERROR(error);
    }
    return ok;
}

bool CDaKsDBRes::SetKsInfo(const std::wstring& zkzh, int32_t kscc)
{
    std::string error;
    const bool ok = Attempt(
        m_pDatabase.get(),
        [&](SQLite::Database& db) {
            // Prepared on each call; kscc is bound as decimal text, like the kmbh of the paper
            // queries.
            SQLite::Statement replace(db, kSqlSetKsInfo);
            replace.bind(1, tallyro::WideToAnsi(zkzh));
            replace.bind(2, std::to_string(kscc));
            replace.exec();
        },
        error);
    if (!ok) {
        TLOG_ERROR(error);
        TLOG_ERROR("SetKsInfo fail");
    }
    return ok;
}
