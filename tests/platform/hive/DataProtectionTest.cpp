// Data protection with a real key file in a temporary home; the blob format
// is checked against Python's AES-GCM as an independent implementation.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Subprocess.h"
#include "HiveTestSupport.h"
#include "TestEnv.h"
#include "platform/DataProtection.h"

namespace fs = std::filesystem;
using hivetest::Hex;
using hivetest::RunProgram;
using platform::ProtectionError;

using hivetest::ModeOf;

namespace {

// Protects text, then alters the blob, the key file or the key store and watches whether
// unprotecting gives the text back or nothing. The fixture's temporary user decides the key path,
// so helpers that ask for a new protection on each call still meet through one key file. A Python
// process reads and writes the same blobs as a cross-check, and child processes race to create the
// key. The last tests use the protection object directly, to tell an unreadable key from a bad
// blob. The constant is 33 bytes: magic 4, version 1, nonce 12, tag 16.
constexpr size_t kOverhead = 4 + 1 + 12 + 16;

// Protection under the user's key file, as the client has it.
std::string ProtectData(std::string_view plain)
{
    // Asks for the protection anew on each call, because tests switch the data folder or replace
    // the key file between calls.
    return platform::FileProtection().Protect(plain);
}
std::optional<std::string> UnprotectData(std::string_view blob)
{
    // Keeps the text alone and drops KeyUnreadable, so std::nullopt from here does not tell a bad
    // blob from a missing key. Tests that need the difference look at the full result of
    // Unprotect.
    return platform::FileProtection().Unprotect(blob).Plain;
}

std::string Unhex(const std::string &hex)
{
    std::string bytes;
    // Two digits make one byte: "4256" becomes "BV". Writing the bound as i + 1 < size() skips an
    // odd last digit and copes with an empty string, where size() - 1 would wrap around.
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}

// Python's AES-GCM with the key file: "decrypt <blob>" or "encrypt <plain>",
// both in hex.
std::string PythonAesGcm(const std::string &mode, const std::string &hex)
{
    // The nonce is bytes 5 to 16, and the rest goes to AESGCM in one piece because it expects the
    // tag at the end of the ciphertext. The header is not passed as associated data, so the tag
    // does not cover it. Decrypt prints upper case since its output is compared as text with
    // Hex(); the output of encrypt goes through Unhex, where case does not matter.
    static const char *script = R"(
import os, sys
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
mode, key_file, data = sys.argv[1], sys.argv[2], bytes.fromhex(sys.argv[3])
key = open(key_file, 'rb').read()
if mode == 'decrypt':
    assert data[:5] == b'BVXP\x01'
    print(AESGCM(key).decrypt(data[5:17], data[17:], None).hex().upper())
else:
    nonce = os.urandom(12)
    print((b'BVXP\x01' + nonce + AESGCM(key).encrypt(nonce, data, None)).hex())
)";
    // Python opens the key file itself, so something must have been protected before this is
    // called, or there is no key to read.
    auto lines =
        RunProgram({"/usr/bin/python3", "-c", script, mode, platform::DefaultProtectionKeyPath().string(), hex});
    // No output turns into an empty string, which is also the right hex for an empty text; for
    // longer texts the comparison in the test then fails.
    return lines.empty() ? std::string() : lines[0];
}

class DataProtectionTest : public ::testing::Test {
protected:
    // Spelled out from the data home instead of taken from DefaultProtectionKeyPath, so that
    // comparing the two is a real check.
    fs::path KeyFile() const { return user_.dataHome() / "BalvixClient" / "protect.key"; }
    // GoogleTest builds a new fixture for each test, so no test sees the key file of another.
    testsupport::TestUser user_;
};

TEST_F(DataProtectionTest, KeyLivesInTheDataFolderOfTheUser)
{
    EXPECT_EQ(platform::DefaultProtectionKeyPath(), KeyFile());
    // Without the variable the path falls back to .local/share under the home folder.
    user_.env().unset("XDG_DATA_HOME");
    EXPECT_EQ(platform::DefaultProtectionKeyPath(), user_.home() / ".local" / "share" / "BalvixClient" / "protect.key");
}

TEST_F(DataProtectionTest, RoundTripsAnyBytesInTheFixedBlob)
{
    // The byte string needs its explicit length of 5: built from a plain literal it would end at
    // its leading zero byte. The 63 characters stop one short of four AES blocks, which would show
    // up any padding.
    const std::vector<std::string> plains = {
        "", "a", "changeme", std::string(63, 'x'), std::string("\0\xff\n\r\0", 5), "пароль", std::string(100000, 'z'),
    };
    for (const auto &plain : plains) {
        SCOPED_TRACE("length " + std::to_string(plain.size()));
        const std::string blob = ProtectData(plain);
        // GCM adds no padding, so "changeme" with its 8 bytes gives a blob of 41.
        ASSERT_EQ(blob.size(), plain.size() + kOverhead);
        EXPECT_EQ(blob.substr(0, 5), std::string("BVXP\x01", 5));
        EXPECT_EQ(UnprotectData(blob), plain);
        // The blob reaches Python as a hex argument. For the 100000-byte text that is 200066
        // characters, more than Linux accepts in a single argument.
        if (plain.size() < 1000) {
            EXPECT_EQ(PythonAesGcm("decrypt", Hex(blob)), Hex(plain)) << "another reader disagrees";
            EXPECT_EQ(UnprotectData(Unhex(PythonAesGcm("encrypt", Hex(plain)))), plain) << "another writer's blob";
        }
    }
    // A fresh nonce each time: the same text never gives the same blob.
    EXPECT_NE(ProtectData("changeme").substr(5, 12), ProtectData("changeme").substr(5, 12));
}

TEST_F(DataProtectionTest, TheKeyIsCreatedOncePrivately)
{
    // Header plus 28 zero bytes is 33 bytes, the size of a blob with an empty text, so its length
    // and header give no ground for refusing it.
    EXPECT_EQ(UnprotectData(std::string("BVXP\x01", 5) + std::string(28, '\0')), std::nullopt);
    EXPECT_FALSE(fs::exists(KeyFile())) << "unprotecting must not create a key";

    const std::string blob = ProtectData("changeme");
    ASSERT_TRUE(fs::exists(KeyFile()));
    // 32 bytes make an AES-256 key.
    EXPECT_EQ(fs::file_size(KeyFile()), 32u);
    EXPECT_EQ(ModeOf(KeyFile()), 0600u);
    EXPECT_EQ(ModeOf(KeyFile().parent_path()), 0700u);
    const std::string key = testsupport::ReadFile(KeyFile());
    ProtectData("again");
    EXPECT_EQ(testsupport::ReadFile(KeyFile()), key);
    // One entry is the key file itself; a leftover from creating it would make two.
    EXPECT_EQ(std::distance(fs::directory_iterator(KeyFile().parent_path()), fs::directory_iterator()), 1)
        << "no temporary files stay behind";
}

TEST_F(DataProtectionTest, ABlobThatDoesNotAuthenticateIsRefused)
{
    const std::string blob = ProtectData("changeme");
    struct Case {
        const char *what;
        std::string blob;
    };
    // Works on a copy and changes the lowest bit of one byte, so each case differs from the sound
    // blob in a single place.
    auto flipped = [&](size_t at) {
        std::string b = blob;
        b[at] = static_cast<char>(b[at] ^ 0x01);
        return b;
    };
    // The blob has 41 bytes: header 0 to 4, nonce 5 to 16, ciphertext 17 to 24, tag 25 to 40. The
    // tag does not cover the header, so the first two cases depend on the header being compared.
    // Cutting off the tag leaves 25 bytes and the header case 17, both under the minimum of 33.
    const std::vector<Case> cases = {
        {"magic", flipped(0)},
        {"version", flipped(4)},
        {"nonce", flipped(5)},
        {"ciphertext", flipped(17)},
        {"tag", flipped(blob.size() - 1)},
        {"one byte short", blob.substr(0, blob.size() - 1)},
        {"one byte more", blob + "x"},
        {"tag cut off", blob.substr(0, blob.size() - 16)},
        {"header only", blob.substr(0, 17)},
        {"empty", ""},
        {"plain text", "changeme"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(UnprotectData(c.blob), std::nullopt);
    }
    // The untouched blob still opens, which shows that the refusals came from the changes and not
    // from a lost key.
    EXPECT_EQ(UnprotectData(blob), "changeme");
}

// A key file as the key is kept: the user's own, 0600.
void WriteKey(const fs::path &file, const std::string &bytes)
{
    testsupport::WriteFile(file, bytes);
    // Replacing sets exactly 0600 whatever mode the file had, so a case about the key's bytes is
    // not refused because of its mode.
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
}

TEST_F(DataProtectionTest, AnotherKeyCannotUnprotect)
{
    const std::string blob = ProtectData("changeme");
    const std::string key = testsupport::ReadFile(KeyFile());
    std::string other = key;
    // Flipping one bit keeps the length at 32, so this is a valid key, only a different one.
    other[0] = static_cast<char>(other[0] ^ 0x80);
    WriteKey(KeyFile(), other);
    EXPECT_EQ(UnprotectData(blob), std::nullopt);
    // A sound key of another user's making is no damage: it stays in use.
    const std::string next = ProtectData("next");
    EXPECT_EQ(testsupport::ReadFile(KeyFile()), other);
    EXPECT_EQ(UnprotectData(next), "next");
    fs::remove(KeyFile());
    EXPECT_EQ(UnprotectData(next), std::nullopt) << "no key";
    // With the first key back the first blob opens again: what counts is the key file as it is at
    // the moment of the call.
    WriteKey(KeyFile(), key);
    EXPECT_EQ(UnprotectData(blob), "changeme");
}

// What lies at a name, described so that a move can be checked.
std::string Describe(const fs::path &path)
{
    // Looks at the name itself without following a link. Otherwise a link to a sound key would
    // pass for a regular file and a dangling one for nothing at all.
    const fs::file_status st = fs::symlink_status(path);
    switch (st.type()) {
    case fs::file_type::symlink:
        return "link to " + fs::read_symlink(path).string();
    case fs::file_type::directory:
        return "folder";
    // Named without being opened, since reading a FIFO that has no writer would hang the test.
    case fs::file_type::fifo:
        return "fifo";
    case fs::file_type::regular:
        // Bytes and mode both go into the text, so a change to either shows. The mode appears in
        // decimal: 0600 reads as 384.
        return "file " + Hex(testsupport::ReadFile(path)) + " mode " + std::to_string(ModeOf(path));
    default:
        return "other";
    }
}

// The set is sorted, which puts "protect.key" ahead of the longer "protect.key.broken-..."; the
// damaged-key test counts on that to pick out the second name.
std::set<std::string> Names(const fs::path &folder)
{
    std::set<std::string> names;
    for (const auto &entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// Anything at the key's name but a private regular file of the user's own of
// 32 bytes opens nothing, changes nothing when read, and is moved aside (never
// deleted) when the next password is protected under a new key.
TEST_F(DataProtectionTest, ADamagedKeyOpensNothingAndIsSetAsideForANewOne)
{
    struct Case {
        const char *what;
        // A plain function pointer, so the lambdas cannot capture; the path and the sound key's
        // bytes come in as arguments.
        void (*arrange)(const fs::path &keyFile, const std::string &key);
        bool needsRoot = false;
    };
    const std::vector<Case> cases = {
        {"short", [](const fs::path &f, const std::string &k) { WriteKey(f, k.substr(0, 31)); }},
        {"long", [](const fs::path &f, const std::string &k) { WriteKey(f, k + "x"); }},
        {"empty", [](const fs::path &f, const std::string &) { WriteKey(f, ""); }},
        {"readable by the group",
         [](const fs::path &f, const std::string &) {
             // The bytes stay those of the sound key and the mode becomes 0640, so the mode alone
             // can be the ground for refusal.
             fs::permissions(f, fs::perms::group_read, fs::perm_options::add);
         }},
        {"writable by others",
         [](const fs::path &f, const std::string &) {
             fs::permissions(f, fs::perms::others_write, fs::perm_options::add);
         }},
        // Only root can give a file away.
        {"another user's", [](const fs::path &f, const std::string &) { ASSERT_EQ(::chown(f.c_str(), 4321, 4321), 0); },
         true},
        {"a link to the sound key",
         [](const fs::path &f, const std::string &) {
             // The sound key moves to the data home, one level above the client's folder, so the
             // listing of that folder still shows just protect.key. The link's relative target is
             // resolved from the folder the link lies in.
             fs::rename(f, f.parent_path().parent_path() / "elsewhere.key");
             fs::create_symlink("../elsewhere.key", f);
         }},
        {"a dangling link",
         [](const fs::path &f, const std::string &) {
             fs::remove(f);
             fs::create_symlink("nowhere", f);
         }},
        {"a folder",
         [](const fs::path &f, const std::string &) {
             fs::remove(f);
             fs::create_directory(f);
         }},
        // Opening a FIFO for reading waits for a writer unless told not to.
        {"a fifo",
         [](const fs::path &f, const std::string &) {
             fs::remove(f);
             ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0);
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsRoot && ::geteuid() != 0)
            continue;
        // Each case gets a home of its own, and the path is asked for after that because it
        // follows the current user's environment.
        testsupport::TestUser user;
        const fs::path keyFile = platform::DefaultProtectionKeyPath();
        const std::string blob = ProtectData("changeme");
        const std::string key = testsupport::ReadFile(keyFile);
        c.arrange(keyFile, key);
        // Taken once after the damage and compared twice: reading must leave it the same, and the
        // file set aside must still match it under its new name.
        const std::string damaged = Describe(keyFile);

        EXPECT_EQ(UnprotectData(blob), std::nullopt);
        EXPECT_EQ(Names(keyFile.parent_path()), std::set<std::string>{"protect.key"}) << "reading moves nothing";
        EXPECT_EQ(Describe(keyFile), damaged);

        const std::string next = ProtectData("new password");
        EXPECT_EQ(UnprotectData(next), "new password");
        EXPECT_EQ(UnprotectData(blob), std::nullopt);
        EXPECT_EQ(fs::symlink_status(keyFile).type(), fs::file_type::regular);
        EXPECT_EQ(ModeOf(keyFile), 0600u);
        EXPECT_NE(testsupport::ReadFile(keyFile), key) << "a new key";
        const std::set<std::string> names = Names(keyFile.parent_path());
        ASSERT_EQ(names.size(), 2u);
        ASSERT_TRUE(names.contains("protect.key"));
        const std::string aside = *std::next(names.begin());
        // Checks the prefix, the closing Z and the total length of 35; the sample name serves only
        // for its length.
        EXPECT_TRUE(aside.starts_with("protect.key.broken-") && aside.ends_with("Z") &&
                    aside.size() == std::string("protect.key.broken-20260101T000000Z").size())
            << aside;
        EXPECT_EQ(Describe(keyFile.parent_path() / aside), damaged) << "moved aside as it was";
        // True just for the case that linked to the sound key, the one that puts this file there.
        if (fs::exists(user.dataHome() / "elsewhere.key")) {
            EXPECT_EQ(testsupport::ReadFile(user.dataHome() / "elsewhere.key"), key) << "a link's target is untouched";
        }
    }
}

TEST_F(DataProtectionTest, AKeyThatCannotBeUsedOrMadeIsAnErrorNamingIt)
{
    const fs::path keyFile = platform::DefaultProtectionKeyPath();
    // A regular file takes the place of the key's folder, so a key can be neither read nor created
    // below it.
    testsupport::WriteFile(keyFile.parent_path(), "x");
    // Unprotecting reports this as no text, without an exception; protecting has nothing to work
    // with and must throw.
    EXPECT_EQ(UnprotectData(std::string("BVXP\x01", 5) + std::string(28, '\0')), std::nullopt);
    hivetest::ExpectErrorNaming<ProtectionError>([] { ProtectData("changeme"); }, {keyFile.string()});
    EXPECT_EQ(testsupport::ReadFile(keyFile.parent_path()), "x");
}

// Processes that find no key at the same moment must end up with one key
// that all their blobs open with.
TEST_F(DataProtectionTest, ProcessesCreatingTheKeyAtOnceAgree)
{
    constexpr int kRounds = 10;
    constexpr int kProcesses = 4;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const fs::path dataHome = user_.root() / ("data" + std::to_string(round));
        // A new data home for each round means that there is no key yet, so the race to create it
        // is run again. It is set before the children start, and this process uses it too when it
        // opens their blobs.
        user_.env().set("XDG_DATA_HOME", dataHome.string());
        std::vector<testsupport::Subprocess> children;
        for (int i = 0; i < kProcesses; ++i)
            children.emplace_back(
                std::vector<std::string>{hivetest::HiveToolPath(), "protect", "secret " + std::to_string(i)},
                testsupport::Piped());
        // Sent in a loop of its own once the four processes exist, so that the time it takes to
        // start one does not spread out the race.
        for (auto &child : children)
            child.WriteLine("go");
        for (int i = 0; i < kProcesses; ++i) {
            const std::string blob = Unhex(children[i].ReadLine());
            EXPECT_EQ(children[i].Wait(), 0);
            // Opens each blob with the key that was left on disk. A child that had encrypted under
            // a key later overwritten by another child would fail here.
            EXPECT_EQ(UnprotectData(blob), "secret " + std::to_string(i));
        }
        std::set<std::string> names;
        for (const auto &entry : fs::directory_iterator(dataHome / "BalvixClient"))
            names.insert(entry.path().filename().string());
        EXPECT_EQ(names, std::set<std::string>{"protect.key"});
    }
}

} // namespace

// The caller chooses where the key lives; the key file is then never touched.
TEST_F(DataProtectionTest, TheKeyComesFromTheStoreTheCallerGives)
{
    // Shared with the protection object, so the test can read the recorded calls and switch on
    // refusal while the protection is using the store.
    auto store = std::make_shared<hivetest::MemoryKeyStore>();
    const platform::TDataProtection protection(store);
    const std::string blob = protection.Protect("changeme");
    // Protecting tries to load first and creates a key because the store had none.
    EXPECT_EQ(store->calls, (std::vector<std::string>{"load", "create"}));
    EXPECT_EQ(protection.Unprotect(blob).Plain, "changeme");
    EXPECT_FALSE(fs::exists(KeyFile()));
    EXPECT_EQ(protection.Keys().Place(), "memory");

    // A key the store refuses is unreadable, not a bad blob; protecting
    // again forgets it and makes a new one.
    store->refuse = true;
    store->calls.clear();
    const platform::TUnprotected refused = protection.Unprotect(blob);
    EXPECT_EQ(refused.Plain, std::nullopt);
    EXPECT_TRUE(refused.KeyUnreadable);
    store->refuse = true;
    protection.Protect("next");
    // The first load belongs to Unprotect, which does not forget the refused key. The other three
    // calls are Protect's, in the order it needs: try, drop, make anew.
    EXPECT_EQ(store->calls, (std::vector<std::string>{"load", "load", "forget", "create"}));
}

TEST_F(DataProtectionTest, AnUnreadableKeyIsToldFromABlobThatDoesNotOpen)
{
    const platform::TDataProtection protection = platform::FileProtection();
    const std::string blob = protection.Protect("changeme");
    std::string tampered = blob;
    // The last byte belongs to the tag, so the key is read without trouble and only the
    // authentication fails.
    tampered.back() = static_cast<char>(tampered.back() ^ 1);
    struct Case {
        const char *what;
        std::function<void()> change;
        std::string blob;
        bool keyUnreadable;
    };
    // The order matters: changes to the key file are not undone between cases, so those that need
    // a sound key come first.
    const Case cases[] = {
        {"sound", [] {}, blob, false},
        {"tampered blob", [] {}, tampered, false},
        {"malformed blob", [] {}, "BVXP", false},
        {"key file gone", [this] { fs::remove(KeyFile()); }, blob, true},
        {"key file too short", [this] { WriteKey(KeyFile(), "short"); }, blob, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        c.change();
        const platform::TUnprotected found = protection.Unprotect(c.blob);
        // Text is expected only when the key is readable and the blob is the untouched one. The
        // tampered blob has a readable key but differs, so it gives no text and no key complaint.
        EXPECT_EQ(found.Plain.has_value(), !c.keyUnreadable && c.blob == blob);
        EXPECT_EQ(found.KeyUnreadable, c.keyUnreadable);
    }
    EXPECT_EQ(protection.Keys().Place(), KeyFile().string());
}
