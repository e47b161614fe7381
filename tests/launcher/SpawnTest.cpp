// Starting the client: no shell, no arguments, a session of its own, and
// nothing of the launcher's inherited beyond the environment.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include "LauncherKit.h"
#include "Subprocess.h"
#include "TestEnv.h"
#include "platform/Spawn.h"

namespace {

using namespace launchertest;
using testing::HasSubstr;
using testsupport::ReadFile;
using testsupport::WriteFile;

// Restores a signal's disposition and the signal mask when the test ends.
class SignalState {
public:
    SignalState()
    {
        sigaction(SIGUSR1, nullptr, &usr1_);
        sigprocmask(SIG_SETMASK, nullptr, &mask_);
    }
    ~SignalState()
    {
        sigaction(SIGUSR1, &usr1_, nullptr);
        sigprocmask(SIG_SETMASK, &mask_, nullptr);
    }

private:
    struct sigaction usr1_ {};
    sigset_t mask_{};
};

// glibc's posix_spawn ignores its own two internal signals (32 and 33) in the
// child, whatever it is asked; a started program's C library takes them back.
constexpr uint64_t kLibcInternalSignals = 3ull << 31;

// A signal set of /proc/<pid>/status ("SigIgn:\t<hex>") in the report.
uint64_t SignalSet(const std::string &report, const std::string &name)
{
    const size_t at = report.find(name + ":\t");
    if (at == std::string::npos)
        return ~0ull;
    return std::stoull(report.substr(at + name.size() + 2, 16), nullptr, 16);
}

TEST(SpawnDetached, ChildGetsNoArgumentsNoDescriptorsAndDefaultSignals)
{
    testsupport::TempDir dir;
    const fs::path report = dir.path() / "report";
    const fs::path program = dir.path() / "client";
    WriteFile(program, "#!/bin/sh\n"
                       "{ echo args=$#\n"
                       "  [ -e /proc/$$/fd/57 ] && echo fd57=open || echo fd57=closed\n"
                       "  echo marker=$BVX_SPAWN_MARKER\n"
                       "  set -- $(cat /proc/$$/stat); echo pid=$1 sid=$6\n"
                       "} > '" +
                           report.string() +
                           "'\n"
                           // what the shell was given passes on through exec
                           "exec grep -E '^(SigIgn|SigBlk):' /proc/self/status >> '" +
                           report.string() + "'\n");
    fs::permissions(program, fs::perms(0755));

    SignalState restore;
    signal(SIGUSR1, SIG_IGN);
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR2);
    sigprocmask(SIG_BLOCK, &blocked, nullptr);
    const int leaked = open("/dev/null", O_RDONLY); // no close-on-exec
    ASSERT_EQ(dup2(leaked, 57), 57);
    testsupport::ScopedEnv env;
    env.set("BVX_SPAWN_MARKER", "inherited");

    const pid_t pid = platform::SpawnDetached(program);
    close(57);
    close(leaked);
    EXPECT_EQ(testsupport::WaitForExit(pid), 0);

    const std::string text = ReadFile(report);
    EXPECT_THAT(text, HasSubstr("args=0\n"));
    EXPECT_THAT(text, HasSubstr("fd57=closed\n"));
    EXPECT_THAT(text, HasSubstr("marker=inherited\n"));
    EXPECT_EQ(SignalSet(text, "SigIgn") & ~kLibcInternalSignals, 0u) << "nothing ignored";
    EXPECT_EQ(SignalSet(text, "SigBlk"), 0u) << "nothing blocked";
    EXPECT_THAT(text, HasSubstr("pid=" + std::to_string(pid) + " sid=" + std::to_string(pid) + "\n"));
}

TEST(SpawnDetached, ProgramThatCannotStartIsAnError)
{
    testsupport::TempDir dir;
    WriteFile(dir.path() / "not-executable", "#!/bin/sh\n");
    const std::pair<fs::path, std::errc> cases[] = {
        {dir.path() / "missing", std::errc::no_such_file_or_directory},
        {dir.path() / "not-executable", std::errc::permission_denied},
        {dir.path(), std::errc::permission_denied},
    };
    for (const auto &[program, expected] : cases) {
        try {
            platform::SpawnDetached(program);
            ADD_FAILURE() << program << " started";
        } catch (const std::system_error &error) {
            EXPECT_EQ(error.code(), std::make_error_code(expected)) << program;
        }
    }
}

} // namespace
