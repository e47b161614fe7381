// The instance lock across real processes: the probe program takes the lock
// as a second (and third) process.
#include "platform/InstanceLock.h"

#include "Probe.h"
#include "Subprocess.h"
#include "TestEnv.h"

#include <gtest/gtest.h>

#include <csignal>
#include <optional>
#include <ostream>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

namespace fs = std::filesystem;
using platform::AcquireInstanceLock;
using platform::InstanceLockPath;
using platform::LockResult;
using platformtest::ProbePath;
using testsupport::Piped;
using testsupport::ReadFile;
using testsupport::Subprocess;
using testsupport::TestUser;
using testsupport::WriteFile;

namespace {

// Every lock this test process takes is held until it ends, so each test
// uses names of its own.
std::string UniqueName()
{
    // The process id keeps test processes that run side by side apart, and the counter keeps names
    // apart within one: process 4321 gets "BvxTest-4321-1", then "BvxTest-4321-2". A repeated name
    // would meet a lock this process still holds.
    static int counter = 0;
    return "BvxTest-" + std::to_string(getpid()) + "-" + std::to_string(++counter);
}

// A probe process that tries the lock and, when it got it, holds it.
struct Holder {
    // Members are initialised in the order they are declared, so process must stay above result:
    // the probe has to be running before its first line can be read.
    explicit Holder(const std::string &name) : process({ProbePath(), "lock", name}, Piped()), result(process.ReadLine())
    {
    }
    Subprocess process;
    std::string result;
};

std::string ProbeResult(const std::string &name)
{
    // The line is copied out and the temporary Holder destroyed before the caller goes on, so a
    // probe that did get the lock is not kept beyond this call.
    return Holder(name).result;
}

enum class HolderEnd { Killed, Exits, ExitsLeavingAChild };

void PrintTo(HolderEnd end, std::ostream *os)
{
    *os << (end == HolderEnd::Killed ? "killed" : end == HolderEnd::Exits ? "exits" : "exits_leaving_a_child");
}

class LockAcrossProcesses : public testing::TestWithParam<HolderEnd> {};

TEST_P(LockAcrossProcesses, IsHeldUntilTheHolderEnds)
{
    TestUser user;
    const std::string name = UniqueName();
    // Set only when the holder leaves a child behind; that child outlives the holder and has to be
    // ended by the test itself.
    std::optional<pid_t> orphan;
    {
        std::vector<std::string> argv = {ProbePath(), "lock", name};
        // With these arguments the probe also starts a long sleep and prints its process id as a
        // second line, after the lock's result.
        if (GetParam() == HolderEnd::ExitsLeavingAChild)
            argv.insert(argv.end(), {"spawn", "/bin/sleep", "600"});
        Subprocess holder(argv, Piped());
        // Reading this line also serves as the synchronisation: from here on the lock is known to
        // be held, so the checks below do not race with the probe's start.
        ASSERT_EQ(holder.ReadLine(), "Acquired");

        if (GetParam() == HolderEnd::ExitsLeavingAChild) {
            // The child started while the lock was held must not inherit it.
            const std::string pid = holder.ReadLine();
            ASSERT_FALSE(pid.empty());
            orphan = std::stoi(pid);
            // Here the holder ends by itself, with its input still open, while its child sleeps
            // on.
            EXPECT_EQ(holder.Wait(), 0);
        } else {
            EXPECT_EQ(ProbeResult(name), "AlreadyHeld");
            // This process must be refused here as well. Had it been granted the lock, it would
            // keep it to its end and the next holder below could not get it.
            EXPECT_EQ(AcquireInstanceLock(name), LockResult::AlreadyHeld);
            if (GetParam() == HolderEnd::Killed) {
                holder.Signal(SIGKILL);
                // A death by signal is reported the way shells do it, as 128 plus the signal's
                // number: 137 for SIGKILL, which is 9.
                EXPECT_EQ(holder.Wait(), 128 + SIGKILL);
            } else {
                // The end of its input tells the waiting probe to finish in an orderly way, with
                // exit code 0.
                holder.CloseInput();
                EXPECT_EQ(holder.Wait(), 0);
            }
        }
    }
    {
        // In the orphan case the sleeping child is still alive at this point, so getting the lock
        // shows that the child has no share in it.
        Holder next(name);
        EXPECT_EQ(next.result, "Acquired");
        EXPECT_EQ(AcquireInstanceLock(name), LockResult::AlreadyHeld);
    }
    // This process takes the lock last, after next has gone out of scope, because it cannot give
    // it back within the test.
    EXPECT_EQ(AcquireInstanceLock(name), LockResult::Acquired);
    EXPECT_EQ(ProbeResult(name), "AlreadyHeld");
    // Killed only after the last check, so that the child was alive during all of them.
    if (orphan)
        kill(*orphan, SIGKILL);
}

INSTANTIATE_TEST_SUITE_P(Cases, LockAcrossProcesses,
                         testing::Values(HolderEnd::Killed, HolderEnd::Exits, HolderEnd::ExitsLeavingAChild),
                         [](const testing::TestParamInfo<HolderEnd> &info) {
                             // Test names may hold only letters, digits and underscores, so the
                             // words PrintTo writes have to keep to these.
                             std::ostringstream name;
                             PrintTo(info.param, &name);
                             return name.str();
                         });

TEST(InstanceLock, AskingAgainInTheSameProcessIsGranted)
{
    TestUser user;
    const std::string name = UniqueName();
    EXPECT_EQ(AcquireInstanceLock(name), LockResult::Acquired);
    // The repeated call answers Acquired, not AlreadyHeld. With flock, opening and locking the
    // same file anew would conflict even within one process.
    EXPECT_EQ(AcquireInstanceLock(name), LockResult::Acquired);
    EXPECT_EQ(ProbeResult(name), "AlreadyHeld");
}

TEST(InstanceLock, FileIsPrivateAndInTheRuntimeFolder)
{
    TestUser user;
    const std::string name = UniqueName();
    ASSERT_EQ(AcquireInstanceLock(name), LockResult::Acquired);
    const fs::path file = user.runtimeDir() / (name + ".lock");
    struct stat info {};
    // lstat does not follow links, so a symlink at this place would fail the regular file check
    // instead of passing for its target.
    ASSERT_EQ(lstat(file.c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    // The mask 07777 takes in the setuid, setgid and sticky bits too, so 0600 must be the whole
    // mode.
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_EQ(info.st_uid, geteuid());
}

TEST(InstanceLock, StaleFileOfACrashedRunIsTaken)
{
    TestUser user;
    const std::string name = UniqueName();
    // The file exists and has content, but no process holds a lock on it. Existence alone must not
    // count as held.
    WriteFile(user.runtimeDir() / (name + ".lock"), "left over");
    EXPECT_EQ(AcquireInstanceLock(name), LockResult::Acquired);
}

struct LocationCase {
    const char *name;
    std::optional<std::string> runtimeDir; // nullopt: unset; "<runtime>": the test user's folder
    // False means the fallback: a file directly in /tmp with the user's id in its name.
    bool inRuntimeDir;
};

void PrintTo(const LocationCase &c, std::ostream *os)
{
    *os << c.name;
}

class LockLocation : public testing::TestWithParam<LocationCase> {};

TEST_P(LockLocation, FollowsTheRuntimeFolder)
{
    TestUser user;
    const LocationCase &c = GetParam();
    // For "<runtime>" the variable stays as TestUser set it. The table is built before any
    // TestUser exists, so it cannot hold the real path.
    if (!c.runtimeDir)
        user.env().unset("XDG_RUNTIME_DIR");
    else if (*c.runtimeDir != "<runtime>")
        user.env().set("XDG_RUNTIME_DIR", *c.runtimeDir);
    const std::string name = UniqueName();
    // /tmp is shared by all users, hence the id in the name: for user 1000 the file is
    // name-1000.lock, so two users do not meet at one path.
    const fs::path expected = c.inRuntimeDir ? user.runtimeDir() / (name + ".lock")
                                             : fs::path("/tmp") / (name + "-" + std::to_string(getuid()) + ".lock");
    EXPECT_EQ(InstanceLockPath(name), expected);

    EXPECT_EQ(AcquireInstanceLock(name), LockResult::Acquired);
    EXPECT_TRUE(fs::is_regular_file(expected));
    EXPECT_EQ(ProbeResult(name), "AlreadyHeld");
    // The file in /tmp lies outside the test user's folders, so it is removed here by hand.
    if (!c.inRuntimeDir)
        fs::remove(expected);
}

// An empty or a relative value is treated just like an unset variable.
const LocationCase kLocations[] = {
    {"runtime_folder", "<runtime>", true},
    {"unset", std::nullopt, false},
    {"empty", "", false},
    {"relative", "run/user", false},
};

INSTANTIATE_TEST_SUITE_P(Cases, LockLocation, testing::ValuesIn(kLocations),
                         [](const testing::TestParamInfo<LocationCase> &info) { return std::string(info.param.name); });

// Something other than our own lock file at the lock path: refused, and
// nothing it points at is created, changed or locked.
enum class Squatter { DanglingSymlink, SymlinkToOurFile, Directory, Fifo, OtherUsersFile };

struct SquatterCase {
    const char *name;
    Squatter kind;
};

void PrintTo(const SquatterCase &c, std::ostream *os)
{
    *os << c.name;
}

class LockPathTaken : public testing::TestWithParam<SquatterCase> {};

TEST_P(LockPathTaken, IsRefused)
{
    TestUser user;
    const std::string name = UniqueName();
    const fs::path lockPath = InstanceLockPath(name);
    const fs::path target = user.root() / "target";
    switch (GetParam().kind) {
    case Squatter::DanglingSymlink:
        // The target is not created, so the link points at nothing.
        fs::create_symlink(target, lockPath);
        break;
    case Squatter::SymlinkToOurFile:
        WriteFile(target, "precious");
        fs::create_symlink(target, lockPath);
        break;
    case Squatter::Directory:
        fs::create_directory(lockPath);
        break;
    case Squatter::Fifo:
        // A plain blocking open of a FIFO with nobody at the other end would wait, so this case
        // also shows that the call returns.
        ASSERT_EQ(mkfifo(lockPath.c_str(), 0600), 0);
        break;
    case Squatter::OtherUsersFile:
        if (geteuid() != 0)
            GTEST_SKIP() << "needs root to give a file to another user";
        WriteFile(lockPath, "");
        ASSERT_EQ(chown(lockPath.c_str(), 65534, 65534), 0);
        // Mode 0666 lets everybody open the file, so the refusal has to come from its owner and
        // not from its permissions.
        ASSERT_EQ(chmod(lockPath.c_str(), 0666), 0);
        break;
    }

    std::string error;
    EXPECT_EQ(AcquireInstanceLock(name, &error), LockResult::Failed);
    EXPECT_NE(error.find(lockPath.string()), std::string::npos) << error;
    // Only the start is compared, because the probe adds the reason after the word.
    EXPECT_TRUE(ProbeResult(name).starts_with("Failed ")) << "a second process is refused too";

    if (GetParam().kind == Squatter::DanglingSymlink) {
        // Opening with O_CREAT through a dangling link would have created the target.
        EXPECT_FALSE(fs::exists(target)) << "the link was followed";
    }
    if (GetParam().kind == Squatter::SymlinkToOurFile) {
        EXPECT_EQ(ReadFile(target), "precious");
        const int fd = open(target.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        // This descriptor comes from an open of its own, so a lock left on the target would make
        // the non-blocking call fail, even if this very process held it.
        EXPECT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0) << "the link's target was locked";
        close(fd);
    }
    if (GetParam().kind == Squatter::DanglingSymlink || GetParam().kind == Squatter::SymlinkToOurFile) {
        EXPECT_TRUE(fs::is_symlink(lockPath)) << "the link was replaced";
    }
}

const SquatterCase kSquatters[] = {
    {"dangling_symlink", Squatter::DanglingSymlink},
    {"symlink_to_our_file", Squatter::SymlinkToOurFile},
    {"directory", Squatter::Directory},
    {"fifo", Squatter::Fifo},
    {"other_users_file", Squatter::OtherUsersFile},
};

INSTANTIATE_TEST_SUITE_P(Cases, LockPathTaken, testing::ValuesIn(kSquatters),
                         [](const testing::TestParamInfo<SquatterCase> &info) { return std::string(info.param.name); });

TEST(InstanceLock, FailsWithAReasonWhenTheFileCannotBeMade)
{
    TestUser user;
    // The folder is named by an absolute path, so the variable counts and there is no fallback to
    // /tmp.
    user.env().set("XDG_RUNTIME_DIR", (user.root() / "no such folder").string());
    const std::string name = UniqueName();
    std::string error;
    EXPECT_EQ(AcquireInstanceLock(name, &error), LockResult::Failed);
    EXPECT_NE(error.find("no such folder"), std::string::npos) << error;
    // A missing runtime folder is reported, not created.
    EXPECT_FALSE(fs::exists(user.root() / "no such folder"));
}

TEST(InstanceLock, NamesThatAreNoPlainFileNameFail)
{
    TestUser user;
    // "a/b" and "../escape" would lead out of the folder the lock belongs in; the empty name and
    // the dots are refused along with them.
    for (const std::string name : {"", "a/b", ".", "..", "../escape"}) {
        std::string error;
        EXPECT_EQ(AcquireInstanceLock(name, &error), LockResult::Failed) << name;
        EXPECT_FALSE(error.empty()) << name;
    }
    // The names are turned down before anything is created in the runtime folder.
    EXPECT_TRUE(fs::is_empty(user.runtimeDir()));
}

} // namespace
