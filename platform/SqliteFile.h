#pragma once
// What the SQLite files of this system (the hive, the balance history) share:
// one statement at a time, the reason of a failure, the WAL journal.
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace platform::sqlite {

// SQLite's reason for the last failure on db, with the system's own reason
// for failed file access.
std::string Reason(sqlite3 *db);

// True when the last failure on db came from a file that holds no database
// or a damaged one.
bool Damaged(sqlite3 *db);

// Reads the whole file of db through (PRAGMA quick_check): SQLITE_DONE with
// problems empty when it is sound, SQLITE_DONE with the problems found
// ("; " between them), or the code of a failure to check.
int QuickCheck(sqlite3 *db, std::string &problems);

// Switches db to the WAL journal (which lets readers go on while another
// connection writes), waiting up to wait for the file to itself. SQLITE_ROW
// when done, else the failure's code.
int UseWal(sqlite3 *db, std::chrono::milliseconds wait);

// One prepared statement, finalized when it goes out of scope. A failed
// prepare or bind is kept and returned by Step.
class Statement {
public:
    Statement(sqlite3 *db, const char *sql);
    ~Statement();
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    bool Prepared() const;
    void Text(int index, std::string_view text);
    void Int(int index, std::int64_t value);
    void Real(int index, double value);
    void Null(int index);
    // Empty data is bound as a zero-length blob, never as NULL.
    void Blob(int index, std::string_view data);
    // SQLITE_ROW, SQLITE_DONE, or an error code.
    int Step();
    bool ColumnIsNull(int column);
    std::int64_t ColumnInt(int column);
    double ColumnReal(int column);
    std::string ColumnBytes(int column);

private:
    sqlite3_stmt *stmt_ = nullptr;
    int rc_;
};

} // namespace platform::sqlite
