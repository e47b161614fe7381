// The hive on a real SQLite file in a temporary home, checked from outside
// with the sqlite3 shell.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "HiveTestSupport.h"
#include "TestEnv.h"
#include "platform/Hive.h"

namespace fs = std::filesystem;
using hivetest::Hex;
using hivetest::ModeOf;
using hivetest::Sqlite;
using platform::Hive;
using platform::HiveError;
using platform::RegValue;

namespace {

// Runs the hive against a database in a temporary config home and compares its answers with what
// the sqlite3 shell finds in the same file. The fixture supplies the path and a hive whose key
// already exists, which writing a value requires. Values go both ways: some are written here and
// read by the shell, others are inserted by the shell and read here. The later tests damage, lock
// or replace the file, to see that a broken hive is told from a busy one and is moved aside whole.
constexpr const char *kKey = "Software\\BalvixClient";

class HiveTest : public ::testing::Test {
protected:
    // Built by hand from the config home, so that it can serve as the expected value for
    // DefaultHivePath.
    fs::path HiveFile() const { return user_.configHome() / "BalvixClient" / "registry.sqlite"; }

    // Creates the file if needed and the key with it, since WriteValue throws for a key that does
    // not exist. The caller owns the hive; tests drop the pointer when they want the file closed.
    std::unique_ptr<Hive> OpenWithKey()
    {
        auto hive = Hive::Open(Hive::Mode::CreateIfMissing);
        EXPECT_TRUE(hive->OpenKey(kKey, true));
        return hive;
    }

    testsupport::TestUser user_;
};

TEST_F(HiveTest, LivesInTheConfigFolderOfTheUser)
{
    EXPECT_EQ(platform::DefaultHivePath(), HiveFile());
    // Without the variable the path falls back to .config under the home folder.
    user_.env().unset("XDG_CONFIG_HOME");
    EXPECT_EQ(platform::DefaultHivePath(), user_.home() / ".config" / "BalvixClient" / "registry.sqlite");
}

TEST_F(HiveTest, OpeningAnExistingHiveOnlyCreatesNothing)
{
    // A missing file is answered with a null pointer and no exception, so callers in this mode
    // have to test the result. The folder is not created either.
    EXPECT_EQ(Hive::Open(Hive::Mode::ExistingOnly), nullptr);
    EXPECT_FALSE(fs::exists(HiveFile().parent_path()));
}

TEST_F(HiveTest, CreatesAPrivateFileWithTheSharedSchemaInWalMode)
{
    auto hive = OpenWithKey();
    // The write comes before the mode checks because the -wal file has to be on disk for them.
    // SQLite normally deletes that file when the last connection closes, so the checks also come
    // before the reset.
    hive->WriteValue(kKey, "Version", platform::REG_SZ, "1.0.2");
    EXPECT_EQ(hive->File(), HiveFile());
    EXPECT_EQ(ModeOf(HiveFile()), 0600u);
    EXPECT_EQ(ModeOf(HiveFile().parent_path()), 0700u);
    // SQLite gives its journal files the mode of the database.
    EXPECT_EQ(ModeOf(HiveFile().string() + "-wal"), 0600u);
    hive.reset();

    // WAL mode is recorded in the database file itself, so the shell sees it after the hive was
    // closed.
    EXPECT_EQ(Sqlite(HiveFile(), "PRAGMA journal_mode;"), std::vector<std::string>{"wal"});
    // SQLite keeps the text of a CREATE statement with its inner spaces and line breaks. The
    // second statement therefore comes back as five lines, and even a change of alignment in the
    // schema fails this test.
    EXPECT_EQ(Sqlite(HiveFile(), "SELECT sql FROM sqlite_master WHERE type = 'table' ORDER BY name;"),
              (std::vector<std::string>{
                  "CREATE TABLE reg_keys   (path TEXT PRIMARY KEY COLLATE NOCASE)",
                  "CREATE TABLE reg_values (key  TEXT NOT NULL COLLATE NOCASE REFERENCES reg_keys(path) ON "
                  "DELETE CASCADE,",
                  "                         name TEXT NOT NULL COLLATE NOCASE,",
                  "                         type INTEGER NOT NULL,",
                  "                         data BLOB NOT NULL,",
                  "                         PRIMARY KEY (key, name))",
              }));
    EXPECT_EQ(Sqlite(HiveFile(), "SELECT path FROM reg_keys;"), std::vector<std::string>{kKey});
}

TEST_F(HiveTest, ValuesAreStoredWithTheirTypeAndExactBytes)
{
    struct Case {
        const char *name;
        uint32_t type;
        std::string data;
        const char *stored; // type|typeof(data)|hex(data) as another program sees it
    };
    // Numbers are stored with the lowest byte first: 0x01020304 becomes 04030201. Text is stored
    // as a blob of its UTF-8 bytes, so the six Cyrillic letters take 12 bytes, and an empty string
    // is a value with no bytes, not a missing one.
    const std::vector<Case> cases = {
        {"Login", platform::REG_SZ, "user", "1|blob|75736572"},
        {"UID", platform::REG_SZ, "", "1|blob|"},
        {"Name", platform::REG_SZ, "Иванов", "1|blob|D098D0B2D0B0D0BDD0BED0B2"},
        {"Autorun", platform::REG_DWORD, platform::EncodeDword(1), "4|blob|01000000"},
        {"Autodial", platform::REG_DWORD, platform::EncodeDword(0), "4|blob|00000000"},
        {"AccountPeriodUpdate", platform::REG_DWORD, platform::EncodeDword(0x01020304), "4|blob|04030201"},
        {"Big", platform::REG_DWORD, platform::EncodeDword(0xFFFFFFFF), "4|blob|FFFFFFFF"},
        {"Password", platform::REG_BINARY, std::string("\0\xff\x10", 3), "3|blob|00FF10"},
    };
    {
        // The inner block closes the hive before the shell and the new connections below read the
        // file.
        auto hive = OpenWithKey();
        for (const auto &c : cases)
            hive->WriteValue(kKey, c.name, c.type, c.data);
    }
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The name is pasted into the SQL as it is, so a name added to the table must not contain
        // an apostrophe.
        EXPECT_EQ(Sqlite(HiveFile(), std::string("SELECT type, typeof(data), hex(data) FROM reg_values WHERE key = "
                                                 "'Software\\BalvixClient' AND name = '") +
                                         c.name + "';"),
                  std::vector<std::string>{c.stored});
        // Opened anew for each case, so the value has to come from the file and not from anything
        // the writing hive still held.
        auto value = Hive::Open(Hive::Mode::ExistingOnly)->ReadValue(kKey, c.name);
        ASSERT_TRUE(value);
        EXPECT_EQ(value->type, c.type);
        EXPECT_EQ(value->data, c.data);
    }
}

TEST_F(HiveTest, ReadsWhatAnotherProgramStored)
{
    // The returned hive is dropped at once; the call is made for the file, the schema and the key
    // row that it leaves behind.
    OpenWithKey();
    // The rows differ on purpose from what the hive writes: the second value spells its key in
    // another case than its row in reg_keys, and its data is SQL text instead of a blob. Both must
    // read back like the hive's own values.
    Sqlite(HiveFile(), "INSERT INTO reg_keys VALUES ('Software\\Other');"
                       "INSERT INTO reg_values VALUES ('Software\\BalvixClient', 'SuccesNewDownload', 4, "
                       "X'01000000');"
                       "INSERT INTO reg_values VALUES ('software\\other', 'Text', 1, 'typed as text');");
    auto hive = Hive::Open(Hive::Mode::ExistingOnly);
    auto flag = hive->ReadValue(kKey, "SuccesNewDownload");
    ASSERT_TRUE(flag);
    EXPECT_EQ(platform::DecodeDword(*flag), 1u);
    auto text = hive->ReadValue("Software\\Other", "Text");
    ASSERT_TRUE(text);
    EXPECT_EQ(text->type, platform::REG_SZ);
    EXPECT_EQ(text->data, "typed as text");
}

TEST_F(HiveTest, KeyAndValueNamesMatchWithoutRegardToAsciiCase)
{
    struct Case {
        const char *key;
        const char *name;
        bool found;
    };
    // Names are compared as whole strings apart from case: a trailing space, a forward slash or a
    // leading backslash makes another name, with no trimming or tidying of paths.
    const std::vector<Case> cases = {
        {"Software\\BalvixClient", "Login", true},
        {"SOFTWARE\\BALVIXCLIENT", "LOGIN", true},
        {"software\\balvixclient", "login", true},
        {"Software\\BalvixClient", "Login ", false},
        {"Software/BalvixClient", "Login", false},
        {"\\Software\\BalvixClient", "Login", false},
        {"Software\\BalvixClient", "Пароль", true},
        {"Software\\BalvixClient", "ПАРОЛЬ", false}, // only ASCII letters fold
    };
    {
        auto hive = OpenWithKey();
        hive->WriteValue(kKey, "Login", platform::REG_SZ, "a");
        hive->WriteValue(kKey, "Пароль", platform::REG_SZ, "b");
    }
    auto hive = Hive::Open(Hive::Mode::ExistingOnly);
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.key) + " / " + c.name);
        EXPECT_EQ(hive->ReadValue(c.key, c.name).has_value(), c.found);
    }
}

TEST_F(HiveTest, WritingUnderAnotherCaseReplacesAndKeepsTheFirstSpelling)
{
    auto hive = OpenWithKey();
    // Another spelling of an existing key finds the row that is there; a second row would show up
    // in the last check.
    EXPECT_TRUE(hive->OpenKey("SOFTWARE\\balvixclient", true));
    hive->WriteValue(kKey, "Login", platform::REG_SZ, "first");
    // Type and data become 3 and "second" while the row keeps its first spelling. An INSERT OR
    // REPLACE would not do, as it deletes the old row and stores the new spelling.
    hive->WriteValue("software\\BALVIXCLIENT", "LOGIN", platform::REG_BINARY, "second");
    hive.reset();
    EXPECT_EQ(Sqlite(HiveFile(), "SELECT key, name, type, data FROM reg_values;"),
              std::vector<std::string>{"Software\\BalvixClient|Login|3|second"});
    EXPECT_EQ(Sqlite(HiveFile(), "SELECT path FROM reg_keys;"), std::vector<std::string>{kKey});
}

TEST_F(HiveTest, KeysExistOnceOpenedWithCreate)
{
    auto hive = Hive::Open(Hive::Mode::CreateIfMissing);
    EXPECT_FALSE(hive->KeyExists(kKey));
    // With false the call only asks, and the check after it shows that asking left no key behind.
    EXPECT_FALSE(hive->OpenKey(kKey, false));
    EXPECT_FALSE(hive->KeyExists(kKey));
    EXPECT_EQ(hive->ReadValue(kKey, "Login"), std::nullopt);
    // Reading under a missing key gives no value, but writing throws: the key has to be opened
    // with create, or created, before the first write.
    EXPECT_THROW(hive->WriteValue(kKey, "Login", platform::REG_SZ, "user"), HiveError);

    EXPECT_TRUE(hive->OpenKey(kKey, true));
    EXPECT_TRUE(hive->KeyExists(kKey));
    EXPECT_TRUE(hive->OpenKey(kKey, false));
    hive->CreateKey(kKey); // again: no error, still one row
    // The shell reads while the hive is still open, which works because WAL mode lets readers in
    // beside another connection.
    EXPECT_EQ(Sqlite(HiveFile(), "SELECT count(*) FROM reg_keys;"), std::vector<std::string>{"1"});
}

TEST_F(HiveTest, DeletingAValueSaysWhetherThereWasOne)
{
    auto hive = OpenWithKey();
    hive->WriteValue(kKey, "UID", platform::REG_SZ, "42");
    // Deleting ignores ASCII case just as reading does, so "uid" removes "UID" and the second call
    // finds nothing left.
    EXPECT_TRUE(hive->DeleteValue(kKey, "uid"));
    EXPECT_FALSE(hive->DeleteValue(kKey, "UID"));
    EXPECT_EQ(hive->ReadValue(kKey, "UID"), std::nullopt);
    // Removing the last value leaves the key in place.
    EXPECT_TRUE(hive->KeyExists(kKey));
}

TEST(HiveDword, DecodesOnlyFourByteDwords)
{
    struct Case {
        uint32_t type;
        std::string data;
        std::optional<uint32_t> number;
    };
    // The bytes need explicit lengths because of the zeros in them. 00 00 00 80 must give
    // 0x80000000, which checks that the highest byte lands at the top and is not lost or
    // sign-extended. Lengths 0, 3 and 5 are refused, and so are four good bytes under another
    // type.
    const std::vector<Case> cases = {
        {platform::REG_DWORD, std::string("\x05\0\0\0", 4), 5u},
        {platform::REG_DWORD, std::string("\0\0\0\x80", 4), 0x80000000u},
        {platform::REG_DWORD, std::string("\x05\0\0", 3), std::nullopt},
        {platform::REG_DWORD, std::string("\x05\0\0\0\0", 5), std::nullopt},
        {platform::REG_DWORD, "", std::nullopt},
        {platform::REG_SZ, std::string("\x05\0\0\0", 4), std::nullopt},
        {platform::REG_BINARY, std::string("\x05\0\0\0", 4), std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(Hex(c.data) + " type " + std::to_string(c.type));
        EXPECT_EQ(platform::DecodeDword(RegValue{c.type, c.data}), c.number);
    }
    // A round trip alone would not notice if both functions swapped the bytes in the same way; the
    // table above pins the order.
    for (uint32_t n : {0u, 1u, 2u, 0x12345678u, 0xFFFFFFFFu})
        EXPECT_EQ(platform::DecodeDword(RegValue{platform::REG_DWORD, platform::EncodeDword(n)}), n);
}

TEST_F(HiveTest, FailuresNameTheFileAndTheReason)
{
    struct Case {
        const char *what;
        // Prepares the obstacle at the hive's path before the open. The lambdas capture nothing,
        // so a plain function pointer will do.
        void (*arrange)(const fs::path &file);
        Hive::Mode mode;
        const char *reason;
    };
    // The reasons are fragments of the system's or SQLite's own messages, so the error has to pass
    // the underlying text on. The file of 4096 x's is tried in both modes: a file that is no
    // database must not be overwritten or accepted just because creating is allowed.
    const std::vector<Case> cases = {
        {"folder is a file", [](const fs::path &file) { testsupport::WriteFile(file.parent_path(), "x"); },
         Hive::Mode::CreateIfMissing, "Not a directory"},
        {"file is a folder", [](const fs::path &file) { fs::create_directories(file); }, Hive::Mode::CreateIfMissing,
         "unable to open"},
        {"file is no database", [](const fs::path &file) { testsupport::WriteFile(file, std::string(4096, 'x')); },
         Hive::Mode::ExistingOnly, "file is not a database"},
        {"file is no database, create",
         [](const fs::path &file) { testsupport::WriteFile(file, std::string(4096, 'x')); },
         Hive::Mode::CreateIfMissing, "file is not a database"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // A home of its own for each case keeps one obstacle out of the next; the path below is
        // asked for afterwards because it follows this user.
        testsupport::TestUser user;
        const fs::path file = platform::DefaultHivePath();
        c.arrange(file);
        hivetest::ExpectErrorNaming<HiveError>([&] { Hive::Open(c.mode); }, {file.string(), c.reason});
    }
}

// ---- Broken and busy files ---------------------------------------------------

struct BrokenCase {
    const char *name;
    // Takes the bytes of the sound file and returns what to write in its place. Each case starts
    // from the same sound bytes, so the damage does not add up.
    std::function<std::string(const std::string &sound)> damage;
};

TEST_F(HiveTest, ADamagedFileIsBrokenAndASoundOnePassesTheCheck)
{
    {
        auto hive = OpenWithKey();
        // 200 values of 100 bytes are about 20 KB of data, enough to spread the database over
        // several pages.
        for (int i = 0; i < 200; ++i)
            hive->WriteValue(kKey, "v" + std::to_string(i), platform::REG_SZ, std::string(100, 'a' + i % 26));
        EXPECT_NO_THROW(hive->CheckIntegrity());
    }
    // Read after the block has closed the hive: closing the last connection moves the contents of
    // the WAL into the main file, so these bytes are the whole database.
    const std::string sound = testsupport::ReadFile(HiveFile());
    // The cases below cut and overwrite at multiples of 4096, SQLite's default page size. With
    // more than three pages, the overwritten second page has intact ones after it, and the file
    // without its last page still has more than the first.
    ASSERT_GT(sound.size(), 3u * 4096);

    const std::vector<BrokenCase> cases = {
        {"a text file", [](const std::string &) { return std::string("Login=user\n"); }},
        {"a database header, then garbage",
         [](const std::string &) { return std::string("SQLite format 3\0", 16) + std::string(4080, 'x'); }},
        {"cut inside the header", [](const std::string &s) { return s.substr(0, 50); }},
        {"only its first page", [](const std::string &s) { return s.substr(0, 4096); }},
        {"its last page missing", [](const std::string &s) { return s.substr(0, s.size() - 4096); }},
        {"a page overwritten",
         [](const std::string &s) { return s.substr(0, 4096) + std::string(4096, '\xff') + s.substr(8192); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::WriteFile(HiveFile(), c.damage(sound));
        // Opening and checking share one call because either may be the first to notice: a wrong
        // header can stop the open, while a bad page may come to light only when the check walks
        // the file.
        hivetest::ExpectErrorNaming<platform::HiveBrokenError>(
            [] { Hive::Open(Hive::Mode::ExistingOnly)->CheckIntegrity(); }, {HiveFile().string()});
    }
}

TEST_F(HiveTest, AHiveAnotherProgramHoldsIsBusyNotBroken)
{
    // The temporary hive is closed at the end of this statement, before the holder takes its lock.
    OpenWithKey()->WriteValue(kKey, "Login", platform::REG_SZ, "user");
    // Shortens the wait for a lock to 200 ms, so the test does not sit out the usual timeout. It
    // is declared before the holder and so destroyed after it.
    hivetest::ScopedBusyTimeout shortWait(std::chrono::milliseconds(200));
    hivetest::ExclusiveHolder holder(HiveFile());
    try {
        Hive::Open(Hive::Mode::ExistingOnly)->CheckIntegrity();
        // Reached only if the open and the check both went through despite the lock.
        ADD_FAILURE() << "no error";
    } catch (const platform::HiveBrokenError &e) {
        ADD_FAILURE() << "taken for broken: " << e.what();
    } catch (const HiveError &e) {
        // SQLite words this condition as "database is locked". Taking it for damage would lead a
        // caller to move a healthy hive aside while another program uses it.
        EXPECT_NE(std::string(e.what()).find("locked"), std::string::npos) << e.what();
    }
}

TEST_F(HiveTest, ABrokenHiveIsMovedAsideWithItsJournalsAndNothingIsDeleted)
{
    const fs::path folder = HiveFile().parent_path();
    fs::create_directories(folder);
    std::vector<fs::path> moved;
    for (int round = 0; round < 3; ++round) {
        // The round number in the contents shows afterwards which file went where. Plain text is
        // enough here, since the move is about files and not about a database.
        testsupport::WriteFile(HiveFile(), "broken " + std::to_string(round));
        testsupport::WriteFile(HiveFile().string() + "-wal", "wal " + std::to_string(round));
        // Only the first round has a -shm file, so the other two show that a missing journal does
        // not stop the move.
        if (round == 0)
            testsupport::WriteFile(HiveFile().string() + "-shm", "shm");
        const fs::path target = platform::MoveBrokenHiveAside(HiveFile());
        SCOPED_TRACE(target.string());
        EXPECT_EQ(target.parent_path(), folder);
        // The stamp counts whole seconds, so moves within the same second need the optional number
        // at the end to differ.
        EXPECT_TRUE(std::regex_match(target.filename().string(),
                                     std::regex(R"(registry\.sqlite\.broken-\d{8}T\d{6}Z(-\d+)?)")));
        EXPECT_FALSE(fs::exists(HiveFile()));
        EXPECT_FALSE(fs::exists(HiveFile().string() + "-wal"));
        EXPECT_FALSE(fs::exists(HiveFile().string() + "-shm"));
        EXPECT_EQ(testsupport::ReadFile(target), "broken " + std::to_string(round));
        // The journals take the new name plus their old suffix. SQLite finds a WAL by the name of
        // its database, so a moved hive still has its journal beside it.
        EXPECT_EQ(testsupport::ReadFile(target.string() + "-wal"), "wal " + std::to_string(round));
        EXPECT_EQ(fs::exists(target.string() + "-shm"), round == 0);
        moved.push_back(target);
    }
    // Three moves within a second or two never share a name.
    EXPECT_NE(moved[0], moved[1]);
    EXPECT_NE(moved[1], moved[2]);
    EXPECT_NE(moved[0], moved[2]);
    // Three databases, three -wal files and one -shm make seven, so nothing was deleted or
    // overwritten on the way.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 7);
}

} // namespace
