/*
 * Wraps a SQLite connection, its write transaction and its prepared statements so that failures
 * become EDatabaseError and handles are released by destructors. Statements report errors through
 * their connection, which supplies the text. FInTransaction records whether a write is open;
 * TSqliteWrite drives it, so leaving its scope without a commit rolls back.
 */
#include "uSqlite.h"

#include <sqlite3.h>

#include <string>

namespace
{

std::string ErrorText(sqlite3 *Db, int Code)
{
    const char *Message = Db ? sqlite3_errmsg(Db) : nullptr;
    if (!Message || !*Message)
        Message = sqlite3_errstr(Code);
    return Message ? std::string(Message) : std::string("unknown database error");
}

} // namespace

TSqliteConnection::TSqliteConnection(const std::string &FileName)
{
    const int Code =
        sqlite3_open_v2(FileName.c_str(), &FDb, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (Code != SQLITE_OK) {
        // SQLite usually hands out a handle even when opening fails. The message is read from it
        // before closing, and it is closed here because the destructor does not run for an object
        // whose constructor throws.
        const std::string Message = ErrorText(FDb, Code);
        sqlite3_close_v2(FDb);
        FDb = nullptr;
        throw EDatabaseError(Message);
    }
}

TSqliteConnection::~TSqliteConnection()
{
    Rollback();
    sqlite3_close_v2(FDb);
}

void TSqliteConnection::Fail() const
{
    throw EDatabaseError(ErrorText(FDb, sqlite3_errcode(FDb)));
}

void TSqliteConnection::Execute(const std::string &Sql)
{
    if (sqlite3_exec(FDb, Sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
        Fail();
}

void TSqliteConnection::BeginWrite()
{
    // A nested call joins the open transaction, so the first Commit or Rollback ends it for both.
    if (FInTransaction)
        return;
    Execute("BEGIN IMMEDIATE");
    FInTransaction = true;
}

void TSqliteConnection::Commit()
{
    if (!FInTransaction)
        return;
    // If COMMIT fails, the flag stays set and a later Rollback still undoes the work.
    Execute("COMMIT");
    FInTransaction = false;
}

void TSqliteConnection::Rollback() noexcept
{
    if (!FInTransaction)
        return;
    FInTransaction = false;
    // Autocommit is on again when SQLite has already ended the transaction itself; a ROLLBACK
    // would then be an error.
    if (!sqlite3_get_autocommit(FDb))
        sqlite3_exec(FDb, "ROLLBACK", nullptr, nullptr, nullptr);
}

std::int64_t TSqliteConnection::Changes() const
{
    return sqlite3_changes64(FDb);
}

TSqliteWrite::TSqliteWrite(TSqliteConnection &Connection) : FConnection(Connection)
{
    FConnection.BeginWrite();
}

TSqliteWrite::~TSqliteWrite()
{
    FConnection.Rollback();
}

void TSqliteWrite::Commit()
{
    FConnection.Commit();
}

TSqliteStatement::TSqliteStatement(TSqliteConnection &Connection, std::string_view Sql)
    : FConnection(Connection)
{
    if (sqlite3_prepare_v3(FConnection.Handle(), Sql.data(), static_cast<int>(Sql.size()),
                           SQLITE_PREPARE_PERSISTENT, &FStmt, nullptr) != SQLITE_OK) {
        sqlite3_finalize(FStmt);
        FStmt = nullptr;
        FConnection.Fail();
    }
}

TSqliteStatement::~TSqliteStatement()
{
    sqlite3_finalize(FStmt);
}

void TSqliteStatement::BindText(int Index, std::string_view Value)
{
    if (sqlite3_bind_text64(FStmt, Index, Value.data(), Value.size(), SQLITE_STATIC, SQLITE_UTF8) !=
        SQLITE_OK)
        FConnection.Fail();
}

void TSqliteStatement::BindInt(int Index, std::int64_t Value)
{
    if (sqlite3_bind_int64(FStmt, Index, Value) != SQLITE_OK)
        FConnection.Fail();
}

bool TSqliteStatement::Step()
{
    const int Code = sqlite3_step(FStmt);
    if (Code == SQLITE_ROW)
        return true;
    if (Code == SQLITE_DONE)
        return false;
    FConnection.Fail();
}

void TSqliteStatement::Execute()
{
    while (Step()) {
    }
}

void TSqliteStatement::Reset() noexcept
{
    sqlite3_reset(FStmt);
    // sqlite3_reset keeps the bindings, and BindText binds pointers into the caller's memory, so
    // they are dropped separately.
    sqlite3_clear_bindings(FStmt);
}

std::string TSqliteStatement::ColumnText(int Index) const
{
    const auto *Text = reinterpret_cast<const char *>(sqlite3_column_text(FStmt, Index));
    if (!Text)
        return std::string();
    // The byte count is asked for after the text, so it belongs to the UTF-8 form, and using it
    // keeps embedded NUL characters.
    return std::string(Text, static_cast<std::size_t>(sqlite3_column_bytes(FStmt, Index)));
}

std::int64_t TSqliteStatement::ColumnInt(int Index) const
{
    return sqlite3_column_int64(FStmt, Index);
}

int TSqliteStatement::ColumnCount() const
{
    return sqlite3_column_count(FStmt);
}

std::string TSqliteStatement::ColumnName(int Index) const
{
    const char *Name = sqlite3_column_name(FStmt, Index);
    return Name ? std::string(Name) : std::string();
}
