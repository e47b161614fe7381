// The real Balvix and its dial-up library: without a usable library it says
// why and ends with a failure before it touches anything; with the simulated
// one it dials at start when the user chose so.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>

#include "ClientInstall.h"
#include "Subprocess.h"
#include "TestEnv.h"
#include "UnchangedIni.h"
#include "WaitUntil.h"
#include "XServer.h"
#include "client/core/SettingsProc.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

const std::string kPassword = "pw-7Zq1";

// An install folder holding the program, and the dial-up library when given.
fs::path Install(const fs::path &dir, const fs::path &library = {})
{
    return testsupport::InstallClient(
        dir, {library, testsupport::ServersSection("127.0.0.1:9") + "[ras]\nentryname=Test Inet\n"});
}

std::string ReadIfThere(const fs::path &file)
{
    return fs::exists(file) ? testsupport::ReadFile(file) : std::string();
}

// The program with its standard error appended to errors.
testsupport::Subprocess Start(const fs::path &program, const fs::path &errors)
{
    testsupport::SubprocessOptions options;
    options.errors = testsupport::Stream::File(errors);
    return testsupport::Subprocess({program.string()}, options);
}

// Runs argv without any capability, as a user's programs run (the tests run
// as root, whose capabilities would let it read any process).
std::vector<std::string> WithoutCapabilities(std::vector<std::string> argv)
{
    argv.insert(argv.begin(), {"/usr/bin/setpriv", "--bounding-set=-all", "--inh-caps=-all", "--"});
    return argv;
}

// Whether another process of pid's user, without capabilities either, can
// read pid's memory; /proc/PID/environ asks the same as /proc/PID/mem and
// ptrace do.
bool ReadableByItsUser(pid_t pid)
{
    return testsupport::Run(
               WithoutCapabilities({"/usr/bin/head", "-c", "1", "/proc/" + std::to_string(pid) + "/environ"}))
               .status == 0;
}

} // namespace

struct MissingCase {
    const char *name;
    fs::path library;   // put into the install folder as libpondial.so; none when empty
    std::string before; // said on standard error before the library's path
    std::string after;  // and after it
};

class MissingLibrary : public ::testing::TestWithParam<MissingCase> {};

TEST_P(MissingLibrary, IsSaidInABoxAndOnStandardErrorAndTheProgramFails)
{
    const MissingCase &c = GetParam();
    testsupport::TestUser user;
    const fs::path install = user.root() / "install";
    const fs::path balvix = Install(install, c.library);
    const fs::path errors = user.root() / "stderr.log";
    testsupport::XServer x;
    user.env().set("DISPLAY", x.Display());
    user.env().set("QT_QPA_PLATFORM", "xcb");

    testsupport::Subprocess program = Start(balvix, errors);
    // Answer the box (again, should a key come too early) until the program ends.
    std::optional<int> status;
    bool boxSeen = false;
    testsupport::WaitUntil([&] {
        const auto found = testsupport::Run({"/usr/bin/xdotool", "search", "--name", "Balvix - просмотр баланса"});
        const std::string window = found.output.substr(0, found.output.find('\n'));
        if (!window.empty()) {
            boxSeen = true;
            testsupport::Run({"/usr/bin/xdotool", "windowfocus", window, "key", "Return"});
        }
        std::this_thread::sleep_for(100ms);
        return (status = program.WaitExit(0ms)).has_value();
    });
    if (!status) {
        program.Stop();
        FAIL() << "the program did not end\n" << ReadIfThere(errors);
    }
    EXPECT_TRUE(boxSeen) << "no message box came up";
    EXPECT_NE(*status, 0);
    EXPECT_LT(*status, 128) << "ended by a signal";
    const std::string said = ReadIfThere(errors);
    EXPECT_NE(said.find("Balvix: " + c.before + (install / "libpondial.so").string() + c.after), std::string::npos)
        << said;

    // Nothing was touched before the library was bound.
    EXPECT_FALSE(fs::exists(user.configHome() / "BalvixClient")) << "the settings store was opened";
    EXPECT_FALSE(fs::exists(user.runtimeDir() / "BalvixClient.lock")) << "the instance lock was taken";
}

INSTANTIATE_TEST_SUITE_P(
    Libraries, MissingLibrary,
    ::testing::Values(
        MissingCase{"NoLibraryFile", {}, "Не удалось загрузить библиотеку подключения к Интернету ", ": "},
        MissingCase{"LibraryWithoutTwoOperations",
                    testsupport::BinDir().parent_path() / "tests" / "libpondial_partial.so",
                    "В библиотеке подключения к Интернету ", " нет функций: GetActiveEntryHandle, RasHangUpConnect\n"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(DialUpProgram, DialsAtStartWithTheStoredCredentialsAndWatchesTheLink)
{
    testsupport::TestUser user;
    const fs::path sim = user.root() / "sim";
    user.env().set("PONDIAL_SIM_DIR", sim.string());
    const fs::path balvix = Install(user.root() / "install", testsupport::BinDir() / "libpondial-sim.so");
    ASSERT_EQ(testsupport::RunSimCtl({"dial", "0", "100"}).status, 0);
    TSettings S;
    S.Login = "subscriber9";
    S.Password = kPassword;
    S.Autodial = true;
    S.AccountPeriodUpdate = 2;
    SaveSettings(S, platform::FileProtection());

    const fs::path errors = user.root() / "stderr.log";
    testsupport::Subprocess program = Start(balvix, errors);
    const bool watched = testsupport::WaitUntil(
        [&] { return ReadIfThere(sim / "calls.log").find("GetActiveEntryHandle") != std::string::npos; });
    const std::optional<int> ended = program.WaitExit(0ms);
    if (!ended)
        program.Stop();
    ASSERT_TRUE(watched) << ReadIfThere(sim / "calls.log") << ReadIfThere(errors);
    EXPECT_FALSE(ended) << "the program ended with " << *ended;

    const std::string log = ReadIfThere(sim / "calls.log");
    EXPECT_EQ(log.substr(0, log.find("GetActiveEntryHandle")),
              "EntryIsActive\tTest Inet\t-> 0\nEntryIsPresent\tTest Inet\t-> 0\n"
              "CreatePPPoEEntry\tTest Inet\tsubscriber9\t-> 0\nDialUpRas\tTest Inet\t-> 0 handle 1\n");
    EXPECT_EQ(testsupport::RunSimCtl({"password-is", "Test Inet"}, kPassword).status, 0);
    EXPECT_EQ(log.find(kPassword), std::string::npos);
    EXPECT_EQ(ReadIfThere(errors).find(kPassword), std::string::npos);
}

// The program holds the password: no other process of its user reads its
// memory, and it leaves no core dump.
TEST(DialUpProgram, KeepsItsMemoryFromOtherProcessesOfItsUser)
{
    testsupport::TestUser user;
    user.env().set("PONDIAL_SIM_DIR", (user.root() / "sim").string());
    const fs::path balvix = Install(user.root() / "install", testsupport::BinDir() / "libpondial-sim.so");
    TSettings S;
    S.Login = "subscriber9";
    S.Password = kPassword;
    S.AccountPeriodUpdate = 2;
    SaveSettings(S, platform::FileProtection());

    // The check tells a process that may be read from one that may not.
    testsupport::Subprocess plain(WithoutCapabilities({"/bin/sleep", "600"}));
    EXPECT_TRUE(testsupport::WaitUntil([&] { return ReadableByItsUser(plain.Pid()); }));
    plain.Stop();

    const fs::path errors = user.root() / "stderr.log";
    testsupport::SubprocessOptions options;
    options.errors = testsupport::Stream::File(errors);
    testsupport::Subprocess program(WithoutCapabilities({balvix.string()}), options);
    // Running: it holds its instance lock.
    const bool running = testsupport::WaitUntil([&] { return fs::exists(user.runtimeDir() / "BalvixClient.lock"); });
    const bool readable = ReadableByItsUser(program.Pid());
    const std::optional<int> ended = program.WaitExit(0ms);
    if (!ended)
        program.Stop();
    ASSERT_TRUE(running) << ReadIfThere(errors);
    EXPECT_FALSE(ended) << "the program ended with " << *ended << "\n" << ReadIfThere(errors);
    EXPECT_FALSE(readable);
}
