#pragma once

// A thin RAII layer over the SQLite C API for the calendar cache: one connection with one
// implicit transaction, and prepared statements with parameters bound by name. Every failure
// raises EDatabaseError carrying SQLite's own message.

#include "uDatabaseError.h"

#include <cstdint>
#include <string>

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

    // Runs SQL text without parameters inside the transaction (begun when none is open).
    void Execute(const std::string &Sql);
    // Begins the transaction unless one is open.
    void EnsureTransaction();
    void Commit();
    void Rollback();
    bool InTransaction() const { return FInTransaction; }
    // Rows changed by the last INSERT, UPDATE or DELETE.
    std::int64_t Changes() const;
    sqlite3 *Handle() const { return FDb; }
    [[noreturn]] void Fail() const;

private:
    void ExecuteRaw(const char *Sql);
    sqlite3 *FDb = nullptr;
    bool FInTransaction = false;
};

class TSqliteQuery
{
public:
    // Prepares Sql on the connection, inside its transaction.
    TSqliteQuery(TSqliteConnection &Connection, const std::string &Sql);
    ~TSqliteQuery();
    TSqliteQuery(const TSqliteQuery &) = delete;
    TSqliteQuery &operator=(const TSqliteQuery &) = delete;

    // Parameters by name, without the colon; a name the statement lacks is an error.
    void BindText(const char *Name, const std::string &Value);
    void BindInt(const char *Name, std::int64_t Value);
    // One step: true when a row is available.
    bool Step();
    // Steps to the end (for statements that return no rows).
    void Execute();
    // Makes the statement ready to run again; bindings stay until rebound.
    void Reset();
    std::string ColumnText(int Index) const;
    std::int64_t ColumnInt(int Index) const;
    int ColumnCount() const;
    std::string ColumnName(int Index) const;

private:
    int ParameterIndex(const char *Name) const;
    TSqliteConnection &FConnection;
    sqlite3_stmt *FStmt = nullptr;
};
