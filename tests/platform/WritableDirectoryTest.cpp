// Whether a folder takes new files, asked as the user who runs the test and,
// when that is root, as an ordinary user too (root may write anywhere).
#include "platform/FileSystem.h"

#include "TestEnv.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ostream>

namespace fs = std::filesystem;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

// The answer of IsWritableDirectory in a child process that runs as uid/gid.
bool WritableAs(uid_t uid, gid_t gid, const fs::path &dir)
{
    const pid_t pid = fork();
    if (pid == 0) {
        if (setgroups(0, nullptr) != 0 || setresgid(gid, gid, gid) != 0 || setresuid(uid, uid, uid) != 0)
            _exit(2);
        _exit(platform::IsWritableDirectory(dir) ? 0 : 1);
    }
    int status = 0;
    EXPECT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) < 2) << "the child could not change its user";
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

struct FolderCase {
    const char *name;
    mode_t mode;  // the folder's permissions, owned by the test's user
    bool asOwner; // what the owner gets (root: always true)
    bool asOther; // what another, ordinary user gets
};

void PrintTo(const FolderCase &c, std::ostream *os)
{
    *os << c.name;
}

class WritableDirectoryTest : public testing::TestWithParam<FolderCase> {};

const FolderCase kFolders[] = {
    {"owner only", 0700, true, false},
    {"read and search for all (a system install directory)", 0755, true, false},
    {"read-only for all", 0555, false, false},
    {"writable by all", 0777, true, true},
    {"writable by all but not searchable", 0666, false, false},
    {"sticky and writable by all", 01777, true, true},
};

TEST_P(WritableDirectoryTest, FollowsThePermissionsOfTheUserAsking)
{
    const FolderCase &c = GetParam();
    TempDir temp;
    fs::permissions(temp.path(), fs::perms(0755)); // others may reach the folder below
    const fs::path dir = temp.path() / "install";
    fs::create_directory(dir);
    ASSERT_EQ(chmod(dir.c_str(), c.mode), 0);

    const bool root = geteuid() == 0;
    EXPECT_EQ(platform::IsWritableDirectory(dir), root || c.asOwner);
    if (root) {
        EXPECT_EQ(WritableAs(65534, 65534, dir), c.asOther) << "asked as an ordinary user";
    }
    chmod(dir.c_str(), 0700);
}

INSTANTIATE_TEST_SUITE_P(Folders, WritableDirectoryTest, testing::ValuesIn(kFolders));

TEST(WritableDirectory, WhatIsNoFolderIsNotWritable)
{
    TempDir temp;
    WriteFile(temp.path() / "file", "a file");
    fs::create_symlink(temp.path() / "file", temp.path() / "link-to-file");
    fs::create_directory(temp.path() / "folder");
    fs::create_directory_symlink(temp.path() / "folder", temp.path() / "link-to-folder");

    EXPECT_FALSE(platform::IsWritableDirectory(temp.path() / "missing"));
    EXPECT_FALSE(platform::IsWritableDirectory(temp.path() / "file"));
    EXPECT_FALSE(platform::IsWritableDirectory(temp.path() / "link-to-file"));
    EXPECT_FALSE(platform::IsWritableDirectory(""));
    EXPECT_TRUE(platform::IsWritableDirectory(temp.path() / "link-to-folder"));
    EXPECT_TRUE(platform::IsWritableDirectory(temp.path().string() + "/folder/"));
}

} // namespace
