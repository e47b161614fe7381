#pragma once
// The client's settings: per-user values in the hive key Software\BalvixClient,
// installation addresses in unchanged.ini beside the executable, and the
// autostart entry. Nothing is cached: every call opens what it needs.
// Refused writes throw platform::HiveError (a std::runtime_error).
#include <cstdint>
#include <string>

#include "client/OneBased.h"

struct TSettings {
    std::string Login;
    std::string Password;
    bool Autorun = false;
    bool HashPassword = false;
    int32_t AccountPeriodUpdate = 0;
    bool Autodial = false;
    bool Autoupdate = false;
    OneBased<std::string, 3> Servers;
    std::string IisWeb;
    std::string PrivateWeb;
    std::string EntryName;
};

bool SettingsExist();
void LoadSettings(TSettings &S);
void ResetSettings(TSettings &S);
void SaveSettings(const TSettings &S);
bool ValidateSettings(TSettings &S);
void SaveUID(const std::string &T);
std::string LoadUID();
void SaveVersion(const std::string &T);
void SetAutodial();
void ClearAutodial();
std::string ReadSupportPhone();
void AutorunOn();
void AutorunOff();
