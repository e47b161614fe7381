#pragma once
// What the settings tests share: a look at the application key from outside
// (the sqlite3 shell), and a complete set of stored settings to start from.
#include <string>
#include <vector>

#include "client/core/SettingsProc.h"

namespace settingstest {

// The values of the application key as "name|type|hex(data)", in the order
// they were first written.
std::vector<std::string> StoredValues();
// "type|hex(data)" of one value; empty when it is missing.
std::string Stored(const std::string &name);

// A record unlike the defaults in every hive-held field.
TSettings Subscriber();
// Stores Subscriber() and "UID" = "777" through the store itself.
void StoreSubscriber();

std::string HexOf(const std::string &text);

} // namespace settingstest
