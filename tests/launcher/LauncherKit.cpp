/*
 * Sets up what the launcher tests work on, using the real minisign and openssl tools: signing
 * keys, certificates, a repository folder with a release, and an install folder with files already
 * staged. A key comes first, then files are written and signed on disk, and the list of names is
 * signed after them. ReleaseFolder lays files out under the names a repository serves,
 * Installation under the names the launcher gives them once downloaded. The free functions at the
 * end prepare and read the hive values, opening the hive anew on each call, so a test needs its
 * own user before it calls them.
 */
#include "LauncherKit.h"

#include <algorithm>
#include <stdexcept>
#include <system_error>

#include "Subprocess.h"
#include "TestEnv.h"
#include "common/SharedNames.h"
#include "launcher/UpdateText.h"

namespace launchertest {

namespace {

constexpr std::string_view kAppKey = shared::kSettingsKey;

// Runs a tool found on PATH to its end; its exit status. What it says is dropped.
int RunTool(const std::vector<std::string> &argv)
{
    testsupport::SubprocessOptions options;
    options.errors = testsupport::Stream::Null();
    options.searchPath = true;
    return testsupport::Run(argv, {}, options).status;
}

} // namespace

// The option -W makes a key without a password, so that signing never waits for input. minisign
// doesn't overwrite an existing key, so each SigningKey needs a folder of its own; a second one in
// the same folder throws.
SigningKey::SigningKey(const fs::path &dir) : publicKey_(dir / "maker.pub"), secretKey_(dir / "maker.key")
{
    fs::create_directories(dir);
    if (RunTool({"minisign", "-G", "-W", "-p", publicKey_.string(), "-s", secretKey_.string()}) != 0)
        throw std::runtime_error("minisign -G failed");
}

// The signature's path is passed with -x because staged names don't follow minisign's default:
// "Balvix.update" goes with "Balvix.minisig.update", not with "Balvix.update.minisig". With legacy
// set, the file itself is signed instead of its hash.
void SigningKey::Sign(const fs::path &file, const fs::path &signatureFile, const std::string &trustedComment,
                      bool legacy) const
{
    std::vector<std::string> argv = {"minisign", "-S",          "-s", secretKey_.string(),
                                     "-m",       file.string(), "-x", signatureFile.string(),
                                     "-t",       trustedComment};
    if (legacy)
        argv.push_back("-l");
    if (RunTool(argv) != 0)
        throw std::runtime_error("minisign -S failed for " + file.string());
}

namespace {

// Turns a failed tool into an exception, so a test stops at its setup instead of failing later for
// want of a file. The text has to name the step, as the tool's own message is dropped.
void Run(const std::vector<std::string> &argv, const std::string &what)
{
    if (RunTool(argv) != 0)
        throw std::runtime_error(what + " failed");
}

// A new P-256 key and, with this configuration, a certificate or a request.
std::vector<std::string> NewKey(const fs::path &key)
{
    return {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", key.string()};
}

} // namespace

// The certificate is marked as a CA that may sign others; without both extensions a verifier would
// refuse the chains built on it. "prompt = no" takes the name from the file instead of asking for
// it.
TestCa::TestCa(const fs::path &dir) : dir_(dir), certificate_(dir / "ca.pem"), key_(dir / "ca.key")
{
    fs::create_directories(dir_);
    testsupport::WriteFile(dir_ / "ca.cnf",
                           "[req]\ndistinguished_name = dn\nprompt = no\nx509_extensions = ca\n"
                           "[dn]\nCN = Balvix test CA\n"
                           "[ca]\nbasicConstraints = critical,CA:TRUE\nkeyUsage = critical,keyCertSign\n");
    std::vector<std::string> argv = {"openssl", "req", "-x509", "-config", (dir_ / "ca.cnf").string(), "-days", "2"};
    for (auto &arg : NewKey(key_))
        argv.push_back(arg);
    argv.insert(argv.end(), {"-out", certificate_.string()});
    Run(argv, "openssl req (test CA)");
}

// Works in two steps: a request is made together with a new key, then turned into a certificate.
// The alternative names, such as "DNS:localhost", go in through the extension file of the second
// step, because openssl x509 doesn't take them over from a request by default. All files are named
// after the server, so issuing the same name again replaces the earlier pair.
TestCa::Server TestCa::Issue(const std::string &name, const std::string &subjectAltName, bool selfSigned) const
{
    const Server server{dir_ / (name + ".pem"), dir_ / (name + ".key")};
    const fs::path extensions = dir_ / (name + ".ext");
    testsupport::WriteFile(extensions, "basicConstraints = CA:FALSE\nsubjectAltName = " + subjectAltName + "\n");
    const fs::path request = dir_ / (name + ".csr");
    std::vector<std::string> argv = {"openssl", "req", "-new", "-subj", "/CN=" + name, "-out", request.string()};
    for (auto &arg : NewKey(server.key))
        argv.push_back(arg);
    Run(argv, "openssl req (" + name + ")");
    argv = {"openssl",
            "x509",
            "-req",
            "-in",
            request.string(),
            "-days",
            "2",
            "-extfile",
            extensions.string(),
            "-out",
            server.certificate.string()};
    // Signed with its own key, the certificate has no link to the test CA, so a client that trusts
    // only this CA refuses it. Otherwise the CA signs, and its serial number file is created on
    // first use.
    if (selfSigned)
        argv.insert(argv.end(), {"-signkey", server.key.string()});
    else
        argv.insert(argv.end(), {"-CA", certificate_.string(), "-CAkey", key_.string(), "-CAcreateserial"});
    Run(argv, "openssl x509 (" + name + ")");
    return server;
}

// For "Balvix" and "1.0.3" this gives "file:Balvix version:1.0.3". The launcher compares the shape
// exactly, so even one more blank would make each staged file invalid.
std::string TrustedComment(const std::string &name, const std::string &version)
{
    return "file:" + name + " version:" + version;
}

// An empty expiry means 30 days from now; a fixed date would make the tests fail once it had
// passed.
std::string ListComment(const std::string &version, const std::string &expires)
{
    return "list version:" + version + " expires:" + (expires.empty() ? ExpiryInDays(30) : expires);
}

// Cut to whole seconds before it is formatted. A negative number of days gives a time in the past,
// for a list that has expired.
std::string ExpiryInDays(int days)
{
    return IsoUtcTime(std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()) +
                      std::chrono::days(days));
}

// Two lines per file, each ended by CR LF: "Balvix" gives "Balvix\r\nBalvix.minisig\r\n". Only the
// names are used, in the order given, so callers may leave the bytes empty.
std::string ReleaseListText(const ReleaseContent &files)
{
    std::string list;
    for (const auto &file : files)
        list += file.first + "\r\n" + file.first + ".minisig\r\n";
    return list;
}

ReleaseFolder::ReleaseFolder(const fs::path &dir, const SigningKey &maker) : dir_(dir), maker_(maker)
{
    fs::create_directories(dir_);
}

void ReleaseFolder::Publish(const std::string &name, const std::string &bytes) const
{
    testsupport::WriteFile(dir_ / name, bytes);
}

// A null key means the folder's own maker; another key gives a signature that is well formed but
// foreign. The file has to be published before, as minisign reads it from disk.
void ReleaseFolder::SignPublished(const std::string &name, const std::string &comment, const SigningKey *key) const
{
    (key ? *key : maker_).Sign(dir_ / name, dir_ / (name + ".minisig"), comment);
}

void ReleaseFolder::SignList(const SigningKey &key, const std::string &comment) const
{
    // Signs the list as it lies in the folder, so it has to be called again whenever "dwn.list" is
    // published anew.
    key.Sign(dir_ / "dwn.list", dir_ / "dwn.list.minisig", comment);
}

void ReleaseFolder::PublishRelease(const std::string &version, const ReleaseContent &files) const
{
    for (const auto &[name, bytes] : files) {
        Publish(name, bytes);
        SignPublished(name, TrustedComment(name, version));
    }
    Publish("dwn.list", ReleaseListText(files));
    SignList(maker_, ListComment(version));
    // The version goes out last: a check made meanwhile can't see the new number before its files
    // and list are there.
    Publish("bvx.vers", version + "\r\n");
}

Installation::Installation(const fs::path &dir) : dir_(dir)
{
    fs::create_directories(dir_);
}

void Installation::SetRepository(const std::string &base) const
{
    testsupport::WriteFile(dir_ / "unchanged.ini", "[update]\nrepository=" + base + "\n");
}

void Installation::Trust(const SigningKey &key) const
{
    // Replaces the key trusted so far, so one key is trusted at a time. Without the overwrite
    // option a second call would throw.
    fs::copy_file(key.PublicKeyFile(), dir_ / "update.pub", fs::copy_options::overwrite_existing);
}

// "Balvix" becomes "Balvix.update" and "Balvix.minisig.update", but the signed comment holds the
// plain name, under which the file will be installed.
void Installation::Stage(const std::string &name, const std::string &bytes, const SigningKey &key,
                         const std::string &version, bool legacy) const
{
    const fs::path staged = Staging() / (name + ".update");
    testsupport::WriteFile(staged, bytes);
    key.Sign(staged, Staging() / (name + ".minisig.update"), TrustedComment(name, version), legacy);
}

void Installation::StageList(const std::string &listText, const SigningKey &key, const std::string &listComment) const
{
    // Unlike the released files, the list and its signature are staged without the ".update"
    // suffix.
    testsupport::WriteFile(Staging() / "dwn.list", listText);
    key.Sign(Staging() / "dwn.list", Staging() / "dwn.list.minisig", listComment);
}

void Installation::StageRelease(const std::string &version, const ReleaseContent &files, const SigningKey &key) const
{
    for (const auto &[name, bytes] : files)
        Stage(name, bytes, key, version);
    StageList(ReleaseListText(files), key, ListComment(version));
}

std::vector<std::string> Installation::StagedNames() const
{
    // A missing staging folder gives an empty result as well, so a test can't tell it from an
    // empty one here.
    return NamesIn(Staging());
}

// Each start appends one line, so starts can be counted. The number of arguments is saved first
// because "set --" replaces them with the fields of the stat line; $1 is then the process id. The
// fields are split at blanks, so a program name containing one would shift them.
std::string Installation::ClientScript(const std::string &tag) const
{
    // Field 6 of /proc/<pid>/stat is the session id.
    return "#!/bin/sh\n"
           "args=$#\n"
           "set -- $(cat /proc/$$/stat)\n"
           "echo \"args=$args pid=$1 sid=$6 tag=" +
           tag + "\" >> '" + StartRecord().string() + "'\n";
}

// The files are read when the client starts, not when this text is built, so the line shows what
// was installed at that moment. A missing file shows up as an empty value.
std::string Installation::ClientSeeing(const std::string &tag, const std::vector<std::string> &files) const
{
    std::string line = "client=" + tag;
    for (const auto &file : files)
        line += " " + file + "=$(cat '" + File(file).string() + "')";
    return "#!/bin/sh\necho \"" + line + "\" >> '" + StartRecord().string() + "'\n";
}

void Installation::PlaceClient(const std::string &tag) const
{
    testsupport::WriteFile(File("Balvix"), ClientScript(tag));
    // Without the execute bits the launcher couldn't start the script.
    fs::permissions(File("Balvix"), fs::perms(0755));
}

std::vector<std::string> Installation::ClientStarts() const
{
    // The record is created by the first start, so no file means no start.
    if (!fs::exists(StartRecord()))
        return {};
    return testsupport::SplitLines(testsupport::ReadFile(StartRecord()));
}

void WriteDword(const std::string &name, uint32_t value)
{
    // A new test user has no hive yet, so it is created on the first write.
    const auto hive = platform::Hive::Open(platform::Hive::Mode::CreateIfMissing);
    hive->OpenKey(kAppKey, true);
    hive->WriteValue(kAppKey, name, platform::REG_DWORD, platform::EncodeDword(value));
}

void WriteText(const std::string &name, const std::string &text)
{
    const auto hive = platform::Hive::Open(platform::Hive::Mode::CreateIfMissing);
    hive->OpenKey(kAppKey, true);
    hive->WriteValue(kAppKey, name, platform::REG_SZ, text);
}

void DeleteAppValue(const std::string &name)
{
    const auto hive = platform::Hive::Open(platform::Hive::Mode::CreateIfMissing);
    hive->DeleteValue(kAppKey, name);
}

std::optional<platform::RegValue> ReadAppValue(const std::string &name)
{
    // Opened without creating it, so that a mere look doesn't produce the hive whose absence
    // HiveExists() reports. No hive and no key both read as no value.
    const auto hive = platform::Hive::Open(platform::Hive::Mode::ExistingOnly);
    if (!hive || !hive->KeyExists(kAppKey))
        return std::nullopt;
    return hive->ReadValue(kAppKey, name);
}

std::optional<uint32_t> ReadDwordValue(const std::string &name)
{
    const auto value = ReadAppValue(name);
    // A value that can't be decoded as a DWORD gives nullopt, just like a missing one.
    return value ? platform::DecodeDword(*value) : std::nullopt;
}

bool HiveExists()
{
    return fs::exists(platform::DefaultHivePath());
}

std::vector<std::string> NamesIn(const fs::path &dir)
{
    std::vector<std::string> names;
    std::error_code ec;
    // Errors end the loop instead of throwing, so an unreadable or missing folder gives the names
    // found so far, or none.
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename().string());
    // The file system gives no fixed order; sorting lets tests compare the names with ElementsAre.
    std::sort(names.begin(), names.end());
    return names;
}

fs::perms PermissionsOf(const fs::path &file)
{
    // Looks at a link itself, not at its target. The mask keeps setuid, setgid and sticky besides
    // the nine permission bits, so a comparison with 0755 fails if one of them is set.
    return fs::symlink_status(file).permissions() & fs::perms::all;
}

} // namespace launchertest
