/*
 * Keeps registry keys and typed values in two SQLite tables, one row for a key and one for a
 * value. Open makes sure of the file, connects to it and lets Configure set up the connection, the
 * journal mode and the schema before a caller gets the Hive. The key and value methods then run
 * one prepared statement at a time, and a failing one ends in Fail, which tells damage from other
 * errors by the exception type. For a damaged file, MoveBrokenHiveAside frees the name for a new
 * hive, and BrokenCopiesOf finds what was moved; both work on file names alone, without a
 * connection.
 */
#include "platform/Hive.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <system_error>

#include "platform/Paths.h"
#include "platform/SqliteFile.h"

namespace fs = std::filesystem;

namespace platform {

namespace {

// The tables as every program that shares the hive expects them.
constexpr const char *kSchema =
    "BEGIN IMMEDIATE;"
    "CREATE TABLE IF NOT EXISTS reg_keys   (path TEXT PRIMARY KEY COLLATE NOCASE);"
    "CREATE TABLE IF NOT EXISTS reg_values (key  TEXT NOT NULL COLLATE NOCASE REFERENCES reg_keys(path) ON DELETE "
    "CASCADE,\n"
    "                         name TEXT NOT NULL COLLATE NOCASE,\n"
    "                         type INTEGER NOT NULL,\n"
    "                         data BLOB NOT NULL,\n"
    "                         PRIMARY KEY (key, name));"
    "COMMIT;";

std::string Describe(const fs::path &file, const std::string &what, const std::string &reason)
{
    return "hive " + file.string() + ": " + what + ": " + reason;
}

using sqlite::Statement;

std::string Quoted(std::string_view text)
{
    return "\"" + std::string(text) + "\"";
}

// Creates the file with mode 0600 when it is missing, so that SQLite (which
// gives its journal files the mode of the database) never makes it wider.
void CreateHiveFile(const fs::path &file)
{
    std::error_code ec;
    if (file.has_parent_path()) {
        const fs::path folder = file.parent_path();
        // create_directories returns true only when it made the folder, so a folder that was
        // already there keeps its permissions. The check of ec below covers both calls.
        if (fs::create_directories(folder, ec))
            fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, ec);
        if (ec)
            throw HiveError(Describe(file, "cannot create folder " + folder.string(), ec.message()));
    }
    // O_EXCL tells a new file from an existing one: on EEXIST the file keeps its content and its
    // mode.
    int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (errno == EEXIST)
            return;
        throw HiveError(Describe(file, "cannot create", std::strerror(errno)));
    }
    // The umask may have taken bits away from the mode given to open; fchmod sets exactly 0600.
    // errno is saved before close can change it.
    int chmodError = ::fchmod(fd, 0600) == 0 ? 0 : errno;
    ::close(fd);
    if (chmodError)
        throw HiveError(Describe(file, "cannot set mode 0600", std::strerror(chmodError)));
}

} // namespace

fs::path DefaultHivePath()
{
    return ConfigHome() / "BalvixClient" / "registry.sqlite";
}

std::string EncodeDword(uint32_t value)
{
    std::string bytes(4, '\0');
    // The lowest byte goes first: 0x12345678 becomes 78 56 34 12.
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    return bytes;
}

std::optional<uint32_t> DecodeDword(const RegValue &value)
{
    if (value.type != REG_DWORD || value.data.size() != 4)
        return std::nullopt;
    uint32_t number = 0;
    // Starts at the highest byte: 78 56 34 12 builds up 0x12, 0x1234, 0x123456, 0x12345678. The
    // cast keeps a byte such as 0xFF from being sign-extended and setting all the higher bits.
    for (int i = 3; i >= 0; --i)
        number = (number << 8) | static_cast<unsigned char>(value.data[i]);
    return number;
}

std::unique_ptr<Hive> Hive::Open(Mode mode, const fs::path &file)
{
    if (mode == Mode::CreateIfMissing) {
        CreateHiveFile(file);
    } else {
        std::error_code ec;
        // A file that is merely missing leaves ec clear and leads to nullptr; ec is set when the
        // question itself fails, for example in a folder that may not be searched.
        bool exists = fs::exists(file, ec);
        if (ec)
            throw HiveError(Describe(file, "cannot open", ec.message()));
        if (!exists)
            return nullptr;
    }
    sqlite3 *db = nullptr;
    // Without SQLITE_OPEN_CREATE, a file that vanished since the check above is an error and is
    // not made anew by SQLite with a mode of its own.
    int rc = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    if (rc != SQLITE_OK) {
        // A failed open usually still hands out a connection. It holds the reason, so that is read
        // before the close, and it has to be closed all the same.
        std::string reason = sqlite::Reason(db);
        sqlite3_close(db);
        throw HiveError(Describe(file, "cannot open", reason));
    }
    // From here the Hive owns db, so a throw from Configure closes the connection.
    std::unique_ptr<Hive> hive(new Hive(db, file));
    hive->Configure();
    return hive;
}

Hive::Hive(sqlite3 *db, fs::path file) : db_(db), file_(std::move(file)) {}

Hive::~Hive()
{
    // sqlite3_close refuses while a statement is unfinalized, so no Statement may outlive its
    // Hive.
    sqlite3_close(db_);
}

namespace {
// Read when a connection is configured; a change does not reach hives that are already open.
std::atomic<int64_t> busyTimeoutMs{kHiveBusyTimeout.count()};
} // namespace

std::chrono::milliseconds HiveBusyTimeout()
{
    return std::chrono::milliseconds(busyTimeoutMs.load());
}

void SetHiveBusyTimeout(std::chrono::milliseconds timeout)
{
    busyTimeoutMs.store(timeout.count());
}

bool Hive::Damaged() const
{
    return sqlite::Damaged(db_);
}

void Hive::Fail(const std::string &what) const
{
    // SQLite keeps only the error of the latest call on the connection, so Fail has to come before
    // any other call on db_.
    const std::string text = Describe(file_, what, sqlite::Reason(db_));
    if (Damaged())
        throw HiveBrokenError(text);
    throw HiveError(text);
}

void Hive::CheckIntegrity()
{
    std::string problems;
    // A check that could not run to its end goes to Fail. One that did, but left text in problems,
    // means damage even though no call failed.
    if (sqlite::QuickCheck(db_, problems) != SQLITE_DONE)
        Fail("cannot check");
    if (!problems.empty())
        throw HiveBrokenError(Describe(file_, "damaged", problems));
}

// Runs for each connection, because the busy timeout and foreign_keys belong to the connection and
// are not stored in the file. The timeout is set before the first statement, so that the steps
// below also wait for another process.
void Hive::Configure()
{
    sqlite3_extended_result_codes(db_, 1);
    sqlite3_busy_timeout(db_, static_cast<int>(HiveBusyTimeout().count()));
    // A commit is atomic and survives the crash of the program; the last
    // program to close the hive flushes it to disk.
    if (sqlite3_exec(db_, "PRAGMA foreign_keys=ON; PRAGMA synchronous=NORMAL;", nullptr, nullptr, nullptr) != SQLITE_OK)
        Fail("cannot configure");
    UseWal();
    // Looking first spares an existing hive the write lock that BEGIN IMMEDIATE takes. If two
    // processes both find no schema, the second waits and its IF NOT EXISTS clauses then change
    // nothing.
    if (!HasSchema())
        CreateSchema();
}

// WAL lets the launcher read while the client writes.
void Hive::UseWal()
{
    if (sqlite::UseWal(db_, HiveBusyTimeout()) != SQLITE_ROW)
        Fail("cannot set the journal mode");
}

bool Hive::HasSchema()
{
    Statement tables(db_, "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name IN "
                          "('reg_keys', 'reg_values')");
    if (tables.Step() != SQLITE_ROW)
        Fail("cannot read the schema");
    // With only one of the tables present the count is 1, and CreateSchema adds the other.
    return tables.ColumnInt(0) == 2;
}

// Only called with no statement open: a connection that still reads cannot
// wait for another's write lock.
void Hive::CreateSchema()
{
    if (sqlite3_exec(db_, kSchema, nullptr, nullptr, nullptr) != SQLITE_OK) {
        // Damage and reason are read before the ROLLBACK, which replaces the connection's error.
        const bool damaged = Damaged();
        std::string reason = sqlite::Reason(db_);
        // Ends the transaction that a failure after BEGIN leaves open. If BEGIN itself failed
        // there is nothing to roll back, so the result is ignored.
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        if (damaged)
            throw HiveBrokenError(Describe(file_, "cannot create the schema", reason));
        throw HiveError(Describe(file_, "cannot create the schema", reason));
    }
}

bool Hive::KeyExists(std::string_view key)
{
    Statement select(db_, "SELECT 1 FROM reg_keys WHERE path = ?1");
    select.Text(1, key);
    int rc = select.Step();
    // A row means the key exists and SQLITE_DONE that it does not; another code, such as busy,
    // must not pass for a missing key.
    if (rc != SQLITE_ROW && rc != SQLITE_DONE)
        Fail("cannot read key " + Quoted(key));
    return rc == SQLITE_ROW;
}

void Hive::CreateKey(std::string_view key)
{
    // The path column ignores ASCII case, so creating "SOFTWARE" after "Software" adds no row and
    // keeps the first spelling. OR IGNORE also covers another process inserting the key between
    // the lookup in OpenKey and this insert.
    Statement insert(db_, "INSERT OR IGNORE INTO reg_keys (path) VALUES (?1)");
    insert.Text(1, key);
    if (insert.Step() != SQLITE_DONE)
        Fail("cannot create key " + Quoted(key));
}

bool Hive::OpenKey(std::string_view key, bool create)
{
    // Look first, so that opening an existing key never needs to write.
    if (KeyExists(key))
        return true;
    if (!create)
        return false;
    CreateKey(key);
    return true;
}

std::optional<RegValue> Hive::ReadValue(std::string_view key, std::string_view name)
{
    Statement select(db_, "SELECT type, data FROM reg_values WHERE key = ?1 AND name = ?2");
    select.Text(1, key);
    select.Text(2, name);
    int rc = select.Step();
    // A missing key and a missing value look the same here. The primary key (key, name) allows one
    // row at most, so a single step is enough.
    if (rc == SQLITE_DONE)
        return std::nullopt;
    if (rc != SQLITE_ROW)
        Fail("cannot read value " + Quoted(name) + " of key " + Quoted(key));
    RegValue value;
    value.type = static_cast<uint32_t>(select.ColumnInt(0));
    value.data = select.ColumnBytes(1);
    return value;
}

void Hive::WriteValue(std::string_view key, std::string_view name, uint32_t type, std::string_view data)
{
    // If the key is missing, the foreign key makes the statement fail, and Fail throws. The update
    // leaves the name column out, which is why an existing spelling stays.
    Statement upsert(db_, "INSERT INTO reg_values (key, name, type, data) VALUES (?1, ?2, ?3, ?4) "
                          "ON CONFLICT (key, name) DO UPDATE SET type = excluded.type, data = excluded.data");
    upsert.Text(1, key);
    upsert.Text(2, name);
    upsert.Int(3, type);
    upsert.Blob(4, data);
    if (upsert.Step() != SQLITE_DONE)
        Fail("cannot write value " + Quoted(name) + " of key " + Quoted(key));
}

bool Hive::DeleteValue(std::string_view key, std::string_view name)
{
    Statement remove(db_, "DELETE FROM reg_values WHERE key = ?1 AND name = ?2");
    remove.Text(1, key);
    remove.Text(2, name);
    if (remove.Step() != SQLITE_DONE)
        Fail("cannot delete value " + Quoted(name) + " of key " + Quoted(key));
    return sqlite3_changes(db_) > 0;
}

namespace {

// "20261217T081502Z": sorts by time, and holds no character a shell or a
// file manager would stumble on.
std::string UtcStamp()
{
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &utc);
    return text;
}

// Looks at the entry itself, not at what a link points to: a dangling link counts as taken, since
// rename would replace it.
bool TakenOrError(const fs::path &path)
{
    std::error_code ec;
    return fs::symlink_status(path, ec).type() != fs::file_type::not_found ||
           (ec && ec != std::errc::no_such_file_or_directory);
}

// MoveAsideAsBroken spells out the same text when it builds a name; the two must stay equal, or
// BrokenCopiesOf no longer finds the copies.
constexpr std::string_view kBrokenMark = ".broken-";

bool AllDigits(std::string_view text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// What MoveAsideAsBroken puts after the mark: UtcStamp, then "-<number>"
// when the name was taken.
bool IsBrokenStamp(std::string_view rest)
{
    constexpr std::size_t kStamp = 16; // "20261218T020304Z"
    // The length is tested first, so that the fixed positions exist: digits at 0 to 7, 'T' at 8,
    // digits at 9 to 14, 'Z' at 15. Only the shape counts, not whether the date is real.
    if (rest.size() < kStamp || !AllDigits(rest.substr(0, 8)) || rest[8] != 'T' || !AllDigits(rest.substr(9, 6)) ||
        rest[15] != 'Z')
        return false;
    rest.remove_prefix(kStamp);
    // "-2" passes, while a lone "-" does not, because AllDigits rejects empty text.
    return rest.empty() || (rest.front() == '-' && AllDigits(rest.substr(1)));
}

bool IsBrokenCopyName(std::string_view name, std::string_view prefix,
                      std::initializer_list<std::string_view> companions)
{
    if (!name.starts_with(prefix))
        return false;
    // For "registry.sqlite.broken-20261218T020304Z-2-wal" this leaves "20261218T020304Z-2-wal".
    // That is no stamp as it stands, but is one once the companion suffix "-wal" is cut off below.
    name.remove_prefix(prefix.size());
    if (IsBrokenStamp(name))
        return true;
    for (std::string_view suffix : companions)
        if (name.ends_with(suffix) && IsBrokenStamp(name.substr(0, name.size() - suffix.size())))
            return true;
    return false;
}

} // namespace

std::vector<fs::path> BrokenCopiesOf(const fs::path &file, std::initializer_list<std::string_view> companions)
{
    const std::string prefix = file.filename().string() + std::string(kBrokenMark);
    const fs::path folder = file.parent_path().empty() ? fs::path(".") : file.parent_path();
    std::vector<fs::path> copies;
    std::error_code ec;
    fs::directory_iterator entry(folder, ec);
    if (ec == std::errc::no_such_file_or_directory)
        return copies;
    for (; !ec && entry != fs::directory_iterator(); entry.increment(ec)) {
        // Kept apart from ec, so that an entry whose type cannot be told is left out without
        // ending the listing.
        std::error_code typeError;
        if (IsBrokenCopyName(entry->path().filename().string(), prefix, companions) &&
            entry->symlink_status(typeError).type() != fs::file_type::directory && !typeError)
            copies.push_back(entry->path());
    }
    // The loop ends both at the end of the folder and on a read error; ec tells them apart, so a
    // partial list is never returned as complete.
    if (ec)
        throw std::system_error(ec, "cannot read " + folder.string());
    return copies;
}

fs::path MoveAsideAsBroken(const fs::path &file, std::initializer_list<std::string_view> companions)
{
    // Taken once, so that the file and its companions share one stamp even if the second changes
    // meanwhile.
    const std::string stamp = UtcStamp();
    // A name is free only if its companion names are free too, as rename would overwrite an older
    // copy's journal.
    auto taken = [&](const fs::path &target) {
        if (TakenOrError(target))
            return true;
        for (std::string_view suffix : companions)
            if (TakenOrError(target.string() + std::string(suffix)))
                return true;
        return false;
    };
    fs::path target;
    for (int n = 1;; ++n) {
        target = file;
        // The first try has no number and the second gets "-2", so "-1" is never used.
        target += ".broken-" + stamp + (n == 1 ? "" : "-" + std::to_string(n));
        if (!taken(target))
            break;
    }
    // The companions first: a journal left beside a new hive of the old name
    // would be read into it.
    for (std::string_view suffix : companions) {
        // The suffix is joined as text, because the path operator "/" would make it an entry
        // inside a folder.
        const fs::path companion = file.string() + std::string(suffix);
        if (::rename(companion.c_str(), (target.string() + std::string(suffix)).c_str()) != 0 && errno != ENOENT)
            throw std::system_error(errno, std::generic_category(), "cannot move " + companion.string() + " aside");
    }
    // Unlike a companion, the file itself must exist: ENOENT is an error here.
    if (::rename(file.c_str(), target.c_str()) != 0)
        throw std::system_error(errno, std::generic_category(), "cannot move " + file.string() + " aside");
    return target;
}

fs::path MoveBrokenHiveAside(const fs::path &file)
{
    try {
        // These are the files SQLite keeps beside a database in WAL mode. A connection still open
        // would go on using the moved files, so close the Hive first.
        return MoveAsideAsBroken(file, {"-wal", "-shm"});
    } catch (const std::system_error &error) {
        throw HiveError("hive " + file.string() + ": " + error.what());
    }
}

} // namespace platform
