// Balvix and BvxLauncher answer --help and --version and end, before they
// reach for a display, a lock or the user's settings.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <bvx/Version.h>

#include <ostream>

#include "LauncherKit.h"
#include "Subprocess.h"
#include "TestEnv.h"

namespace {

// Runs the program to its end with standard output and error both appended to
// log; its exit status.
int RunProgram(const std::vector<std::string> &argv, const std::filesystem::path &log)
{
    testsupport::SubprocessOptions options;
    options.output = testsupport::Stream::File(log);
    // Errors go wherever standard output goes, so a case sees a stray warning on either stream.
    options.errors = testsupport::Stream::Output();
    return testsupport::Subprocess(argv, options).Wait();
}

using namespace launchertest;
using testsupport::ReadFile;

struct InfoCase {
    const char *program;
    std::vector<std::string> arguments;
    std::string output; // standard output and error together
    // Help is matched by its first line only, so its further text can change without touching this
    // table; a version answer must match to the last byte, which also rules out additional
    // messages.
    bool exact;         // the whole output, else its beginning
};

// GoogleTest finds this function through the type's namespace and shows the command line in its
// messages instead of the raw bytes of the struct.
void PrintTo(const InfoCase &c, std::ostream *os)
{
    *os << c.program;
    for (const auto &argument : c.arguments)
        *os << ' ' << argument;
}

// This stands above kCases because objects in one source file are initialised in order, and the
// table builds its expected texts from it.
const std::string kVersion(bvx::kVersion);

// Help wins over version in either order of the two arguments. The -platform case shows that an
// option and its value ahead of --version do not hide it.
const InfoCase kCases[] = {
    {"Balvix", {"--version"}, "Balvix " + kVersion + "\n", true},
    {"Balvix", {"--help"}, "Usage: Balvix [--help | --version]\n", false},
    {"Balvix", {"-h"}, "Usage: Balvix [--help | --version]\n", false},
    {"Balvix", {"--version", "--help"}, "Usage: Balvix [--help | --version]\n", false},
    {"Balvix", {"-platform", "xcb", "--version"}, "Balvix " + kVersion + "\n", true},
    {"BvxLauncher", {"--version"}, "BvxLauncher " + kVersion + "\n", true},
    {"BvxLauncher", {"--help"}, "Usage: BvxLauncher [--help | --version]\n", false},
    {"BvxLauncher", {"-h"}, "Usage: BvxLauncher [--help | --version]\n", false},
    {"BvxLauncher", {"--help", "--version"}, "Usage: BvxLauncher [--help | --version]\n", false},
#ifdef BVX_HAVE_NEWS_PROGRAM
    {"balvix-news", {"--version"}, "balvix-news " + kVersion + "\n", true},
    {"balvix-news", {"--help"}, "Usage: balvix-news [--help | --version]\n", false},
#endif
};

// Every entry below dir, as paths relative to it, sorted.
std::vector<std::string> TreeOf(const fs::path &dir)
{
    // Only names are collected: a created, removed or renamed entry shows up in a comparison, a
    // changed content does not.
    std::vector<std::string> entries;
    for (const auto &entry : fs::recursive_directory_iterator(dir))
        entries.push_back(fs::relative(entry.path(), dir).string());
    // Directory iteration has no fixed order, so without sorting two equal trees could compare as
    // different.
    std::sort(entries.begin(), entries.end());
    return entries;
}

class InfoOptionsTest : public testing::TestWithParam<InfoCase> {
protected:
    void SetUp() override
    {
        // A display that is not there: a program that started Qt would fail.
        user.env().set("DISPLAY", ":987");
        // A platform chosen through this variable, such as offscreen, could let Qt start without a
        // display and hide the very failure that the test counts on.
        user.env().unset("QT_QPA_PLATFORM");
        install.PlaceClient("started");
        // The real programs replace whatever already stands under their names in the installation.
        for (const char *program : {"Balvix", "BvxLauncher"})
            fs::copy_file(testsupport::BinDir() / program, install.File(program), fs::copy_options::overwrite_existing);
#ifdef BVX_HAVE_NEWS_PROGRAM
        fs::copy_file(testsupport::BinDir() / "balvix-news", install.File("balvix-news"),
                      fs::copy_options::overwrite_existing);
#endif
    }

    testsupport::TestUser user;
    testsupport::TempDir work;
    // install takes its path from work, so it must be declared after it.
    Installation install{work.path() / "install"};
};

TEST_P(InfoOptionsTest, AnswersAndTouchesNothing)
{
    const InfoCase &c = GetParam();
    // Both trees are recorded after SetUp has filled them, so any difference later comes from the
    // program's run.
    const auto userBefore = TreeOf(user.root());
    const auto installBefore = TreeOf(install.Dir());
    std::vector<std::string> argv = {install.File(c.program).string()};
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
    // The log lies beside the install folder, not inside it, so writing it does not alter the
    // trees being compared.
    const fs::path log = work.path() / "output.log";

    EXPECT_EQ(RunProgram(argv, log), 0);
    const std::string output = ReadFile(log);
    if (c.exact)
        EXPECT_EQ(output, c.output);
    else
        EXPECT_THAT(output, testing::StartsWith(c.output));
    EXPECT_EQ(TreeOf(user.root()), userBefore) << "no hive, key, lock or autostart entry";
    EXPECT_EQ(TreeOf(install.Dir()), installBefore) << "no staging folder, no client started";
    EXPECT_FALSE(HiveExists());
}

INSTANTIATE_TEST_SUITE_P(Programs, InfoOptionsTest, testing::ValuesIn(kCases));

TEST(LauncherArguments, AnyOtherArgumentIsRefusedBeforeAnythingRuns)
{
    testsupport::TestUser user;
    testsupport::TempDir work;
    Installation install{work.path() / "install"};
    install.PlaceClient("started");
    fs::copy_file(testsupport::BinDir() / "BvxLauncher", install.File("BvxLauncher"));
    const fs::path log = work.path() / "output.log";

    // Status 2 sets a refused argument apart from the 0 of an answered option. The exact text
    // below also shows that nothing else was printed.
    EXPECT_EQ(RunProgram({install.File("BvxLauncher").string(), "--update-now"}, log), 2);
    EXPECT_EQ(ReadFile(log), "BvxLauncher: unknown argument '--update-now' (see BvxLauncher --help)\n");
    EXPECT_FALSE(HiveExists());
    // With a client placed in the installation, a missing start record means that the launcher
    // stopped before starting it.
    EXPECT_FALSE(fs::exists(install.StartRecord()));
}

} // namespace
