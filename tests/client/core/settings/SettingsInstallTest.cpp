// The settings store as an installed client sees it: a probe program copied
// into an install folder of the test's own reads unchanged.ini beside it and
// writes the autostart entry under its own file name.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "HiveTestSupport.h"
#include "SettingsTestSupport.h"
#include "TestEnv.h"
#include "client/core/ProviderDefaults.h"
#include "client/core/SettingsProc.h"
#include "platform/Hive.h"

namespace fs = std::filesystem;
using Fields = std::map<std::string, std::string>;

namespace {

// The tests find the built probe through the environment variable BVX_SETTINGS_PROBE, so it has to
// be set before they run.
std::string ProbePath()
{
    return testsupport::PathFromEnv("BVX_SETTINGS_PROBE").string();
}

// gtest builds a new fixture for every TEST_F, so each test starts with its own user folder and no
// install folder. Within one test, the hive and the install folder persist from one Run to the
// next.
class SettingsInstallTest : public ::testing::Test {
protected:
    fs::path InstallDir() const { return user_.root() / "install"; }

    // The probe under the given name in the install folder.
    fs::path Install(const std::string &name = "Balvix")
    {
        // Works when repeated: an existing folder is accepted and an earlier copy of the probe is
        // overwritten. An unchanged.ini already in the folder stays, which lets a test write it
        // once and run several commands.
        fs::create_directories(InstallDir());
        fs::copy_file(ProbePath(), InstallDir() / name, fs::copy_options::overwrite_existing);
        return InstallDir() / name;
    }

    std::vector<std::string> Run(const std::string &command, const std::string &name = "Balvix")
    {
        return hivetest::RunProgram({Install(name).string(), command});
    }

    Fields Load(const std::string &command = "load")
    {
        Fields fields;
        for (const auto &line : Run(command)) {
            // Splitting at the first '=' keeps any later one in the value. A line without '=',
            // such as an error message, is dropped, so a failed load shows up as absent fields.
            size_t eq = line.find('=');
            if (eq != std::string::npos)
                fields[line.substr(0, eq)] = line.substr(eq + 1);
        }
        return fields;
    }

    void WriteIni(const std::string &text) { testsupport::WriteFile(InstallDir() / "unchanged.ini", text); }

    testsupport::TestUser user_;
};

// The names have to match what the probe prints, including server numbers that start at 1.
// EntryName comes from the same source as the servers and web addresses, so it belongs to this
// set.
Fields FileFields(const std::string &s1, const std::string &s2, const std::string &s3, const std::string &iis,
                  const std::string &priv, const std::string &entry)
{
    return {{"Servers[1]", s1}, {"Servers[2]", s2},   {"Servers[3]", s3},
            {"IisWeb", iis},    {"PrivateWeb", priv}, {"EntryName", entry}};
}

Fields Only(const Fields &all, const Fields &keys)
{
    Fields some;
    // Cuts the result down to the expected keys, so hive fields do not take part in the
    // comparison. The marker tells a field that was not printed from one printed with an empty
    // value.
    for (const auto &[key, value] : keys)
        some[key] = all.count(key) ? all.at(key) : "<missing>";
    return some;
}

TEST_F(SettingsInstallTest, WithoutAConfigurationFileTheFileFieldsKeepWhatTheRecordHeld)
{
    settingstest::StoreSubscriber();
    const Fields empty = FileFields("", "", "", "", "", "");
    struct Case {
        const char *what;
        const char *command;
        bool damageHive;
        Fields expected;
    };
    // The order matters because the cases share one hive. The first two need the stored subscriber
    // intact; the fallback in the third replaces it with the defaults, and the fourth damages that
    // default set again.
    const std::vector<Case> cases = {
        {"fresh record", "load", false, empty},
        {"filled record", "load-over", false, FileFields("kept", "kept", "kept", "kept", "kept", "kept")},
        // The fallback puts the default servers into the record.
        {"fresh record, fallback", "load", true,
         FileFields(kDefaultServers[0], kDefaultServers[1], kDefaultServers[2], "", "", "")},
        {"filled record, fallback", "load-over", true,
         FileFields(kDefaultServers[0], kDefaultServers[1], kDefaultServers[2], "kept", "kept", "kept")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // One absent number is enough to make LoadSettings give up the stored set. That is why
        // Login then reads "user" instead of "alice".
        if (c.damageHive)
            platform::Hive::Open(platform::Hive::Mode::ExistingOnly)->DeleteValue(kSettingsKeyPath, "Autoupdate");
        const Fields fields = Load(c.command);
        EXPECT_EQ(Only(fields, c.expected), c.expected);
        EXPECT_EQ(fields.at("Login"), c.damageHive ? "user" : "alice");
    }
    EXPECT_EQ(Run("phone"), std::vector<std::string>{"none"});
    // A folder of that name is no configuration file either.
    fs::create_directory(InstallDir() / "unchanged.ini");
    // The hive now holds a complete default set, so this load does not fall back and the servers
    // stay empty. The default servers reach the record through the fallback itself, not from the
    // hive.
    EXPECT_EQ(Only(Load(), empty), empty);
    EXPECT_EQ(Run("phone"), std::vector<std::string>{"none"});
}

TEST_F(SettingsInstallTest, TheConfigurationFileFillsTheFileFieldsWithFallbacksForMissingKeys)
{
    // These values apply once a file exists, even an empty one. With no file at all the record is
    // left as it was, as the test above shows.
    const Fields fallbacks =
        FileFields("127.0.0.1", "127.0.0.1", "127.0.0.1", kFallbackIisWeb, kFallbackPrivateWeb, "Norvane Inet");
    struct Case {
        const char *what;
        std::string ini;
        Fields expected;
        std::string phone;
    };
    const std::vector<Case> cases = {
        {"complete",
         "[servers]\nserver1=stat.isp.test\nserver2=198.51.100.7\nserver3=10.1.2.3\n"
         "[iis]\niisweb=http://isp.test/\nprivateweb=http://my.isp.test/\nphonesupport=+7 800 000-00-00\n"
         "[ras]\nentryname=Мой Интернет\n",
         FileFields("stat.isp.test", "198.51.100.7", "10.1.2.3", "http://isp.test/", "http://my.isp.test/",
                    "Мой Интернет"),
         "+7 800 000-00-00"},
        {"servers without server2", "[servers]\nserver1=a.isp.test\nserver3=c.isp.test\n",
         FileFields("a.isp.test", "127.0.0.1", "c.isp.test", kFallbackIisWeb, kFallbackPrivateWeb, "Norvane Inet"),
         "none"},
        {"empty file", "", fallbacks, "none"},
        {"other sections only", "[update]\nrepository=http://upd.isp.test\n", fallbacks, "none"},
        {"names in other case", "[SERVERS]\nServer1=up.isp.test\n[IIS]\nPhoneSupport=112\n",
         FileFields("up.isp.test", "127.0.0.1", "127.0.0.1", kFallbackIisWeb, kFallbackPrivateWeb, "Norvane Inet"),
         "112"},
        {"empty values", "[servers]\nserver1=\n[ras]\nentryname=\n[iis]\nphonesupport=\n",
         FileFields("", "127.0.0.1", "127.0.0.1", kFallbackIisWeb, kFallbackPrivateWeb, ""), ""},
    };
    settingstest::StoreSubscriber();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        WriteIni(c.ini);
        // Both commands must give the same result: with a file present, nothing of a record filled
        // with "kept" survives.
        for (const char *command : {"load", "load-over"}) {
            const Fields fields = Load(command);
            EXPECT_EQ(Only(fields, c.expected), c.expected) << command;
            EXPECT_EQ(fields.at("Login"), "alice");
        }
        EXPECT_EQ(Run("phone"), std::vector<std::string>{c.phone});
    }
}

TEST_F(SettingsInstallTest, TheAutostartEntryIsNamedAfterTheRunningClient)
{
    const fs::path autostart = user_.configHome() / "autostart";
    // The entry starts BvxLauncher from the install folder, whatever name the running client has.
    // That name decides the entry's file name and nothing else checked here.
    const std::string exec = "Exec=\"" + (InstallDir() / "BvxLauncher").string() + "\"";
    auto lines = [](const fs::path &file) {
        std::vector<std::string> all;
        std::string text = testsupport::ReadFile(file);
        // A last line without a newline is kept, and a closing newline adds no empty line. For
        // "a\n\nb" the pieces are "a", "" and "b".
        for (size_t start = 0, end; start < text.size(); start = end + 1) {
            end = text.find('\n', start);
            if (end == std::string::npos)
                end = text.size();
            all.push_back(text.substr(start, end - start));
        }
        return all;
    };
    // Compares whole lines, so "Name=BalvixBeta" would not pass for "Name=Balvix".
    auto has = [](const std::vector<std::string> &all, const std::string &line) {
        return std::find(all.begin(), all.end(), line) != all.end();
    };

    Run("autorun-on", "Balvix");
    Run("autorun-on", "BalvixBeta");
    for (const char *name : {"Balvix.desktop", "BalvixBeta.desktop"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(fs::exists(autostart / name));
        const auto entry = lines(autostart / name);
        EXPECT_TRUE(has(entry, "Type=Application"));
        EXPECT_TRUE(has(entry, "Name=Balvix"));
        EXPECT_TRUE(has(entry, exec)) << testsupport::ReadFile(autostart / name);
    }
    // Again: replaced, not doubled.
    Run("autorun-on", "Balvix");
    // Counts everything in the folder, so a leftover temporary file would fail the test as well as
    // a second entry.
    EXPECT_EQ(std::distance(fs::directory_iterator(autostart), fs::directory_iterator()), 2);

    // Switching off under one name must leave the other client's entry in place.
    Run("autorun-off", "BalvixBeta");
    EXPECT_FALSE(fs::exists(autostart / "BalvixBeta.desktop"));
    EXPECT_TRUE(fs::exists(autostart / "Balvix.desktop"));
    Run("autorun-off", "BalvixBeta"); // nothing left to remove: no error
    Run("autorun-off", "Balvix");
    EXPECT_FALSE(fs::exists(autostart / "Balvix.desktop"));
}

} // namespace
