// The XDG autostart entry, on real files in a temporary user folder. Its Exec
// line is read back as a desktop reads it, and run by GLib's launcher.
#include "platform/Autostart.h"

#include "TestEnv.h"
#include "WaitUntil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using platform::AutostartEntryPath;
using platform::RemoveAutostartEntry;
using platform::WriteAutostartEntry;
using testsupport::ReadFile;
using testsupport::TestUser;
using testsupport::WriteFile;

namespace {

// Lines of text without their line ends.
std::vector<std::string> Lines(const std::string &text)
{
    // Blank lines are kept, but a final line end adds no empty line: "a\n\nb\n" gives "a", "" and
    // "b", because start then equals the size and the loop ends.
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        start = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

// The value escapes of a .desktop string: \s \n \t \r \\.
std::string UnescapeString(const std::string &value)
{
    // Undoes the outer of two layers and so must run before SplitExec. One backslash in a quoted
    // program path stands as four in the file; this step leaves two, and SplitExec leaves one.
    std::string out;
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '\\') {
            out += value[i];
            continue;
        }
        // Moves on to the escaped character, and rejects a backslash with nothing after it before
        // value[i] is read.
        if (++i == value.size())
            throw std::runtime_error("string value ends in a backslash");
        switch (value[i]) {
        case 's':
            out += ' ';
            break;
        case 'n':
            out += '\n';
            break;
        case 't':
            out += '\t';
            break;
        case 'r':
            out += '\r';
            break;
        case '\\':
            out += '\\';
            break;
        default:
            throw std::runtime_error(std::string("unknown escape \\") + value[i]);
        }
    }
    return out;
}

// Splits an unescaped Exec value into arguments by its quoting rules and
// resolves "%%". Any other field code, an unquoted reserved character or a
// stray backslash is an error: our entries must hold none.
std::vector<std::string> SplitExec(const std::string &exec)
{
    // These count only outside quotes; the quoted branch below has its own, shorter list of
    // characters that a backslash may precede.
    const std::string reserved = "\t\n\"'\\><~|&;$*?#()`";
    std::vector<std::string> args;
    // Tells "no argument begun" from "an empty argument begun": a pair of quotes with nothing
    // inside yields one empty argument, while a run of blanks yields none.
    std::optional<std::string> current;
    for (size_t i = 0; i < exec.size(); ++i) {
        const char c = exec[i];
        if (c == ' ') {
            if (current)
                args.push_back(*current);
            current.reset();
            continue;
        }
        if (!current)
            current.emplace();
        if (c == '"') {
            // Leaves i on the closing quote, which the outer loop then steps over. The argument
            // stays open, so text directly after the quote joins it: "a"b reads as ab.
            for (++i;; ++i) {
                if (i == exec.size())
                    throw std::runtime_error("unclosed quote");
                if (exec[i] == '"')
                    break;
                if (exec[i] == '\\') {
                    // The end test must come first, as it also moves i on to the character that
                    // the second test reads.
                    if (++i == exec.size() || std::string("\"`$\\").find(exec[i]) == std::string::npos)
                        throw std::runtime_error("backslash before a character that needs none");
                }
                *current += exec[i];
            }
            continue;
        }
        if (reserved.find(c) != std::string::npos)
            throw std::runtime_error(std::string("unquoted reserved character ") + c);
        *current += c;
    }
    if (current)
        args.push_back(*current);
    // Percent signs are resolved last and inside quotes too: 100%% becomes 100%, %%%% becomes %%,
    // while a lone %f throws.
    for (auto &arg : args) {
        std::string resolved;
        for (size_t i = 0; i < arg.size(); ++i) {
            if (arg[i] == '%') {
                if (i + 1 == arg.size() || arg[i + 1] != '%')
                    throw std::runtime_error("field code in the entry");
                ++i;
            }
            resolved += arg[i];
        }
        arg = resolved;
    }
    return args;
}

// Holds the entry still encoded; exec stays empty when the file has no Exec line.
struct DesktopEntry {
    std::vector<std::string> lines;
    std::string exec; // the raw value of Exec=
};

// Looks at line beginnings only, without regard to groups; if several lines begin with Exec=, the
// last one wins.
DesktopEntry ReadEntry(const fs::path &file)
{
    DesktopEntry entry;
    entry.lines = Lines(ReadFile(file));
    for (const auto &line : entry.lines) {
        if (line.starts_with("Exec="))
            entry.exec = line.substr(5);
    }
    return entry;
}

// The name becomes part of the GoogleTest test name, so it must be unique within its list and use
// only ASCII letters, digits and underscores. That is why it is kept apart from the path.
struct ProgramCase {
    const char *name;
    std::string program;
};

// GoogleTest finds this by argument type and prints the case name in its messages instead of a
// dump of the struct.
void PrintTo(const ProgramCase &c, std::ostream *os)
{
    *os << c.name;
}

// Most rows strain one rule of the encoding and the last mixes them. For "percent" the file has to
// hold 100%%/%%f %%u %%%%/BvxLauncher%%, as SplitExec throws on any single percent sign. The line
// breaks can only survive as string escapes, since a real one would end the Exec line.
const ProgramCase kPrograms[] = {
    {"plain", "/opt/balvix/BvxLauncher"},
    {"blanks", "/home/user/Program Files/Balvix Client/Bvx Launcher"},
    {"blanks_at_ends_of_names", "/opt/ lead/trail /BvxLauncher "},
    {"double_quote", "/opt/say \"hi\"/BvxLauncher"},
    {"single_quote", "/opt/it's/BvxLauncher"},
    {"backtick", "/opt/`id`/BvxLauncher"},
    {"dollar", "/opt/$HOME/${USER}/BvxLauncher"},
    {"backslash", "/opt/back\\slash\\\\double/BvxLauncher"},
    {"percent", "/opt/100%/%f %u %%/BvxLauncher%"},
    {"cyrillic", "/home/пользователь/Балвикс Клиент/Запуск"},
    {"shell_characters", "/opt/a;b&c|d<e>f~g*h?i#j(k)l/BvxLauncher"},
    {"line_breaks_and_tab", "/opt/line\nbreak/cr\rhere/tab\there/BvxLauncher"},
    {"everything", "/opt/\\\"`$% \t'Ж/\\\\%%$$``\"\"/x"},
};

class AutostartExec : public testing::TestWithParam<ProgramCase> {};

// Decodes in the reverse order of encoding, string escapes first and quoting second, and expects
// exactly one argument equal to the path. A path split at a blank, or an extra argument, fails the
// comparison.
TEST_P(AutostartExec, ReadsBackAsTheProgramAlone)
{
    TestUser user;
    const std::string &program = GetParam().program;
    WriteAutostartEntry("Balvix", program);

    const DesktopEntry entry = ReadEntry(user.configHome() / "autostart/Balvix.desktop");
    // Must stop the test here, because front() on an empty vector is undefined.
    ASSERT_FALSE(entry.lines.empty());
    EXPECT_EQ(entry.lines.front(), "[Desktop Entry]");
    EXPECT_EQ(std::count(entry.lines.begin(), entry.lines.end(), "Type=Application"), 1);
    EXPECT_EQ(std::count(entry.lines.begin(), entry.lines.end(), "Name=Balvix"), 1);
    // SplitExec would also accept a plain path without quotes, so the opening quote is required
    // separately.
    ASSERT_TRUE(entry.exec.starts_with("\"")) << entry.exec;
    EXPECT_EQ(SplitExec(UnescapeString(entry.exec)), std::vector<std::string>{program}) << entry.exec;
}

INSTANTIATE_TEST_SUITE_P(Cases, AutostartExec, testing::ValuesIn(kPrograms),
                         [](const testing::TestParamInfo<ProgramCase> &info) { return std::string(info.param.name); });

// GLib's desktop launcher runs the entry: the program it starts records the
// path it was started by. (GLib checks that the program exists before it
// resolves "%%", so a '%' in the path is left to the reading test above.)
class AutostartLaunch : public testing::TestWithParam<ProgramCase> {};

TEST_P(AutostartLaunch, StartsTheProgram)
{
    if (access("/usr/bin/gio", X_OK) != 0)
        GTEST_SKIP() << "gio (libglib2.0-bin) is not installed";
    TestUser user;
    // The case paths are relative for this line: joining an absolute path would discard the
    // temporary folder in front of it.
    const fs::path program = user.root() / "install" / GetParam().program;
    const fs::path marker = user.root() / "started";
    // The script writes its own $0 under a .part name first, so the wait below cannot find a
    // marker that is only half written.
    WriteFile(program,
              "#!/bin/sh\nprintf '%s' \"$0\" > \"$BVX_MARKER.part\" && mv \"$BVX_MARKER.part\" \"$BVX_MARKER\"\n");
    fs::permissions(program, fs::perms::owner_all);
    // Has to be set before the launch, since the script reads it from the environment it inherits
    // through gio.
    user.env().set("BVX_MARKER", marker.string());
    WriteAutostartEntry("Balvix", program);

    // The shell sees only the entry's path, made of the test folder and a fixed name; the awkward
    // characters of the program path stay inside the file.
    const std::string command = "/usr/bin/gio launch '" + AutostartEntryPath("Balvix").string() + "'";
    // A zero status only says that gio managed the launch; that the right program ran is shown by
    // the marker.
    ASSERT_EQ(std::system(command.c_str()), 0) << ReadFile(AutostartEntryPath("Balvix"));
    // The program runs detached from gio; it ends by renaming its record into place.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return fs::exists(marker); }));
    EXPECT_EQ(ReadFile(marker), program.string());
}

// Paths relative to the test's install folder, without percent signs. The `false` and $HOME parts
// would change if anything on the way expanded them as a shell does, and the "backslash" path ends
// in a backslash, right before the closing quote.
const ProgramCase kLaunchable[] = {
    {"blanks", "Program Files/Bvx Launcher"},
    {"quotes", "say \"hi\"/it's"},
    {"backtick_and_dollar", "`false`/$HOME$1/BvxLauncher"},
    {"backslash", "back\\slash\\\\/x\\"},
    {"cyrillic", "Балвикс Клиент/Запуск"},
    {"shell_characters", "a;b&c|d<e>f~g*h?i#j(k)l/BvxLauncher"},
};

INSTANTIATE_TEST_SUITE_P(Cases, AutostartLaunch, testing::ValuesIn(kLaunchable),
                         [](const testing::TestParamInfo<ProgramCase> &info) { return std::string(info.param.name); });

// Sorted by bytes, because directory_iterator gives no fixed order. Hidden files are listed too,
// so a leftover temporary file shows up whatever its name.
std::vector<std::string> FolderListing(const fs::path &dir)
{
    std::vector<std::string> names;
    for (const auto &item : fs::directory_iterator(dir))
        names.push_back(item.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(AutostartEntry, ReplacesTheEntryAndLeavesNoTemporaryFile)
{
    TestUser user;
    WriteAutostartEntry("Balvix", "/opt/old/BvxLauncher");
    WriteAutostartEntry("Balvix", "/opt/new/BvxLauncher");

    const fs::path file = user.configHome() / "autostart/Balvix.desktop";
    EXPECT_EQ(ReadEntry(file).exec, "\"/opt/new/BvxLauncher\"");
    EXPECT_EQ(FolderListing(user.configHome() / "autostart"), std::vector<std::string>{"Balvix.desktop"});
    struct stat info {};
    ASSERT_EQ(stat(file.c_str(), &info), 0);
    // Exactly 0644: an entry left with the private 0600 that mkstemp gives its files would fail
    // here.
    EXPECT_EQ(info.st_mode & 0777, 0644u);
}

// Writing through the link would overwrite the file it points to, so the link itself has to give
// way to a regular file.
TEST(AutostartEntry, ReplacesASymlinkWithoutTouchingItsTarget)
{
    TestUser user;
    const fs::path elsewhere = user.root() / "elsewhere.desktop";
    WriteFile(elsewhere, "precious");
    fs::create_directories(user.configHome() / "autostart");
    fs::create_symlink(elsewhere, user.configHome() / "autostart/Balvix.desktop");

    WriteAutostartEntry("Balvix", "/opt/balvix/BvxLauncher");
    EXPECT_FALSE(fs::is_symlink(user.configHome() / "autostart/Balvix.desktop"));
    EXPECT_EQ(ReadFile(elsewhere), "precious");
}

struct EntryNameCase {
    const char *name;
    std::string entryName;
};

void PrintTo(const EntryNameCase &c, std::ostream *os)
{
    *os << c.name;
}

class AutostartEntryName : public testing::TestWithParam<EntryNameCase> {};

// Takes each name through path, writing and removal, so that the three functions agree on the same
// file.
TEST_P(AutostartEntryName, NamesTheFile)
{
    TestUser user;
    const std::string &entryName = GetParam().entryName;
    const fs::path expected = user.configHome() / "autostart" / (entryName + ".desktop");
    EXPECT_EQ(AutostartEntryPath(entryName), expected);
    WriteAutostartEntry(entryName, "/opt/balvix/BvxLauncher");
    EXPECT_TRUE(fs::is_regular_file(expected));
    RemoveAutostartEntry(entryName);
    // symlink_status does not follow links, so even a dangling link left behind would count as
    // existing.
    EXPECT_FALSE(fs::exists(fs::symlink_status(expected)));
}

// The extension is appended and replaces nothing: "Balvix client.bin" lives in "Balvix
// client.bin.desktop".
const EntryNameCase kEntryNames[] = {
    {"usual", "Balvix"},
    {"renamed_client", "MyBalvix"},
    {"with_extension_and_blank", "Balvix client.bin"},
    {"cyrillic", "Балвикс"},
};

INSTANTIATE_TEST_SUITE_P(Cases, AutostartEntryName, testing::ValuesIn(kEntryNames),
                         [](const testing::TestParamInfo<EntryNameCase> &info) {
                             return std::string(info.param.name);
                         });

TEST(AutostartEntry, WithoutXdgConfigHomeLivesUnderHome)
{
    TestUser user;
    // With the variable gone, the path has to fall back to .config under the user's home, as the
    // XDG rules say.
    user.env().unset("XDG_CONFIG_HOME");
    WriteAutostartEntry("Balvix", "/opt/balvix/BvxLauncher");
    EXPECT_TRUE(fs::is_regular_file(user.home() / ".config/autostart/Balvix.desktop"));
}

TEST(AutostartEntry, RemovingTakesThatFileOnly)
{
    TestUser user;
    const fs::path dir = user.configHome() / "autostart";
    WriteAutostartEntry("Balvix", "/opt/balvix/BvxLauncher");
    // Near misses of the entry's name: a longer name, another case and a further suffix. Removal
    // by prefix, by pattern or without regard to case would take one of them.
    for (const char *other : {"Balvix2.desktop", "balvix.desktop", "Balvix.desktop.bak", "Other.desktop"})
        WriteFile(dir / other, "[Desktop Entry]\n");

    RemoveAutostartEntry("Balvix");
    // In byte order, as FolderListing sorts: the dot comes before the 2, and small letters come
    // after capitals.
    EXPECT_EQ(FolderListing(dir),
              (std::vector<std::string>{"Balvix.desktop.bak", "Balvix2.desktop", "Other.desktop", "balvix.desktop"}));
    EXPECT_NO_THROW(RemoveAutostartEntry("Balvix")) << "a missing entry is no error";
}

TEST(AutostartEntry, RemovingWithoutAnAutostartFolderIsNoError)
{
    TestUser user;
    EXPECT_NO_THROW(RemoveAutostartEntry("Balvix"));
    // Now the lookup fails because a parent is not a folder, a different system error from a
    // missing file, yet it also means there is no entry.
    WriteFile(user.configHome() / "autostart", "a file where the folder should be");
    EXPECT_NO_THROW(RemoveAutostartEntry("Balvix"));
}

// A folder with something in it cannot be removed like a file. The error has to reach the caller,
// and the surviving inner folder shows that nothing was deleted recursively.
TEST(AutostartEntry, RemovingWhatCannotBeRemovedThrows)
{
    TestUser user;
    fs::create_directories(user.configHome() / "autostart/Balvix.desktop/inside");
    EXPECT_THROW(RemoveAutostartEntry("Balvix"), std::system_error);
    EXPECT_TRUE(fs::is_directory(user.configHome() / "autostart/Balvix.desktop/inside"));
}

// Each block has its own TestUser, so the second starts with a fresh configuration folder.
TEST(AutostartEntry, UnwritablePlacesThrowAndLeaveNoTrace)
{
    {
        TestUser user;
        WriteFile(user.configHome() / "autostart", "a file where the folder should be");
        EXPECT_THROW(WriteAutostartEntry("Balvix", "/opt/balvix/BvxLauncher"), std::system_error);
        EXPECT_EQ(ReadFile(user.configHome() / "autostart"), "a file where the folder should be");
    }
    {
        TestUser user;
        const fs::path dir = user.configHome() / "autostart";
        fs::create_directories(dir / "Balvix.desktop");
        // Written out instead of EXPECT_THROW so that the message can be checked for the name of
        // the file concerned.
        try {
            WriteAutostartEntry("Balvix", "/opt/balvix/BvxLauncher");
            ADD_FAILURE() << "a folder in the entry's place was replaced";
        } catch (const std::system_error &e) {
            EXPECT_NE(std::string(e.what()).find("Balvix.desktop"), std::string::npos) << e.what();
        }
        // A temporary file left over from the failed replacement would appear as a second name.
        EXPECT_EQ(FolderListing(dir), std::vector<std::string>{"Balvix.desktop"});
        EXPECT_TRUE(fs::is_directory(dir / "Balvix.desktop"));
    }
}

// Bad arguments give invalid_argument, unlike the system_error of a failing disk operation.
TEST(AutostartEntry, RefusesWhatItCannotWrite)
{
    TestUser user;
    const std::vector<std::pair<std::string, std::string>> refused = {
        {"Balvix", "BvxLauncher"},             // not a full path
        {"Balvix", "relative/BvxLauncher"},    // not a full path
        {"Balvix", "/opt/bell\a/BvxLauncher"}, // a control character a .desktop file cannot hold
        {"Balvix", "/opt/escape\x1b/BvxLauncher"},
        {"", "/opt/balvix/BvxLauncher"},
        {"a/b", "/opt/balvix/BvxLauncher"},
        {".", "/opt/balvix/BvxLauncher"},
        {"..", "/opt/balvix/BvxLauncher"},
        {"../../evil", "/opt/balvix/BvxLauncher"},
    };
    for (const auto &[entryName, program] : refused)
        EXPECT_THROW(WriteAutostartEntry(entryName, program), std::invalid_argument) << entryName << " " << program;
    // Removal checks the entry name by the same rules, so a name such as ../x cannot reach a file
    // outside the autostart folder.
    for (const char *entryName : {"", "a/b", ".", "..", "../x"})
        EXPECT_THROW(RemoveAutostartEntry(entryName), std::invalid_argument) << entryName;
    // Not even the autostart folder was made, so the refusals came before any change on disk.
    EXPECT_TRUE(fs::is_empty(user.configHome()));
}

} // namespace
