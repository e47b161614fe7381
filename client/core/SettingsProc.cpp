#include "client/core/SettingsProc.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string_view>

#include "client/core/Auxiliary.h"
#include "client/core/PasswordText.h"
#include "client/core/ProviderDefaults.h"
#include "platform/Autostart.h"
#include "platform/DataProtection.h"
#include "platform/Hive.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"

namespace fs = std::filesystem;
using platform::Hive;

namespace {

constexpr const char *kIniFileName = "unchanged.ini";
constexpr const char *kLauncherFileName = "BvxLauncher";

// A value that is missing where it must exist, or of another type than
// expected.
class ValueReadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// ---- The application key ---------------------------------------------------

using SettingsKey = std::unique_ptr<Hive>;

SettingsKey OpenSettingsKey()
{
    SettingsKey key = Hive::Open(Hive::Mode::CreateIfMissing);
    key->OpenKey(kSettingsKeyPath, true);
    return key;
}

void CloseSettingsKey(SettingsKey &key)
{
    key.reset();
}

void WriteText(Hive &key, std::string_view name, std::string_view text)
{
    key.WriteValue(kSettingsKeyPath, name, platform::REG_SZ, text);
}

void WriteDword(Hive &key, std::string_view name, uint32_t number)
{
    key.WriteValue(kSettingsKeyPath, name, platform::REG_DWORD, platform::EncodeDword(number));
}

void WriteFlag(Hive &key, std::string_view name, bool flag)
{
    WriteDword(key, name, flag ? 1 : 0);
}

void WriteProtectedPassword(Hive &key, const std::string &protectedPassword)
{
    key.WriteValue(kSettingsKeyPath, "Password", platform::REG_BINARY, protectedPassword);
}

// A missing text value reads as the empty text.
std::string ReadText(Hive &key, std::string_view name)
{
    std::optional<platform::RegValue> value = key.ReadValue(kSettingsKeyPath, name);
    if (!value)
        return {};
    if (value->type != platform::REG_SZ)
        throw ValueReadError(std::string(name) + " is not a text");
    return value->data;
}

uint32_t ReadDword(Hive &key, std::string_view name)
{
    std::optional<platform::RegValue> value = key.ReadValue(kSettingsKeyPath, name);
    if (!value)
        throw ValueReadError(std::string(name) + " is missing");
    std::optional<uint32_t> number = platform::DecodeDword(*value);
    if (!number)
        throw ValueReadError(std::string(name) + " is not a REG_DWORD");
    return *number;
}

// ---- The password ----------------------------------------------------------

// The stored password; empty when none is stored, nullopt when one is stored
// but cannot be read back (protected under a key that is gone or damaged, a
// damaged blob, a text form that is not one).
std::optional<std::string> ReadPassword(Hive &key, const platform::TDataProtection &protection)
{
    std::optional<platform::RegValue> value = key.ReadValue(kSettingsKeyPath, "Password");
    if (!value)
        return std::string();
    if (value->type == platform::REG_BINARY)
        return protection.Unprotect(value->data).Plain;
    if (value->type == platform::REG_SZ)
        return DecodeTextPassword(value->data);
    throw ValueReadError("Password is neither protected nor text");
}

// ---- The configuration file ------------------------------------------------

// The configuration file of the installation, or nullopt when there is none.
std::optional<fs::path> IniFile(const std::string &installDir)
{
    fs::path file = fs::path(installDir) / kIniFileName;
    std::error_code ec;
    if (!fs::is_regular_file(file, ec))
        return std::nullopt;
    return file;
}

void LoadFileSettings(TSettings &S, const std::string &installDir)
{
    const std::optional<fs::path> ini = IniFile(installDir);
    if (!ini)
        return;
    for (std::size_t n = 1; n <= S.Servers.size(); ++n)
        S.Servers[n] = platform::ReadIniString(*ini, "servers", "server" + std::to_string(n), kFallbackServer);
    S.IisWeb = platform::ReadIniString(*ini, "iis", "iisweb", kFallbackIisWeb);
    S.PrivateWeb = platform::ReadIniString(*ini, "iis", "privateweb", kFallbackPrivateWeb);
    S.EntryName = platform::ReadIniString(*ini, "ras", "entryname", kFallbackEntryName);
}

std::string Trimmed(const std::string &text)
{
    auto blank = [](char c) { return static_cast<unsigned char>(c) <= 32; };
    size_t first = 0;
    size_t last = text.size();
    while (first < last && blank(text[first]))
        ++first;
    while (last > first && blank(text[last - 1]))
        --last;
    return text.substr(first, last - first);
}

} // namespace

bool SettingsExist()
{
    SettingsKey key = OpenSettingsKey();
    bool exists = key->ReadValue(kSettingsKeyPath, "Login").has_value();
    CloseSettingsKey(key);
    return exists;
}

namespace {

// LoadSettings through a key already open; the key is closed on return.
void LoadSettingsFrom(SettingsKey key, TSettings &S, const std::string &installDir,
                      const platform::TDataProtection &protection)
{
    try {
        S.Login = ReadText(*key, "Login");
        const std::optional<std::string> password = ReadPassword(*key, protection);
        S.Password = password.value_or("");
        S.PasswordUnreadable = !password;
        S.Autorun = ReadDword(*key, "Autorun") != 0;
        S.HashPassword = ReadDword(*key, "hash") != 0;
        S.AccountPeriodUpdate = static_cast<int32_t>(ReadDword(*key, "AccountPeriodUpdate"));
        S.Autodial = ReadDword(*key, "Autodial") != 0;
        S.Autoupdate = ReadDword(*key, "Autoupdate") != 0;
        CloseSettingsKey(key);
    } catch (const ValueReadError &) {
        // A value missing or of another type: the defaults replace them, in
        // the record and in the hive. Any other failure of the store (busy,
        // I/O) may pass, and must not cost the subscriber the stored login
        // and password: it reaches the caller with nothing written. Neither
        // must a lost protection key: only the password is lost then.
        key.reset();
        ResetSettings(S, protection);
    }
    LoadFileSettings(S, installDir);
}

} // namespace

void LoadSettings(TSettings &S, const std::string &installDir, const platform::TDataProtection &protection)
{
    LoadSettingsFrom(OpenSettingsKey(), S, installDir, protection);
}

bool LoadStartupSettings(TSettings &S, const std::string &installDir, std::optional<std::string> &brokenMovedTo,
                         const platform::TDataProtection &protection)
{
    // One open of the store serves the check, the question and the read: a
    // start waits for each open.
    SettingsKey key;
    try {
        key = Hive::Open(Hive::Mode::ExistingOnly);
        if (key)
            key->CheckIntegrity();
    } catch (const platform::HiveBrokenError &) {
        key.reset();
        brokenMovedTo = platform::MoveBrokenHiveAside(platform::DefaultHivePath()).string();
    }
    if (!key)
        key = Hive::Open(Hive::Mode::CreateIfMissing);
    key->OpenKey(kSettingsKeyPath, true);
    if (!key->ReadValue(kSettingsKeyPath, "Login")) {
        key.reset();
        ResetSettings(S, protection);
        return false;
    }
    LoadSettingsFrom(std::move(key), S, installDir, protection);
    return true;
}

void ResetSettings(TSettings &S, const platform::TDataProtection &protection)
{
    S.Login = kDefaultLogin;
    S.Password = kPlaceholderPassword;
    S.Autorun = true;
    S.AccountPeriodUpdate = kDefaultAccountPeriodUpdate;
    S.HashPassword = true;
    S.Autodial = true;
    S.Autoupdate = true;
    for (std::size_t n = 1; n <= S.Servers.size(); ++n)
        S.Servers[n] = DefaultServer(n);
    S.PasswordUnreadable = false;

    SettingsKey key = OpenSettingsKey();
    // Protected before the first write, so a missing protection key stops
    // the reset before anything is written.
    const std::string protectedPassword = protection.Protect(S.Password);
    WriteText(*key, "Login", S.Login);
    WriteProtectedPassword(*key, protectedPassword);
    WriteFlag(*key, "Autorun", true);
    WriteFlag(*key, "hash", true);
    WriteDword(*key, "AccountPeriodUpdate", static_cast<uint32_t>(kDefaultAccountPeriodUpdate));
    WriteFlag(*key, "Autodial", true);
    WriteFlag(*key, "Autoupdate", true);
    WriteText(*key, "UID", "");
    CloseSettingsKey(key);
}

void SaveSettings(const TSettings &S, const platform::TDataProtection &protection)
{
    SettingsKey key = OpenSettingsKey();
    const std::string protectedPassword = protection.Protect(S.Password);
    WriteText(*key, "Login", S.Login);
    WriteProtectedPassword(*key, protectedPassword);
    WriteFlag(*key, "Autorun", S.Autorun);
    WriteFlag(*key, "hash", S.HashPassword);
    WriteFlag(*key, "Autodial", S.Autodial);
    WriteDword(*key, "AccountPeriodUpdate", static_cast<uint32_t>(S.AccountPeriodUpdate));
    WriteFlag(*key, "Autoupdate", S.Autoupdate);
    CloseSettingsKey(key);
}

bool ValidateSettings(TSettings &S)
{
    S.Login = Trimmed(S.Login);
    S.Password = Trimmed(S.Password);
    return !S.Login.empty() && !S.Password.empty();
}

void SaveUID(const std::string &T)
{
    SettingsKey key = OpenSettingsKey();
    WriteText(*key, "UID", T);
    CloseSettingsKey(key);
}

std::string LoadUID()
{
    SettingsKey key = OpenSettingsKey();
    std::string uid;
    try {
        uid = ReadText(*key, "UID");
    } catch (const std::exception &) {
        // Only shown to the subscriber: an unreadable number is no number.
    }
    CloseSettingsKey(key);
    return uid;
}

void SaveVersion(const std::string &T)
{
    SettingsKey key = OpenSettingsKey();
    WriteText(*key, "Version", T);
    CloseSettingsKey(key);
}

void SetAutodial()
{
    SettingsKey key = OpenSettingsKey();
    WriteFlag(*key, "Autodial", true);
    CloseSettingsKey(key);
}

void ClearAutodial()
{
    SettingsKey key = OpenSettingsKey();
    WriteFlag(*key, "Autodial", false);
    CloseSettingsKey(key);
}

std::string ReadSupportPhone(const std::string &installDir)
{
    const std::optional<fs::path> ini = IniFile(installDir);
    if (!ini)
        return kFallbackSupportPhone;
    return platform::ReadIniString(*ini, "iis", "phonesupport", kFallbackSupportPhone);
}

void AutorunOn(const std::string &installDir)
{
    platform::WriteAutostartEntry(platform::ExecutableFileName(), fs::path(installDir) / kLauncherFileName);
}

void AutorunOff()
{
    platform::RemoveAutostartEntry(platform::ExecutableFileName());
}
