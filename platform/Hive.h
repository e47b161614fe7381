#pragma once
// The per-user hive: registry keys and values kept in one SQLite file that the
// client and the launcher share. Every value read or write is one statement,
// so two processes may use the hive at once without a lock of their own.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;

namespace platform {

// Value types, numbered as the registry numbers them.
enum : uint32_t { REG_SZ = 1, REG_BINARY = 3, REG_DWORD = 4 };

struct RegValue {
    uint32_t type = 0;
    std::string data; // raw bytes: REG_SZ without a terminating NUL, REG_DWORD 4 bytes little-endian
};

// A hive that cannot be opened, created, read or written. The text names the
// file and the reason.
class HiveError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A hive file that is there but holds no SQLite database, or a damaged one.
// Trying again cannot help, unlike with the other hive errors.
class HiveBrokenError : public HiveError {
public:
    using HiveError::HiveError;
};

// How long a statement waits for the other process's write to finish.
constexpr std::chrono::milliseconds kHiveBusyTimeout{10000};
// The wait in force for hives opened from now on (kHiveBusyTimeout unless a
// test changed it).
std::chrono::milliseconds HiveBusyTimeout();
void SetHiveBusyTimeout(std::chrono::milliseconds timeout);

// $XDG_CONFIG_HOME/BalvixClient/registry.sqlite (~/.config when unset).
std::filesystem::path DefaultHivePath();

std::string EncodeDword(uint32_t value);
// The number held by a REG_DWORD value; nullopt for another type or size.
std::optional<uint32_t> DecodeDword(const RegValue &value);

class Hive {
public:
    enum class Mode { CreateIfMissing, ExistingOnly };

    // Opens the hive file. CreateIfMissing creates the folder (0700), the file
    // (0600) and the schema; ExistingOnly returns nullptr when the file does not
    // exist. Throws HiveError on any other failure.
    static std::unique_ptr<Hive> Open(Mode mode, const std::filesystem::path &file = DefaultHivePath());
    ~Hive();
    Hive(const Hive &) = delete;
    Hive &operator=(const Hive &) = delete;

    // Key paths use '\' as separator, without a leading one; key and value
    // names match without regard to ASCII case.
    bool KeyExists(std::string_view key);
    void CreateKey(std::string_view key);
    // Opens a key: true when it exists afterwards (create: inserted when missing).
    bool OpenKey(std::string_view key, bool create);

    std::optional<RegValue> ReadValue(std::string_view key, std::string_view name);
    // The key must exist. A value of that name is replaced and keeps the
    // spelling of its name.
    void WriteValue(std::string_view key, std::string_view name, uint32_t type, std::string_view data);
    // True when a value was deleted.
    bool DeleteValue(std::string_view key, std::string_view name);

    const std::filesystem::path &File() const { return file_; }

    // Reads the whole file through; throws HiveBrokenError when any of it is
    // damaged, HiveError when it cannot be read now (another program holds it).
    void CheckIntegrity();

private:
    Hive(sqlite3 *db, std::filesystem::path file);
    bool Damaged() const;
    void Configure();
    void UseWal();
    bool HasSchema();
    void CreateSchema();
    [[noreturn]] void Fail(const std::string &what) const;
    sqlite3 *db_;
    std::filesystem::path file_;
};

// Moves a broken hive file aside as "<file>.broken-<UTC time>" (its journal
// files "-wal" and "-shm" along with it, so that SQLite could still open the
// moved copy) and returns the new name. Nothing is deleted; a name already
// taken gets a number added. Throws HiveError when the file cannot be moved.
std::filesystem::path MoveBrokenHiveAside(const std::filesystem::path &file = DefaultHivePath());

// Moves file (whatever it is: a link is moved, not followed) aside as
// "<file>.broken-<UTC time>", and each "<file><suffix>" of companions along
// with it under the same new name plus the suffix (a missing one is no error).
// A name already taken gets a number added. Returns the new name; throws
// std::system_error when something cannot be moved.
std::filesystem::path MoveAsideAsBroken(const std::filesystem::path &file,
                                        std::initializer_list<std::string_view> companions = {});

// What MoveAsideAsBroken left of file, its companions included: the entries
// beside it named "<file name>.broken-<UTC time>[-<number>][<suffix>]" that
// are no folders. None when the folder is missing; throws std::system_error
// when it cannot be read.
std::vector<std::filesystem::path> BrokenCopiesOf(const std::filesystem::path &file,
                                                  std::initializer_list<std::string_view> companions = {});

} // namespace platform
