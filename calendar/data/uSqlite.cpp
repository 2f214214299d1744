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
        const std::string Message = ErrorText(FDb, Code);
        sqlite3_close_v2(FDb);
        FDb = nullptr;
        throw EDatabaseError(Message);
    }
}

TSqliteConnection::~TSqliteConnection()
{
    if (FInTransaction)
        sqlite3_exec(FDb, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close_v2(FDb);
}

void TSqliteConnection::Fail() const
{
    throw EDatabaseError(ErrorText(FDb, sqlite3_errcode(FDb)));
}

void TSqliteConnection::ExecuteRaw(const char *Sql)
{
    if (sqlite3_exec(FDb, Sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        Fail();
}

void TSqliteConnection::EnsureTransaction()
{
    if (FInTransaction)
        return;
    ExecuteRaw("BEGIN");
    FInTransaction = true;
}

void TSqliteConnection::Execute(const std::string &Sql)
{
    EnsureTransaction();
    ExecuteRaw(Sql.c_str());
}

void TSqliteConnection::Commit()
{
    if (!FInTransaction)
        return;
    ExecuteRaw("COMMIT");
    FInTransaction = false;
}

void TSqliteConnection::Rollback()
{
    if (!FInTransaction)
        return;
    // A failed COMMIT or a statement error may already have ended the transaction in SQLite.
    if (!sqlite3_get_autocommit(FDb))
        ExecuteRaw("ROLLBACK");
    FInTransaction = false;
}

std::int64_t TSqliteConnection::Changes() const
{
    return sqlite3_changes64(FDb);
}

TSqliteQuery::TSqliteQuery(TSqliteConnection &Connection, const std::string &Sql) : FConnection(Connection)
{
    FConnection.EnsureTransaction();
    if (sqlite3_prepare_v2(FConnection.Handle(), Sql.c_str(), static_cast<int>(Sql.size() + 1), &FStmt,
                           nullptr) != SQLITE_OK) {
        sqlite3_finalize(FStmt);
        FStmt = nullptr;
        FConnection.Fail();
    }
}

TSqliteQuery::~TSqliteQuery()
{
    sqlite3_finalize(FStmt);
}

int TSqliteQuery::ParameterIndex(const char *Name) const
{
    const std::string Key = std::string(":") + Name;
    const int Index = sqlite3_bind_parameter_index(FStmt, Key.c_str());
    if (Index == 0)
        throw EDatabaseError("Parameter " + Key + " not found.");
    return Index;
}

void TSqliteQuery::BindText(const char *Name, const std::string &Value)
{
    if (sqlite3_bind_text64(FStmt, ParameterIndex(Name), Value.data(), Value.size(), SQLITE_TRANSIENT,
                            SQLITE_UTF8) != SQLITE_OK)
        FConnection.Fail();
}

void TSqliteQuery::BindInt(const char *Name, std::int64_t Value)
{
    if (sqlite3_bind_int64(FStmt, ParameterIndex(Name), Value) != SQLITE_OK)
        FConnection.Fail();
}

bool TSqliteQuery::Step()
{
    const int Code = sqlite3_step(FStmt);
    if (Code == SQLITE_ROW)
        return true;
    if (Code == SQLITE_DONE)
        return false;
    FConnection.Fail();
}

void TSqliteQuery::Execute()
{
    while (Step()) {
    }
}

void TSqliteQuery::Reset()
{
    sqlite3_reset(FStmt);
}

std::string TSqliteQuery::ColumnText(int Index) const
{
    const auto *Text = reinterpret_cast<const char *>(sqlite3_column_text(FStmt, Index));
    if (!Text)
        return std::string();
    return std::string(Text, static_cast<std::size_t>(sqlite3_column_bytes(FStmt, Index)));
}

std::int64_t TSqliteQuery::ColumnInt(int Index) const
{
    return sqlite3_column_int64(FStmt, Index);
}

int TSqliteQuery::ColumnCount() const
{
    return sqlite3_column_count(FStmt);
}

std::string TSqliteQuery::ColumnName(int Index) const
{
    const char *Name = sqlite3_column_name(FStmt, Index);
    return Name ? std::string(Name) : std::string();
}
