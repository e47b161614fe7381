/*
 * Reads saved settings back with a query on the hive's database instead of through the settings
 * store, so tests can compare what a save wrote with the record it was given.
 */
#include "SettingsTestSupport.h"

#include "HiveTestSupport.h"
#include "platform/Hive.h"

namespace settingstest {

std::vector<std::string> StoredValues()
{
    return hivetest::Sqlite(platform::DefaultHivePath(),
                            "SELECT name, type, hex(data) FROM reg_values WHERE key = 'Software\\BalvixClient' "
                            "ORDER BY rowid;");
}

std::string Stored(const std::string &name)
{
    // With the bar in the prefix, a lookup of "Auto" cannot match the row of "Autorun"; the first
    // matching row wins.
    const std::string prefix = name + "|";
    for (const auto &row : StoredValues())
        if (row.compare(0, prefix.size(), prefix) == 0)
            return row.substr(prefix.size());
    return {};
}

TSettings Subscriber()
{
    TSettings S;
    S.Login = "alice";
    S.Password = "s3cret";
    S.Autorun = false;
    S.HashPassword = false;
    S.AccountPeriodUpdate = 5;
    S.Autodial = false;
    S.Autoupdate = false;
    return S;
}

void StoreSubscriber()
{
    SaveSettings(Subscriber(), platform::FileProtection());
    SaveUID("777");
}

std::string HexOf(const std::string &text)
{
    return hivetest::Hex(text);
}

} // namespace settingstest
