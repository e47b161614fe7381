/*
 * Wraps single SQLite statements, with the file check and the journal switch built on them. A
 * Statement keeps in rc_ the first failure of its prepare or binds; later binds then do nothing
 * and Step returns that code, so a caller can bind everything and look at one result. Columns are
 * read after a Step that gave SQLITE_ROW. Reason and Damaged read the connection's latest error,
 * so they belong before any other call on it.
 */
#include "platform/SqliteFile.h"

#include <sqlite3.h>

#include <cstring>
#include <thread>

namespace platform::sqlite {

std::string Reason(sqlite3 *db)
{
    // Opening a database leaves a null connection only when SQLite could not allocate one.
    if (!db)
        return "out of memory";
    std::string reason = sqlite3_errmsg(db);
    // The system's reason tells more than SQLite's own for failed file access.
    switch (sqlite3_errcode(db) & 0xFF) {
    case SQLITE_CANTOPEN:
    case SQLITE_IOERR:
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_FULL:
        if (int err = sqlite3_system_errno(db); err != 0)
            reason += std::string(" (") + std::strerror(err) + ")";
        break;
    default:
        break;
    }
    return reason;
}

bool Damaged(sqlite3 *db)
{
    // The low byte is the primary code: SQLITE_CORRUPT_VTAB, 267, becomes 11, SQLITE_CORRUPT.
    const int code = sqlite3_errcode(db) & 0xFF;
    return code == SQLITE_NOTADB || code == SQLITE_CORRUPT;
}

int QuickCheck(sqlite3 *db, std::string &problems)
{
    Statement check(db, "PRAGMA quick_check");
    problems.clear();
    int rc;
    while ((rc = check.Step()) == SQLITE_ROW) {
        const std::string line = check.ColumnBytes(0);
        // A sound file gives the single row "ok", which leaves problems empty.
        if (line != "ok")
            problems += (problems.empty() ? "" : "; ") + line;
    }
    return rc;
}

// The mode stays in the file once set. Setting it needs the file to itself
// for a moment, and SQLite does not wait for that when another program opens
// the new file at the same time, so wait here as long as for any other lock.
int UseWal(sqlite3 *db, std::chrono::milliseconds wait)
{
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        // Prepared anew in each round, because a Statement keeps a failed prepare for good.
        Statement wal(db, "PRAGMA journal_mode=WAL");
        const int rc = wal.Step();
        if (rc == SQLITE_ROW)
            return rc;
        const bool busy = (rc & 0xFF) == SQLITE_BUSY || (rc & 0xFF) == SQLITE_LOCKED;
        // The deadline is looked at after a try, so a wait of 0 still makes one attempt.
        if (!busy || std::chrono::steady_clock::now() >= deadline)
            return rc;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

Statement::Statement(sqlite3 *db, const char *sql)
{
    rc_ = sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr);
}

Statement::~Statement()
{
    // After a failed prepare stmt_ is null, which sqlite3_finalize accepts.
    sqlite3_finalize(stmt_);
}

bool Statement::Prepared() const
{
    return rc_ == SQLITE_OK;
}

void Statement::Text(int index, std::string_view text)
{
    // SQLITE_TRANSIENT makes SQLite copy the text, so the caller's buffer may go before Step.
    // Indexes count from 1.
    if (rc_ == SQLITE_OK)
        rc_ = sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

void Statement::Int(int index, std::int64_t value)
{
    if (rc_ == SQLITE_OK)
        rc_ = sqlite3_bind_int64(stmt_, index, value);
}

void Statement::Real(int index, double value)
{
    if (rc_ == SQLITE_OK)
        rc_ = sqlite3_bind_double(stmt_, index, value);
}

void Statement::Null(int index)
{
    if (rc_ == SQLITE_OK)
        rc_ = sqlite3_bind_null(stmt_, index);
}

void Statement::Blob(int index, std::string_view data)
{
    if (rc_ != SQLITE_OK)
        return;
    // sqlite3_bind_blob turns a null pointer into NULL, and an empty view may hold one.
    rc_ = data.empty() ? sqlite3_bind_zeroblob(stmt_, index, 0)
                       : sqlite3_bind_blob(stmt_, index, data.data(), static_cast<int>(data.size()), SQLITE_TRANSIENT);
}

int Statement::Step()
{
    if (rc_ != SQLITE_OK)
        return rc_;
    return sqlite3_step(stmt_);
}

bool Statement::ColumnIsNull(int column)
{
    return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

std::int64_t Statement::ColumnInt(int column)
{
    return sqlite3_column_int64(stmt_, column);
}

double Statement::ColumnReal(int column)
{
    return sqlite3_column_double(stmt_, column);
}

std::string Statement::ColumnBytes(int column)
{
    const void *bytes = sqlite3_column_blob(stmt_, column);
    const int size = sqlite3_column_bytes(stmt_, column);
    // SQLite gives a null pointer for an empty blob as well as for NULL; ColumnIsNull tells them
    // apart.
    return bytes ? std::string(static_cast<const char *>(bytes), static_cast<size_t>(size)) : std::string();
}

} // namespace platform::sqlite
