// What the client takes from its keyring's go-between: a sound answer gives
// the key, anything else is no answer, and a go-between that does not end
// its answer is not waited for.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>

#include "TestEnv.h"
#include "client/keyring/KeyringAnswer.h"

namespace fs = std::filesystem;
using platform::TKeyStore;

namespace {

// The 32 bytes 0 to 31 as 64 lower-case digits, the same key that KeyBytes() builds in binary.
const std::string kHexKey = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f";

std::string Bytes(const platform::TProtectionKey &key)
{
    // The length is given outright because the key holds a zero byte, at which a plain C string
    // would end.
    return std::string(reinterpret_cast<const char *>(key.data()), platform::TProtectionKey::kSize);
}

std::string KeyBytes()
{
    std::string bytes;
    for (int n = 0; n < 32; ++n)
        bytes.push_back(static_cast<char>(n));
    return bytes;
}

} // namespace

TEST(KeyringAnswer, OnlyASoundAnswerIsTaken)
{
    struct Case {
        const char *what;
        std::string text;
        std::optional<TKeyStore::TFound> found; // nullopt: no answer
    };
    // Most refused cases differ from a sound answer in one respect: dropping two digits leaves 62,
    // adding "00" makes 66, and the 64 letters A have the right length but the wrong case.
    const Case cases[] = {
        {"a key", "key " + kHexKey + "\nplace в связке\n", TKeyStore::TFound::Key},
        {"none", "none\nplace /home/u/.local/share/BalvixClient/protect.key\n", TKeyStore::TFound::None},
        {"unreadable", "unreadable\nplace в связке\n", TKeyStore::TFound::Unreadable},
        {"nothing", "", std::nullopt},
        {"cut short", "key " + kHexKey.substr(0, 40), std::nullopt},
        {"a short key", "key " + kHexKey.substr(2) + "\nplace x\n", std::nullopt},
        {"a long key", "key " + kHexKey + "00\nplace x\n", std::nullopt},
        {"upper-case digits", "key " + std::string(64, 'A') + "\nplace x\n", std::nullopt},
        {"no place", "none\n", std::nullopt},
        {"place unended", "none\nplace x", std::nullopt},
        {"a third line", "none\nplace x\nmore\n", std::nullopt},
        {"another word", "maybe\nplace x\n", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const auto store = StoreOfAnswer(c.text);
        // A null store means no answer. A mismatch ends the test here, before an empty optional or
        // a null store is dereferenced below.
        ASSERT_EQ(store != nullptr, c.found.has_value());
        if (!store)
            continue;
        platform::TProtectionKey key;
        EXPECT_EQ(store->Load(key), *c.found);
        // The key's bytes are compared only when one was found; for the other results both sides
        // are empty strings.
        EXPECT_EQ(c.found == TKeyStore::TFound::Key ? Bytes(key) : "",
                  c.found == TKeyStore::TFound::Key ? KeyBytes() : "");
        // A store made from an answer can only be read: making or forgetting a key through it
        // throws, whatever the answer said.
        EXPECT_THROW(store->Create(), platform::ProtectionError);
        EXPECT_THROW(store->Forget(), platform::ProtectionError);
    }
}

TEST(KeyringAnswer, TheTextReadsBackAndKeepsThePlaceOnOneLine)
{
    const platform::TProtectionKey key{KeyBytes()};
    // The place holds a line break, which written as it is would add a third line, and such an
    // answer is refused; it comes back as a space.
    const auto store = StoreOfAnswer(KeyringAnswerText(TKeyStore::TFound::Key, key, "две\nстроки"));
    ASSERT_TRUE(store);
    platform::TProtectionKey back;
    ASSERT_EQ(store->Load(back), TKeyStore::TFound::Key);
    EXPECT_EQ(Bytes(back), KeyBytes());
    EXPECT_EQ(store->Place(), "две строки");
}

// The go-between as a script of the test's own: what it prints, how it ends.
TEST(KeyringAnswer, AGoBetweenThatFailsGivesNoKey)
{
    testsupport::TempDir dir;
    struct Case {
        const char *what;
        std::string script; // after #!/bin/sh; $1 is the key file
        std::optional<TKeyStore::TFound> found;
    };
    // The first script prints its key only if its argument is the key file's path, so it also
    // checks what is passed on. The second prints a sound answer but exits with 3, which must
    // still count as failure. The last writes without end, so the call must stop reading by itself
    // or the test would hang.
    const Case cases[] = {
        {"answers", "[ \"$1\" = /keys/protect.key ] && printf 'key " + kHexKey + "\\nplace p\\n'",
         TKeyStore::TFound::Key},
        {"answers and fails", "printf 'none\\nplace p\\n'; exit 3", std::nullopt},
        {"says nothing", "exit 0", std::nullopt},
        {"is killed", "kill -9 $$", std::nullopt},
        {"never stops talking", "yes key", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path program = dir.path() / "balvix-keyring";
        testsupport::WriteFile(program, "#!/bin/sh\n" + c.script + "\n");
        // The script is started as a program, so it needs the execute permission.
        fs::permissions(program, fs::perms::owner_all);
        if (!c.found) {
            // Unlike StoreOfAnswer, which returns null for a bad text, asking the program throws
            // when no sound answer comes.
            EXPECT_THROW(AskKeyringProgram(program, "/keys/protect.key"), platform::ProtectionError);
            continue;
        }
        platform::TProtectionKey key;
        EXPECT_EQ(AskKeyringProgram(program, "/keys/protect.key")->Load(key), *c.found);
    }
    // A program that cannot be started at all is reported by the same exception as one that fails.
    EXPECT_THROW(AskKeyringProgram(dir.path() / "missing", "/keys/protect.key"), platform::ProtectionError);
}
