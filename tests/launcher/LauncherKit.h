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

// Certificates made by the real openssl tool in dir: a certificate authority
// of the test's own, trusted only where a test names its certificate.
class TestCa {
public:
    explicit TestCa(const fs::path &dir);
    const fs::path &Certificate() const { return certificate_; }
    // A server's certificate and key (PEM) for subjectAltName, such as
    // "IP:127.0.0.1", signed by this authority, or by itself when selfSigned.
    struct Server {
        fs::path certificate;
        fs::path key;
    };
    Server Issue(const std::string &name, const std::string &subjectAltName, bool selfSigned = false) const;

private:
    fs::path dir_;
    fs::path certificate_;
    fs::path key_;
};

// "file:<name> version:<version>".
std::string TrustedComment(const std::string &name, const std::string &version);
// "list version:<version> expires:<expires>"; by default 30 days from now, as
// scripts/sign-release signs it.
std::string ListComment(const std::string &version, const std::string &expires = {});
// The UTC time days from now as a list's expiry ("YYYY-MM-DDTHH:MM:SSZ").
std::string ExpiryInDays(int days);

// The files of one release, as a repository publishes them and as the
// launcher stages them.
using ReleaseContent = std::vector<std::pair<std::string, std::string>>; // name, bytes
// "N\r\nN.minisig\r\n" for every file N.
std::string ReleaseListText(const ReleaseContent &files);

// A repository's folder as the release maker fills it: files each signed
// for a version, the list naming them with its signature, the version file.
class ReleaseFolder {
public:
    ReleaseFolder(const fs::path &dir, const SigningKey &maker);
    const fs::path &Dir() const { return dir_; }
    const SigningKey &Maker() const { return maker_; }
    void Publish(const std::string &name, const std::string &bytes) const;
    // name.minisig beside name, signed with comment by key (the maker's by default).
    void SignPublished(const std::string &name, const std::string &comment, const SigningKey *key = nullptr) const;
    // dwn.list.minisig beside dwn.list.
    void SignList(const SigningKey &key, const std::string &comment) const;
    // Every file signed for version, the list naming them and its signature,
    // and "bvx.vers" naming version.
    void PublishRelease(const std::string &version, const ReleaseContent &files) const;

private:
    fs::path dir_;
    const SigningKey &maker_;
};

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
    // Stages the release list of names, signed with listComment.
    void StageList(const std::string &listText, const SigningKey &key, const std::string &listComment) const;
    // A whole release: every file signed for version, and its list.
    void StageRelease(const std::string &version, const ReleaseContent &files, const SigningKey &key) const;
    // Names in the staging directory, sorted.
    std::vector<std::string> StagedNames() const;

    // A client that records "args=<count> pid=<pid> sid=<session> tag=<tag>"
    // for every start.
    std::string ClientScript(const std::string &tag) const;
    // A client that records "client=<tag>" and " <name>=<content>" for each
    // of files beside it, for every start: what release it started on.
    std::string ClientSeeing(const std::string &tag, const std::vector<std::string> &files) const;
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
