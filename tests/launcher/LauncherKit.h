#pragma once
// What the launcher tests share: the real minisign tool for keys and
// signatures, install directories of our own with a client that records its
// starts, the test user's hive values, and running programs.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/Hive.h"

namespace launchertest {

namespace fs = std::filesystem;

// A key pair made by minisign -G in dir.
class SigningKey {
public:
    explicit SigningKey(const fs::path &dir);
    const fs::path &PublicKeyFile() const { return publicKey_; }
    // Signs file into signatureFile with the trusted comment; legacy picks the
    // older form that signs the file itself instead of its BLAKE2b-512 digest.
    void Sign(const fs::path &file, const fs::path &signatureFile, const std::string &trustedComment,
              bool legacy = false) const;

private:
    fs::path publicKey_;
    fs::path secretKey_;
};

// "file:<name> version:<version>".
std::string TrustedComment(const std::string &name, const std::string &version);

// An install directory: unchanged.ini, update.pub, the staging directory
// "update" and a client "Balvix" that appends one line per start to a record.
class Installation {
public:
    explicit Installation(const fs::path &dir);
    const fs::path &Dir() const { return dir_; }
    std::string ExeDir() const { return dir_.string() + "/"; }
    fs::path Staging() const { return dir_ / "update"; }
    fs::path File(const std::string &name) const { return dir_ / name; }

    void SetRepository(const std::string &base) const;
    void Trust(const SigningKey &key) const;
    // Stages name.update with bytes and signs it as name.minisig.update.
    void Stage(const std::string &name, const std::string &bytes, const SigningKey &key, const std::string &version,
               bool legacy = false) const;
    // Names in the staging directory, sorted.
    std::vector<std::string> StagedNames() const;

    // A client that records "args=<count> pid=<pid> sid=<session> tag=<tag>"
    // for every start.
    std::string ClientScript(const std::string &tag) const;
    void PlaceClient(const std::string &tag = "installed") const;
    fs::path StartRecord() const { return dir_ / "client-starts.log"; }
    std::vector<std::string> ClientStarts() const;

private:
    fs::path dir_;
};

// The test user's application key.
void WriteDword(const std::string &name, uint32_t value);
void WriteText(const std::string &name, const std::string &text);
void DeleteAppValue(const std::string &name);
std::optional<platform::RegValue> ReadAppValue(const std::string &name);
std::optional<uint32_t> ReadDwordValue(const std::string &name);
bool HiveExists();

// Names in dir, sorted; empty when dir is missing.
std::vector<std::string> NamesIn(const fs::path &dir);
fs::perms PermissionsOf(const fs::path &file);

} // namespace launchertest
