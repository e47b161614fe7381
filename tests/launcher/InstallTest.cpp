// Installation of a staged release: only a whole release under a list signed
// by a trusted key, every file signed for its own name and exactly the list's
// version, replaces anything, each file atomically; everything staged is gone
// afterwards.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "LauncherKit.h"
#include "TestEnv.h"
#include "launcher/LauncherValues.h"
#include "launcher/StagedFiles.h"
#include "platform/FileInstall.h"

namespace {

using namespace launchertest;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::UnorderedElementsAre;
using testsupport::ReadFile;
using testsupport::WriteFile;

// The common ground of these tests: version 1.0.2 is installed, an old client with mode 0755 is in
// place and only the key of maker is trusted. A test stages something, calls ApplyStagedFiles and
// looks at the folder, so a release has to be newer than 1.0.2 to be installed at all.
class InstallTest : public testing::Test {
protected:
    void SetUp() override
    {
        install.Trust(maker);
        WriteText("Version", "1.0.2");
        WriteFile(install.File("Balvix"), "old client");
        fs::permissions(install.File("Balvix"), fs::perms(0755));
    }

    // Declared first, as the folders of the other members lie under its root: it is constructed
    // before them and destroyed after them.
    testsupport::TestUser user;
    Installation install{user.root() / "install"};
    SigningKey maker{user.root() / "maker"};
    // A working key that is never put into update.pub, for signatures that are valid but not
    // trusted.
    SigningKey stranger{user.root() / "stranger"};
};

TEST_F(InstallTest, SignedNewerFileReplacesItsTargetAndThePairIsRemoved)
{
    install.StageRelease("1.0.3", {{"Balvix", "new client"}}, maker);
    ApplyStagedFiles(install.ExeDir());
    EXPECT_EQ(ReadFile(install.File("Balvix")), "new client");
    EXPECT_EQ(PermissionsOf(install.File("Balvix")), fs::perms(0755)) << "the replaced file's permissions are kept";
    EXPECT_EQ(ReadListRecord().Installed, "1.0.3");
    EXPECT_THAT(install.StagedNames(), IsEmpty());
    EXPECT_FALSE(fs::exists(install.File("Balvix.minisig"))) << "signatures are never installed";
    // Comparing the whole folder, not just the client, would also reveal a temporary file or a
    // signature left behind.
    EXPECT_THAT(NamesIn(install.Dir()), UnorderedElementsAre("Balvix", "update", "update.pub"));
}

TEST_F(InstallTest, LegacySignatureInstallsToo)
{
    // StageRelease signs in the current format only, so the file and the list are staged one by
    // one. The list text is made from names alone, which is why the bytes can stay empty there.
    install.Stage("Balvix", "new client", maker, "1.0.3", /*legacy=*/true);
    install.StageList(ReleaseListText({{"Balvix", ""}}), maker, ListComment("1.0.3"));
    ApplyStagedFiles(install.ExeDir());
    EXPECT_EQ(ReadFile(install.File("Balvix")), "new client");
}

TEST_F(InstallTest, NewFileGets0644AndEveryStagedFileIsInstalled)
{
    // The empty help.html shows that a file of no bytes is a proper part of a release and is not
    // taken for a missing one.
    install.StageRelease("1.0.3", {{"Balvix", "new client"}, {"libpondial.so", "library"}, {"help.html", ""}}, maker);
    ApplyStagedFiles(install.ExeDir());
    EXPECT_EQ(ReadFile(install.File("Balvix")), "new client");
    EXPECT_EQ(ReadFile(install.File("libpondial.so")), "library");
    EXPECT_EQ(ReadFile(install.File("help.html")), "");
    EXPECT_EQ(PermissionsOf(install.File("libpondial.so")), fs::perms(0644));
    EXPECT_THAT(install.StagedNames(), IsEmpty());
}

TEST_F(InstallTest, RejectedFilesAreDeletedWithTheirSignatureAndInstallNothing)
{
    struct Case {
        std::string what;
        std::function<void()> stage;
    };
    const fs::path staged = install.Staging() / "Balvix.update";
    const fs::path signature = install.Staging() / "Balvix.minisig.update";
    // Returns a step that writes the file and signs it when the case runs, not when the table is
    // built. The comment is captured by copy because the parameter ends with this call; the keys
    // are members of the fixture and outlive the table.
    auto signedAs = [&](const SigningKey &key, const std::string &comment) {
        return [&, comment] {
            WriteFile(staged, "new client");
            key.Sign(staged, signature, comment);
        };
    };
    // The comment has to be exactly "file:Balvix version:1.0.3", optionally followed by one blank
    // and "mode:" with four octal digits. Both 1.0.2 and 1.0.4 fail, because the version must
    // equal the list's, not merely be new enough. A mode may carry neither setuid, setgid or
    // sticky bits nor write permission for group or others: 0775 and 0757 fail, while 0755 would
    // pass.
    const Case cases[] = {
        {"no signature", [&] { WriteFile(staged, "new client"); }},
        {"malformed signature", [&] { WriteFile(staged, "new client"), WriteFile(signature, "not a signature\n"); }},
        {"changed after signing",
         [&] {
             // The signature is made over the first bytes and stays as it is when the file is
             // overwritten, so only the content no longer matches.
             signedAs(maker, "file:Balvix version:1.0.3")();
             WriteFile(staged, "evil client");
         }},
        {"key not trusted", signedAs(stranger, "file:Balvix version:1.0.3")},
        {"signed for another file", signedAs(maker, "file:libpondial.so version:1.0.3")},
        {"name only a prefix", signedAs(maker, "file:Balvi version:1.0.3")},
        {"signed for an older release", signedAs(maker, "file:Balvix version:1.0.2")},
        {"signed for a newer release", signedAs(maker, "file:Balvix version:1.0.4")},
        {"version only a prefix", signedAs(maker, "file:Balvix version:1.0.")},
        {"no version", signedAs(maker, "file:Balvix")},
        {"empty version", signedAs(maker, "file:Balvix version:")},
        {"comment of another shape", signedAs(maker, "timestamp:1 file:Balvix version:1.0.3")},
        {"words after the version", signedAs(maker, "file:Balvix version:1.0.3 beta")},
        {"blank after the version", signedAs(maker, "file:Balvix version:1.0.3 ")},
        {"tab before the mode", signedAs(maker, "file:Balvix version:1.0.3\tmode:0755")},
        {"setuid mode", signedAs(maker, "file:Balvix version:1.0.3 mode:4755")},
        {"setgid mode", signedAs(maker, "file:Balvix version:1.0.3 mode:2755")},
        {"sticky mode", signedAs(maker, "file:Balvix version:1.0.3 mode:1755")},
        {"mode 0666: anyone may rewrite it", signedAs(maker, "file:Balvix version:1.0.3 mode:0666")},
        {"mode 0777", signedAs(maker, "file:Balvix version:1.0.3 mode:0777")},
        {"group may write", signedAs(maker, "file:Balvix version:1.0.3 mode:0775")},
        {"others may write", signedAs(maker, "file:Balvix version:1.0.3 mode:0757")},
        {"mode of three digits", signedAs(maker, "file:Balvix version:1.0.3 mode:755")},
        {"mode not octal", signedAs(maker, "file:Balvix version:1.0.3 mode:0785")},
        {"words after the mode", signedAs(maker, "file:Balvix version:1.0.3 mode:0755 x")},
        {"signature is a folder",
         [&] {
             // A folder can't be read as a signature, and the cleanup has to remove it just like a
             // file.
             WriteFile(staged, "new client");
             fs::create_directory(signature);
         }},
    };
    for (const auto &c : cases) {
        c.stage();
        // The list is valid in every case, so a refusal can only come from the file or its
        // signature.
        install.StageList(ReleaseListText({{"Balvix", ""}}), maker, ListComment("1.0.3"));
        ApplyStagedFiles(install.ExeDir());
        EXPECT_EQ(ReadFile(install.File("Balvix")), "old client") << c.what;
        EXPECT_THAT(install.StagedNames(), IsEmpty()) << c.what;
        // Drops the whole staging folder, so that a leftover of one case can't decide the outcome
        // of the next.
        fs::remove_all(install.Staging());
    }
}

// A release is installed whole or not at all: each case stages a release of
// two files in which something is wrong, and neither file is installed.
TEST_F(InstallTest, ReleaseThatIsNotWholeAndSignedInstallsNothing)
{
    // No case spoils Balvix itself. That the old client stays therefore shows that a fault in the
    // list, in the other file or in the recorded versions holds back the good file too.
    const ReleaseContent two = {{"Balvix", "new client"}, {"libpondial.so", "library"}};
    const std::string list = ReleaseListText(two);
    // Each step runs after a flawless release 1.0.3 has been staged and spoils one thing about it,
    // by removing, overwriting or signing anew, or by changing the versions on record. The case
    // with help.html adds a name to the list without the ".minisig" line that has to go with it.
    const std::pair<std::string, std::function<void()>> cases[] = {
        {"no list", [&] { fs::remove(install.Staging() / "dwn.list"); }},
        {"no list signature", [&] { fs::remove(install.Staging() / "dwn.list.minisig"); }},
        {"list signed by a foreign key", [&] { install.StageList(list, stranger, ListComment("1.0.3")); }},
        {"list changed after signing",
         [&] { WriteFile(install.Staging() / "dwn.list", "Balvix\r\nBalvix.minisig\r\n"); }},
        {"list signed for another version", [&] { install.StageList(list, maker, ListComment("1.0.4")); }},
        {"list comment without expiry", [&] { install.StageList(list, maker, "list version:1.0.3"); }},
        {"file comment instead of a list comment",
         [&] { install.StageList(list, maker, TrustedComment("dwn.list", "1.0.3")); }},
        {"genuine file of another release mixed in",
         [&] { install.Stage("libpondial.so", "library", maker, "1.0.2"); }},
        {"a listed file missing", [&] { fs::remove(install.Staging() / "libpondial.so.update"); }},
        {"a listed signature missing", [&] { fs::remove(install.Staging() / "libpondial.so.minisig.update"); }},
        {"a listed file changed after signing", [&] { WriteFile(install.Staging() / "libpondial.so.update", "evil"); }},
        {"a listed file without its signature listed",
         [&] { install.StageList(list + "help.html\r\n", maker, ListComment("1.0.3")); }},
        {"a listed file beyond the size cap",
         [&] { install.Stage("libpondial.so", std::string(5000, 'x'), maker, "1.0.3"); }},
        {"release installed already", [] { WriteInstalledList("1.0.3"); }},
        {"older than the release installed", [] { WriteInstalledList("1.0.4"); }},
        {"older than a list seen", [] { WriteSeenList("1.0.4"); }},
        {"not newer than the client's Version", [] { WriteText("Version", "1.0.3"); }},
    };
    for (const auto &[what, spoil] : cases) {
        // The installed and seen versions written by some cases live in the hive. A user per case
        // keeps them from making every later release look old, but its hive starts without a
        // Version, which has to be written again.
        testsupport::TestUser caseUser; // a record of its own
        WriteText("Version", "1.0.2");
        install.StageRelease("1.0.3", two, maker);
        spoil();
        // The cap of 4096 bytes leaves room for the two regular files of 10 and 7 bytes, while the
        // 5000 bytes of the size case go over it.
        ApplyStagedFiles(install.ExeDir(), 4096);
        EXPECT_EQ(ReadFile(install.File("Balvix")), "old client") << what;
        EXPECT_FALSE(fs::exists(install.File("libpondial.so"))) << what;
        EXPECT_THAT(install.StagedNames(), IsEmpty()) << what;
    }
}

TEST_F(InstallTest, NothingIsTrustedWithoutAKnownInstalledVersionOrKeyFile)
{
    // Without an installed version there is nothing to compare a release with, and without a key
    // nothing to check it against. Both count as a refusal, not as a first installation that may
    // take anything.
    const std::pair<std::string, std::function<void()>> cases[] = {
        {"no Version", [] { DeleteAppValue("Version"); }},
        {"empty Version", [] { WriteText("Version", ""); }},
        {"no update.pub", [&] { fs::remove(install.File("update.pub")); }},
        {"update.pub without keys", [&] { WriteFile(install.File("update.pub"), "untrusted comment: none\n"); }},
    };
    for (const auto &[what, prepare] : cases) {
        // A version far above 1.0.2 rules out that the release is refused for its age.
        install.StageRelease("9.9.9", {{"Balvix", "new client"}}, maker);
        prepare();
        ApplyStagedFiles(install.ExeDir());
        EXPECT_EQ(ReadFile(install.File("Balvix")), "old client") << what;
        EXPECT_THAT(install.StagedNames(), IsEmpty()) << what;
        // Puts back the version and the key that a case may have removed, since all cases share
        // one user and one folder.
        WriteText("Version", "1.0.2");
        install.Trust(maker);
    }
}

TEST_F(InstallTest, FailingCopyStillDeletesTheStagedFileAndTheRestGoesOn)
{
    // A file can't be renamed over a folder, so installing "help" fails although its signature is
    // good. It is listed first, so the client coming after it shows that the loop goes on. Whole
    // or nothing holds for the checks before the installation, not for a file that fails to be
    // written during it.
    fs::create_directories(install.File("help"));
    install.StageRelease("1.0.3", {{"help", "a file where a folder is"}, {"Balvix", "new client"}}, maker);
    ApplyStagedFiles(install.ExeDir());
    EXPECT_TRUE(fs::is_directory(install.File("help")));
    EXPECT_EQ(ReadFile(install.File("Balvix")), "new client");
    EXPECT_THAT(install.StagedNames(), IsEmpty());
    EXPECT_THAT(NamesIn(install.Dir()), UnorderedElementsAre("Balvix", "help", "update", "update.pub"))
        << "no temporary file is left";
}

TEST_F(InstallTest, StrayEntriesOfTheStagingDirectoryAreConsumed)
{
    // The strays lie beside a good release and must neither stop it nor reach the install folder.
    install.StageRelease("1.0.3", {{"Balvix", "new client"}}, maker);
    WriteFile(install.Staging() / "orphan.minisig.update", "a signature without its file");
    // Without its ".update" suffix this name is empty, and that of "..update" is ".", so as
    // targets both would mean the install folder itself.
    WriteFile(install.Staging() / ".update", "no name");
    WriteFile(install.Staging() / "..update", "a dot");
    fs::create_directory(install.Staging() / "folder.update");
    // A name without the suffix isn't a staged file, so it is the one entry that has to survive.
    WriteFile(install.Staging() / "notes.txt", "not staged");
    ApplyStagedFiles(install.ExeDir());
    EXPECT_EQ(ReadFile(install.File("Balvix")), "new client");
    EXPECT_THAT(install.StagedNames(), ElementsAre("notes.txt"));
    EXPECT_THAT(NamesIn(install.Dir()), UnorderedElementsAre("Balvix", "update", "update.pub"));
}

TEST_F(InstallTest, SignedFileNamedLikeASignatureIsAFileOfItsOwn)
{
    // "Balvix.minisig" released as a file: its own signature is Balvix.minisig.minisig.
    install.StageRelease("1.0.3", {{"Balvix.minisig", "a released file"}}, maker);
    // The file is staged as "Balvix.minisig.update", the very name a signature of Balvix would
    // have, and its own signature as "Balvix.minisig.minisig.update". A cleanup or lookup that
    // went by the ending alone would take the file for a signature.
    ApplyStagedFiles(install.ExeDir());
    EXPECT_EQ(ReadFile(install.File("Balvix.minisig")), "a released file");
    EXPECT_THAT(install.StagedNames(), IsEmpty());
}

TEST_F(InstallTest, InstallingOverASymbolicLinkReplacesTheLink)
{
    // The link leads out of the install folder. A rename replaces the link itself, whereas opening
    // the target for writing would follow it and overwrite the file outside.
    const fs::path outside = user.root() / "outside";
    WriteFile(outside, "precious");
    fs::remove(install.File("Balvix"));
    fs::create_symlink(outside, install.File("Balvix"));
    install.StageRelease("1.0.3", {{"Balvix", "new client"}}, maker);
    ApplyStagedFiles(install.ExeDir());
    EXPECT_FALSE(fs::is_symlink(install.File("Balvix")));
    EXPECT_EQ(ReadFile(install.File("Balvix")), "new client");
    EXPECT_EQ(ReadFile(outside), "precious");
}

TEST_F(InstallTest, LeftoverTemporariesOfAnInterruptedInstallationAreRemoved)
{
    // A run that ends between writing a temporary file and renaming it leaves such a name behind.
    // The next installation has to clear it away, or half-written files would pile up.
    WriteFile(install.File(".bvx-tmp-Xy12Zq"), "half a client");
    install.StageRelease("1.0.3", {{"Balvix", "new client"}}, maker);
    ApplyStagedFiles(install.ExeDir());
    EXPECT_THAT(NamesIn(install.Dir()), UnorderedElementsAre("Balvix", "update", "update.pub"));
}

TEST_F(InstallTest, EmptyOrMissingStagingDirectoryInstallsNothing)
{
    // The first call finds no staging folder at all, the second an empty one; neither may throw or
    // touch the client.
    ApplyStagedFiles(install.ExeDir());
    fs::create_directories(install.Staging());
    ApplyStagedFiles(install.ExeDir());
    EXPECT_EQ(ReadFile(install.File("Balvix")), "old client");
}

TEST(InstallFile, ReplacesAtomicallyAndKeepsPermissions)
{
    testsupport::TempDir dir;
    const fs::path target = dir.path() / "tool";
    WriteFile(target, "old");
    // 0700 differs from the 0644 that a new file gets, so the check below can tell kept
    // permissions from default ones.
    fs::permissions(target, fs::perms(0700));
    platform::InstallFile("new", target);
    EXPECT_EQ(ReadFile(target), "new");
    EXPECT_EQ(PermissionsOf(target), fs::perms(0700));
    EXPECT_THAT(NamesIn(dir.path()), ElementsAre("tool"));

    // The temporary file can't be created in a folder that doesn't exist. The failure comes out as
    // an exception, and the target installed before stays as it was.
    EXPECT_THROW(platform::InstallFile("x", dir.path() / "missing" / "tool"), std::system_error);
    EXPECT_EQ(ReadFile(target), "new");
}

TEST_F(InstallTest, ModeNamedByTheSignatureIsGivenToNewAndExistingFiles)
{
    struct Case {
        std::string name;
        std::optional<fs::perms> before; // nullopt: no such file yet
        std::string mode;                // appended to the trusted comment
        fs::perms after;
    };
    // A mode in the signature wins over the bits on disk, whether it narrows them (0755 to 0700)
    // or widens them (0600 to 0644). Without one, an existing file keeps its bits and a new one
    // gets 0644.
    const Case cases[] = {
        {"newtool", std::nullopt, " mode:0755", fs::perms(0755)},
        {"newlib", std::nullopt, "", fs::perms(0644)},
        {"Balvix", fs::perms(0755), " mode:0700", fs::perms(0700)},
        {"notes", fs::perms(0600), " mode:0644", fs::perms(0644)},
        {"secret", fs::perms(0600), "", fs::perms(0600)}, // no mode: the file keeps its bits
    };
    ReleaseContent files;
    for (const auto &c : cases) {
        // Cases without earlier permissions leave the target absent, so that the path for new
        // files is taken.
        if (c.before) {
            WriteFile(install.File(c.name), "old");
            fs::permissions(install.File(c.name), *c.before);
        }
        const fs::path staged = install.Staging() / (c.name + ".update");
        WriteFile(staged, "new " + c.name);
        // Signed by hand because Stage() has no way to add a mode to the comment. The mode is part
        // of the signed text, so it can't be changed without breaking the signature.
        maker.Sign(staged, install.Staging() / (c.name + ".minisig.update"), TrustedComment(c.name, "1.0.3") + c.mode);
        files.emplace_back(c.name, "");
    }
    install.StageList(ReleaseListText(files), maker, ListComment("1.0.3"));
    ApplyStagedFiles(install.ExeDir());
    for (const auto &c : cases) {
        EXPECT_EQ(ReadFile(install.File(c.name)), "new " + c.name) << c.name;
        EXPECT_EQ(PermissionsOf(install.File(c.name)), c.after) << c.name;
    }
    EXPECT_THAT(install.StagedNames(), IsEmpty());
}

TEST(InstallFile, NamedModeGivesPermissionBitsAlone)
{
    testsupport::TempDir dir;
    const fs::path target = dir.path() / "tool";
    platform::InstallFile("new", target, 0750);
    EXPECT_EQ(PermissionsOf(target), fs::perms(0750));
    // Only the nine permission bits get through: 04755 & 0777 is 0755. This holds for direct
    // callers too, whereas a signature that names such a mode is refused before anything is
    // installed.
    platform::InstallFile("newer", target, 04755);
    EXPECT_EQ(PermissionsOf(target), fs::perms(0755)) << "setuid never passes";
    EXPECT_EQ(ReadFile(target), "newer");
}

} // namespace
