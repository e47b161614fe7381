// The real BvxLauncher killed (SIGKILL, as a power cut ends it) in the middle
// of installing a release of three files, right before each of its renames,
// then started again: the second run finishes the release before it starts
// the client, which finds all three files of one release.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>

#include "LauncherKit.h"
#include "Subprocess.h"
#include "TestEnv.h"
#include "WaitUntil.h"
#include "launcher/LauncherValues.h"

namespace {

using namespace launchertest;
using testing::ElementsAre;
using testing::IsEmpty;
using testsupport::ReadFile;
using testsupport::WriteFile;

// Each cut runs with a hive, an install folder and keys of its own, so that what one killed run
// leaves behind can't help or hinder the next.
TEST(CutTest, LauncherKilledBeforeEachRenameFinishesTheReleaseInItsNextRun)
{
    for (int cut : {1, 2, 3}) {
        SCOPED_TRACE("killed before rename " + std::to_string(cut));
        testsupport::TestUser user;
        // With neither display variable set the error box stays away, so no modal box can hold up
        // a launcher that runs unattended.
        user.env().unset("DISPLAY");
        user.env().unset("WAYLAND_DISPLAY");
        Installation install{user.root() / "install"};
        const SigningKey maker{user.root() / "maker"};
        const fs::path launcher = install.File("BvxLauncher");
        fs::copy_file(testsupport::BinDir() / "BvxLauncher", launcher);
        install.Trust(maker);
        install.PlaceClient("installed");
        WriteFile(install.File("libpondial.so"), "library 1.0.2");
        WriteFile(install.File("help.html"), "help 1.0.2");
        // The new client is a script that writes down what it reads in the two other files when it
        // starts, so its record shows whether it ran among files of one release or of two.
        const std::string newClient = install.ClientSeeing("1.0.3", {"libpondial.so", "help.html"});
        const ReleaseContent release = {
            {"Balvix", newClient}, {"libpondial.so", "library 1.0.3"}, {"help.html", "help 1.0.3"}};
        install.StageRelease("1.0.3", release, maker);
        WriteText("Version", "1.0.2");
        WriteDword("Autoupdate", 1);
        WriteDword("SuccesNewDownload", 1);

        testsupport::SubprocessOptions options;
        options.output = testsupport::Stream::File(user.root() / "launcher.log");
        options.errors = testsupport::Stream::Output();
        options.env = {"LD_PRELOAD=" + testsupport::PathFromEnv("BVX_CUT_LIBRARY").string(),
                       "BVX_CUT_AT_RENAME=" + std::to_string(cut)};
        // Wait() reports a death by signal as 128 plus its number, here 128 + 9 = 137, which tells
        // the intended kill from a launcher that ended by itself.
        EXPECT_EQ(testsupport::Subprocess({launcher.string()}, options).Wait(), 128 + SIGKILL)
            << ReadFile(user.root() / "launcher.log");
        EXPECT_THAT(install.ClientStarts(), IsEmpty()) << "the killed run started no client";
        // A kill before rename N leaves N - 1 files replaced: none for cut 1, two for cut 3. Any
        // other count would mean that the cut missed the installation.
        int renamed = 0;
        for (const auto &[name, bytes] : release)
            renamed += ReadFile(install.File(name)) == bytes;
        EXPECT_EQ(renamed, cut - 1) << "killed in the middle of the installation";

        // Without the preloaded library and its variable, the second run gets through all its
        // renames.
        options.env.clear();
        testsupport::Subprocess next({launcher.string()}, options);
        testsupport::WaitUntil([&] { return !install.ClientStarts().empty(); });
        next.Stop(); // it waits 20 s before its check
        // ElementsAre with one line also proves that the client was started just once.
        EXPECT_THAT(install.ClientStarts(),
                    ElementsAre("client=1.0.3 libpondial.so=library 1.0.3 help.html=help 1.0.3"))
            << ReadFile(user.root() / "launcher.log");
        for (const auto &[name, bytes] : release)
            EXPECT_EQ(ReadFile(install.File(name)), bytes) << name;
        EXPECT_THAT(install.StagedNames(), IsEmpty());
        EXPECT_EQ(ReadListRecord().Installed, "1.0.3");
    }
}

} // namespace
