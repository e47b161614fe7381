// Locations of the running program (seen from a probe program copied to
// awkward places) and of the user's folders.
#include "platform/Paths.h"

#include "Probe.h"
#include "Subprocess.h"
#include "TestEnv.h"

#include <gtest/gtest.h>

#include <ostream>
#include <optional>
#include <pwd.h>
#include <unistd.h>

namespace fs = std::filesystem;
using platformtest::ProbePath;
using testsupport::Piped;
using testsupport::Subprocess;
using testsupport::TempDir;
using testsupport::TestUser;

namespace {

// The three lines the probe prints for "paths", in this order; dir ends in a slash.
struct ProbeAnswer {
    std::string path, dir, fileName;
};

// Reads in the order the probe prints, then waits for its end. A bad exit code is noted with
// EXPECT, so the caller still gets the answer to compare.
ProbeAnswer ReadAnswer(Subprocess &probe)
{
    ProbeAnswer answer;
    answer.path = probe.ReadLine();
    answer.dir = probe.ReadLine();
    answer.fileName = probe.ReadLine();
    EXPECT_EQ(probe.Wait(), 0);
    return answer;
}

ProbeAnswer RunProbe(const fs::path &program)
{
    // Program and argument are passed as separate strings, so blanks, quotes and dollar signs in
    // the path need no quoting.
    Subprocess probe({program.string(), "paths"}, Piped());
    return ReadAnswer(probe);
}

fs::path InstallProbe(const fs::path &dir, const std::string &name)
{
    fs::create_directories(dir);
    const fs::path program = dir / name;
    // A real copy, since a symlink would lead back to the original probe's folder. copy_file takes
    // the permissions along, which keeps the copy executable, and throws if the name is already
    // there.
    fs::copy_file(ProbePath(), program);
    return program;
}

struct FolderCase {
    const char *name;
    // Relative to the test's temporary folder; it may have several levels, which InstallProbe
    // creates.
    std::string folder;
    std::string program;
};

void PrintTo(const FolderCase &c, std::ostream *os)
{
    *os << c.name;
}

class ExecutableLocation : public testing::TestWithParam<FolderCase> {};

TEST_P(ExecutableLocation, IsWhereTheProgramLies)
{
    TempDir root;
    // The temporary folder may itself be reached through a symlink. The program reports its real
    // path, so the expected one is resolved first.
    const fs::path dir = fs::canonical(root.path()) / GetParam().folder;
    const fs::path program = InstallProbe(dir, GetParam().program);

    const ProbeAnswer answer = RunProbe(program);
    EXPECT_EQ(answer.path, program.string());
    EXPECT_EQ(answer.dir, dir.string() + "/");
    EXPECT_EQ(answer.fileName, GetParam().program);
}

// Linux adds " (deleted)" to the path in /proc/self/exe once the file is gone. The last case is a
// program really named that way: cutting the ending off blindly would turn "Balvix (deleted)" into
// "Balvix".
const FolderCase kFolders[] = {
    {"plain", "install", "Balvix"},
    {"blanks", "Program Files/Balvix Client", "Bvx Launcher"},
    {"cyrillic", "Балвикс/клиент", "Балвикс"},
    {"shell_characters", "a\"b'c$d`e\\f%g;h", "x$y\"z"},
    {"nested_deep", "a/b/c/d/e/f/g/h", "BvxLauncher"},
    {"name_with_deleted_mark", "install", "Balvix (deleted)"},
};

INSTANTIATE_TEST_SUITE_P(Cases, ExecutableLocation, testing::ValuesIn(kFolders),
                         [](const testing::TestParamInfo<FolderCase> &info) { return std::string(info.param.name); });

TEST(ExecutableLocation, ThroughASymlinkIsTheRealFolder)
{
    TempDir root;
    const fs::path base = fs::canonical(root.path());
    const fs::path program = InstallProbe(base / "lib/balvix", "Balvix");
    fs::create_directories(base / "bin");
    // Link and program differ in case, balvix and Balvix, so the reported file name also shows
    // which of the two was taken.
    fs::create_symlink(program, base / "bin/balvix");

    const ProbeAnswer answer = RunProbe(base / "bin/balvix");
    EXPECT_EQ(answer.path, program.string());
    EXPECT_EQ(answer.dir, (base / "lib/balvix/").string());
    EXPECT_EQ(answer.fileName, "Balvix");
}

// An update installs a new file over the running launcher (or removes it):
// the program must still know where it lies.
enum class FileFate { ReplacedByRename, Removed };

class ExecutableFileGone : public testing::TestWithParam<FileFate> {};

TEST_P(ExecutableFileGone, KeepsItsPath)
{
    TempDir root;
    const fs::path dir = fs::canonical(root.path()) / "install";
    const fs::path program = InstallProbe(dir, "BvxLauncher");
    // With "wait" the probe holds its answer back until it reads a line, which leaves time to
    // change its file while it runs.
    Subprocess probe({program.string(), "paths", "wait"}, Piped());

    if (GetParam() == FileFate::ReplacedByRename) {
        // The new file is written beside the old one and renamed over it. Writing into a running
        // program's file would be refused by Linux, while the rename only swaps the name and the
        // old file lives on for the process.
        fs::copy_file(ProbePath(), dir / "BvxLauncher.new");
        fs::rename(dir / "BvxLauncher.new", program);
    } else {
        fs::remove(program);
    }
    // Sent only after the change is complete, so the probe looks up its path with its file already
    // replaced or removed.
    probe.WriteLine("go");

    const ProbeAnswer answer = ReadAnswer(probe);
    // The path must come back without a mark for the deleted file, in both cases.
    EXPECT_EQ(answer.path, program.string());
    EXPECT_EQ(answer.dir, dir.string() + "/");
    EXPECT_EQ(answer.fileName, "BvxLauncher");
}

INSTANTIATE_TEST_SUITE_P(Cases, ExecutableFileGone, testing::Values(FileFate::ReplacedByRename, FileFate::Removed),
                         [](const testing::TestParamInfo<FileFate> &info) {
                             return info.param == FileFate::Removed ? "removed" : "replaced_by_rename";
                         });

TEST(ExecutableLocation, OfThisProcessEndsInSeparator)
{
    const std::string dir = platform::ExecutableDir();
    ASSERT_FALSE(dir.empty());
    EXPECT_EQ(dir.back(), '/');
    // The folder already ends in the separator, so callers join folder and name without adding
    // one.
    EXPECT_EQ(dir + platform::ExecutableFileName(), platform::ExecutablePath().string());
    EXPECT_TRUE(fs::is_regular_file(platform::ExecutablePath()));
}

// The user's folders by the variables of the environment. nullopt: unset.
struct FolderEnvCase {
    const char *name;
    std::optional<std::string> value;
    bool counts; // the variable's value is used; else the fallback applies
};

void PrintTo(const FolderEnvCase &c, std::ostream *os)
{
    *os << c.name;
}

class UserFolders : public testing::TestWithParam<FolderEnvCase> {};

TEST_P(UserFolders, FollowTheEnvironment)
{
    TestUser user;
    const FolderEnvCase &c = GetParam();
    // The four variables get the same value in each case, so one table serves all the folders.
    for (const char *variable : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR"}) {
        if (c.value)
            user.env().set(variable, *c.value);
        else
            user.env().unset(variable);
    }
    const fs::path home = user.home();
    // A value that counts is returned as it is, with nothing appended: for "set", all four
    // functions give the same path.
    EXPECT_EQ(platform::ConfigHome(), c.counts ? fs::path(*c.value) : home / ".config");
    EXPECT_EQ(platform::DataHome(), c.counts ? fs::path(*c.value) : home / ".local/share");
    EXPECT_EQ(platform::StateHome(), c.counts ? fs::path(*c.value) : home / ".local/state");
    // Unlike the others, the runtime folder has no fallback below the home folder: an empty path
    // tells the caller that there is none.
    EXPECT_EQ(platform::RuntimeDir(), c.counts ? fs::path(*c.value) : fs::path());
}

// Only an absolute path counts. The folder of the first case is not created here, so the functions
// must return it without asking that it exist.
const FolderEnvCase kFolderEnv[] = {
    {"set", "/var/tmp/some where/Папка", true},
    {"unset", std::nullopt, false},
    {"empty", "", false},
    {"relative", "relative/folder", false},
    {"dot", ".", false},
};

INSTANTIATE_TEST_SUITE_P(Cases, UserFolders, testing::ValuesIn(kFolderEnv),
                         [](const testing::TestParamInfo<FolderEnvCase> &info) {
                             return std::string(info.param.name);
                         });

TEST(UserFolders, WithoutHomeComeFromTheUserDatabase)
{
    TestUser user;
    // With HOME gone as well as the XDG variables, the home folder can only come from the user's
    // entry in the database.
    user.env().unset("HOME");
    user.env().unset("XDG_CONFIG_HOME");
    user.env().unset("XDG_DATA_HOME");
    user.env().unset("XDG_STATE_HOME");
    // The entry lies in storage that getpwuid owns and may reuse at its next call, so it is not
    // freed here.
    const passwd *entry = getpwuid(getuid());
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(platform::ConfigHome(), fs::path(entry->pw_dir) / ".config");
    EXPECT_EQ(platform::DataHome(), fs::path(entry->pw_dir) / ".local/share");
    EXPECT_EQ(platform::StateHome(), fs::path(entry->pw_dir) / ".local/state");
}

} // namespace
