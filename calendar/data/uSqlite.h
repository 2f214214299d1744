#pragma once

// A thin RAII layer over the SQLite C API for the calendar cache: one connection, explicit write
// transactions, and prepared statements that live as long as their owner, with parameters bound
// by index. Every failure raises EDatabaseError carrying SQLite's own message.
//
// Reads run outside any transaction: SQLite's implicit read transaction ends when the statement
// is reset, so a finished read holds no lock that would keep another connection from writing.

#include "uDatabaseError.h"

#include <cstdint>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

class TSqliteConnection
{
public:
    // Opens (or creates) the file; raises EDatabaseError, leaving nothing open, when it cannot.
    explicit TSqliteConnection(const std::string &FileName);
    // Rolls back an open transaction, then closes.
    ~TSqliteConnection();
    TSqliteConnection(const TSqliteConnection &) = delete;
    TSqliteConnection &operator=(const TSqliteConnection &) = delete;

    // Runs SQL text without parameters (inside the open transaction, if any).
    void Execute(const std::string &Sql);
    // Begins a write transaction (taking the write lock at once) unless one is open.
    void BeginWrite();
    void Commit();
    // Never raises: a failed statement may already have ended the transaction in SQLite.
    void Rollback() noexcept;
    bool InTransaction() const { return FInTransaction; }
    // Rows changed by the last INSERT, UPDATE or DELETE.
    std::int64_t Changes() const;
    sqlite3 *Handle() const { return FDb; }
    [[noreturn]] void Fail() const;

private:
    sqlite3 *FDb = nullptr;
    bool FInTransaction = false;
};

// One write transaction: begun by the constructor, rolled back by the destructor unless
// committed, so that a failure anywhere leaves the file as before.
class TSqliteWrite
{
public:
    explicit TSqliteWrite(TSqliteConnection &Connection);
    ~TSqliteWrite();
    TSqliteWrite(const TSqliteWrite &) = delete;
    TSqliteWrite &operator=(const TSqliteWrite &) = delete;
    void Commit();

private:
    TSqliteConnection &FConnection;
};

class TSqliteStatement
{
public:
    // Prepares Sql once; the statement may then run any number of times.
    TSqliteStatement(TSqliteConnection &Connection, std::string_view Sql);
    ~TSqliteStatement();
    TSqliteStatement(const TSqliteStatement &) = delete;
    TSqliteStatement &operator=(const TSqliteStatement &) = delete;

    // Parameters by their 1-based index ("?1" in the SQL). Texts are not copied: the caller keeps
    // Value alive until the statement is stepped for the last time with it or reset.
    void BindText(int Index, std::string_view Value);
    void BindInt(int Index, std::int64_t Value);
    // One step: true when a row is available.
    bool Step();
    // Steps to the end (for statements that return no rows).
    void Execute();
    // Ends the run (and with it a read's implicit transaction) and forgets every binding.
    void Reset() noexcept;
    std::string ColumnText(int Index) const;
    std::int64_t ColumnInt(int Index) const;
    int ColumnCount() const;
    std::string ColumnName(int Index) const;

private:
    TSqliteConnection &FConnection;
    sqlite3_stmt *FStmt = nullptr;
};

// Resets a statement when the scope of one run ends, also when an exception leaves it.
class TSqliteRun
{
public:
    explicit TSqliteRun(TSqliteStatement &Statement) : FStatement(Statement) {}
    ~TSqliteRun() { FStatement.Reset(); }
    TSqliteRun(const TSqliteRun &) = delete;
    TSqliteRun &operator=(const TSqliteRun &) = delete;
    TSqliteStatement *operator->() const { return &FStatement; }

private:
    TSqliteStatement &FStatement;
};
