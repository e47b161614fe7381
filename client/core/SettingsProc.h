#pragma once
// The client's settings: per-user values in the hive key Software\BalvixClient,
// installation addresses in unchanged.ini in the install folder, and the
// autostart entry. Nothing is cached: every call opens what it needs.
// Refused writes, and a hive that can be neither opened nor created, throw
// platform::HiveError naming the file and the reason; a protection key that
// can be neither read nor created throws platform::ProtectionError. Both are
// std::runtime_error. The password is protected by the caller's protection
// (its key in the key file, or wherever the caller keeps it). AutorunOn throws std::system_error when the entry cannot
// be written.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "client/core/OneBased.h"
#include "platform/DataProtection.h"
#include "common/SharedNames.h"

// The application key in the hive; the launcher shares it.
inline constexpr std::string_view kSettingsKeyPath = shared::kSettingsKey;

struct TSettings {
    std::string Login;
    std::string Password;
    bool Autorun = false;
    bool HashPassword = false;
    int32_t AccountPeriodUpdate = 0;
    bool Autodial = false;
    bool Autoupdate = false;
    TServerList Servers;
    std::string IisWeb;
    std::string PrivateWeb;
    std::string EntryName;
    // Set by LoadSettings when a password is stored but cannot be read back
    // (its protection key is gone or damaged, or the stored form is). Password
    // is then empty and is not the subscriber's: nothing may go out with it,
    // neither an account query nor a dial-up entry, until the subscriber
    // gives the password again (SaveSettings stores it under a sound key).
    bool PasswordUnreadable = false;
};

// True when the application key holds a value "Login", of any type.
bool SettingsExist();
// Fills S from the hive; a value that is missing or of another type than
// expected makes it fall back to ResetSettings. A password that cannot be
// read back costs the password only: every other value loads as stored,
// nothing is written, and S.PasswordUnreadable tells the caller. Any other
// failure of the store is thrown, and nothing is written. Then the addresses
// of unchanged.ini in installDir, when the file exists.
void LoadSettings(TSettings &S, const std::string &installDir, const platform::TDataProtection &protection);
// What a start reads, through one open of the hive. A hive file that is no
// database or a damaged one is first moved aside (see
// platform::MoveBrokenHiveAside) and its new name put in brokenMovedTo. Then,
// when a login is stored, S is filled as LoadSettings fills it and the result
// is true; else S gets the first-run defaults, written as ResetSettings
// writes them, and the result is false. Throws platform::HiveError when the
// hive cannot be reached now (busy is no damage: nothing is moved) or a
// broken file cannot be moved.
bool LoadStartupSettings(TSettings &S, const std::string &installDir, std::optional<std::string> &brokenMovedTo,
                         const platform::TDataProtection &protection);
// Puts the first-run defaults into S and writes them to the hive.
void ResetSettings(TSettings &S, const platform::TDataProtection &protection);
// Writes the seven hive-held fields; the password protected.
void SaveSettings(const TSettings &S, const platform::TDataProtection &protection);
// Trims Login and Password of leading and trailing bytes 0 to 32; true when
// both are non-empty afterwards.
bool ValidateSettings(TSettings &S);
void SaveUID(const std::string &T);
// The stored account number; empty when missing or unreadable.
std::string LoadUID();
void SaveVersion(const std::string &T);
void SetAutodial();
void ClearAutodial();
// "phonesupport" of section "iis" in installDir's unchanged.ini; "none" without one.
std::string ReadSupportPhone(const std::string &installDir);
// The autostart entry, named after the running executable, runs BvxLauncher
// from the install folder installDir.
void AutorunOn(const std::string &installDir);
void AutorunOff();
