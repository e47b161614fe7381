// The real Balvix and its dial-up library: without a usable library it says
// why and ends with a failure before it touches anything; with the simulated
// one it dials at start when the user chose so.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <thread>

#include "TestEnv.h"
#include "client/SettingsProc.h"
#include "tests/pondial/Process.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

const std::string kPassword = "pw-7Zq1";

// Polls until condition holds; false after a minute (a safety net, not a
// speed requirement).
bool WaitUntil(const std::function<bool()> &condition)
{
    for (auto deadline = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < deadline;) {
        if (condition())
            return true;
        std::this_thread::sleep_for(20ms);
    }
    return condition();
}

// An install folder holding the program, and the dial-up library when given.
fs::path Install(const fs::path &dir, const fs::path &library = {})
{
    fs::create_directories(dir);
    fs::copy_file(testsupport::BinDir() / "Balvix", dir / "Balvix");
    if (!library.empty())
        fs::copy_file(library, dir / "libpondial.so");
    testsupport::WriteFile(dir / "unchanged.ini", "[servers]\nserver1=127.0.0.1:9\nserver2=127.0.0.1:9\n"
                                                  "server3=127.0.0.1:9\n[ras]\nentryname=Test Inet\n");
    return dir / "Balvix";
}

std::string ReadIfThere(const fs::path &file) { return fs::exists(file) ? testsupport::ReadFile(file) : std::string(); }

// An X server of the test's own, for the message box the program shows.
class XServer {
public:
    XServer()
    {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe");
        pid_ = pondialtest::Start({"/usr/bin/Xvfb", "-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "800x600x24"},
                                  {-1, ends[1], {}});
        close(ends[1]);
        std::string number;
        char c;
        while (read(ends[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(ends[0]);
        display_ = ":" + number;
    }
    ~XServer() { pondialtest::Stop(pid_); }
    const std::string &Display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

} // namespace

// The exit status once the program has ended; nullopt while it runs.
std::optional<int> Ended(pid_t pid)
{
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) != pid)
        return std::nullopt;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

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
    XServer x;
    user.env().set("DISPLAY", x.Display());
    user.env().set("QT_QPA_PLATFORM", "xcb");

    pid_t program = pondialtest::Start({balvix.string()}, {-1, -1, errors});
    // Answer the box (again, should a key come too early) until the program ends.
    std::optional<int> status;
    bool boxSeen = false;
    WaitUntil([&] {
        const auto found =
            pondialtest::Run({"/usr/bin/xdotool", "search", "--name", "Balvix - просмотр баланса"});
        const std::string window = found.output.substr(0, found.output.find('\n'));
        if (!window.empty()) {
            boxSeen = true;
            pondialtest::Run({"/usr/bin/xdotool", "windowfocus", window, "key", "Return"});
        }
        std::this_thread::sleep_for(100ms);
        return (status = Ended(program)).has_value();
    });
    if (!status) {
        pondialtest::Stop(program);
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
    ::testing::Values(MissingCase{"NoLibraryFile", {}, "Не удалось загрузить библиотеку подключения к Интернету ", ": "},
                      MissingCase{"LibraryWithoutTwoOperations",
                                  testsupport::BinDir().parent_path() / "tests" / "libpondial_partial.so",
                                  "В библиотеке подключения к Интернету ",
                                  " нет функций: GetActiveEntryHandle, RasHangUpConnect\n"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(DialUpProgram, DialsAtStartWithTheStoredCredentialsAndWatchesTheLink)
{
    testsupport::TestUser user;
    const fs::path sim = user.root() / "sim";
    user.env().set("PONDIAL_SIM_DIR", sim.string());
    const fs::path balvix = Install(user.root() / "install", testsupport::BinDir() / "libpondial-sim.so");
    const std::string ctl = (testsupport::BinDir() / "pondial-sim-ctl").string();
    ASSERT_EQ(pondialtest::Run({ctl, "dial", "0", "100"}).status, 0);
    TSettings S;
    S.Login = "subscriber9";
    S.Password = kPassword;
    S.Autodial = true;
    S.AccountPeriodUpdate = 2;
    SaveSettings(S);

    const fs::path errors = user.root() / "stderr.log";
    pid_t program = pondialtest::Start({balvix.string()}, {-1, -1, errors});
    const bool watched = WaitUntil([&] { return ReadIfThere(sim / "calls.log").find("GetActiveEntryHandle") != std::string::npos; });
    const std::optional<int> ended = Ended(program);
    if (!ended)
        pondialtest::Stop(program);
    ASSERT_TRUE(watched) << ReadIfThere(sim / "calls.log") << ReadIfThere(errors);
    EXPECT_FALSE(ended) << "the program ended with " << *ended;

    const std::string log = ReadIfThere(sim / "calls.log");
    EXPECT_EQ(log.substr(0, log.find("GetActiveEntryHandle")),
              "EntryIsActive\tTest Inet\t-> 0\nEntryIsPresent\tTest Inet\t-> 0\n"
              "CreatePPPoEEntry\tTest Inet\tsubscriber9\t-> 0\nDialUpRas\tTest Inet\t-> 0 handle 1\n");
    EXPECT_EQ(pondialtest::Run({ctl, "password-is", "Test Inet"}, kPassword).status, 0);
    EXPECT_EQ(log.find(kPassword), std::string::npos);
    EXPECT_EQ(ReadIfThere(errors).find(kPassword), std::string::npos);
}
