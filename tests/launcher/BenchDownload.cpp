// Peak resident memory of the update check that stages a release of one
// file: a 200 MB file and an endless one (which ends at the launcher's cap of
// 256 MiB) against a 2-byte one, each checked by a process of its own against
// the fake repository, so that the numbers show whether memory stays flat
// whatever the size.
//   bvx_bench_download [size in MB, default 200]
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "LauncherKit.h"
#include "Subprocess.h"
#include "TestEnv.h"
#include "launcher/UpdateClient.h"
#include "platform/Paths.h"
#include "tools/FakeRepository.h"
#include "tools/ScriptedReplies.h"

namespace fs = std::filesystem;

namespace {

// The child: one check with the launcher's own bounds, then its peak
// resident memory in KiB and whether the release was staged, on stdout.
int Fetch(const std::string &exeDir)
{
    const bool stored = CheckAndStageRelease({exeDir}).Outcome == TCheckOutcome::Staged;
    std::printf("%ld %d\n", testsupport::PeakResidentKiB(), stored ? 1 : 0);
    return 0;
}

struct Measurement {
    long peakKiB = -1;
    bool stored = false;
    double seconds = 0;
};

// The release version of one file, already in the repository, signed and listed.
void PublishAlone(const launchertest::ReleaseFolder &folder, const std::string &version, const std::string &name)
{
    folder.SignPublished(name, launchertest::TrustedComment(name, version));
    folder.Publish("dwn.list", name + "\r\n" + name + ".minisig\r\n");
    folder.SignList(folder.Maker(), launchertest::ListComment(version));
    folder.Publish("bvx.vers", version + "\r\n");
}

Measurement MeasureInChild(const std::string &exeDir)
{
    const auto start = std::chrono::steady_clock::now();
    const testsupport::RunResult run = testsupport::Run({platform::ExecutablePath().string(), "fetch", exeDir});
    Measurement m;
    int stored = 0;
    if (run.status == 0 && std::sscanf(run.output.c_str(), "%ld %d", &m.peakKiB, &stored) == 2)
        m.stored = stored == 1;
    else
        m.peakKiB = -1;
    m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return m;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && std::string(argv[1]) == "fetch")
        return Fetch(argv[2]);
    const long megabytes = argc > 1 ? std::atol(argv[1]) : 200;

    char pattern[] = "/tmp/bvx-bench-XXXXXX";
    if (!mkdtemp(pattern))
        return 1;
    const fs::path root = pattern;
    const fs::path repoDir = root / "repo", installDir = root / "install";
    fs::create_directories(repoDir);
    fs::create_directories(installDir / "update");
    std::ofstream(repoDir / "small") << "ok";
    std::ofstream(repoDir / "endless") << "never served as it is";
    {
        std::ofstream big(repoDir / "big", std::ios::binary);
        const std::string block(1 << 20, 'b');
        for (long i = 0; i < megabytes; ++i)
            big << block;
    }

    int result = 0;
    {
        // A user of its own: the children read and write its hive.
        testsupport::TestUser user;
        launchertest::WriteText("Version", "1.0.0");
        const launchertest::SigningKey maker(root / "maker");
        const launchertest::ReleaseFolder folder(repoDir, maker);
        const launchertest::Installation install(installDir);
        install.Trust(maker);
        fake::FakeRepository repo(repoDir);
        repo.SetHostile("endless", fake::Hostile::Endless);
        install.SetRepository(repo.BaseAddress());
        const std::string exeDir = install.ExeDir();
        struct Row {
            std::string name, label;
            bool stored; // expected
        };
        const Row rows[] = {
            {"small", "2 bytes", true},
            {"big", std::to_string(megabytes) + " MB", true},
            {"endless", "endless (cap " + std::to_string(kDefaultMaxFileSize >> 20) + " MiB)", false},
        };
        std::printf("%-24s %14s %10s  %s\n", "release of", "peak RSS", "time", "outcome");
        int release = 0;
        for (const auto &row : rows) {
            PublishAlone(folder, "1.0." + std::to_string(++release), row.name);
            const Measurement m = MeasureInChild(exeDir);
            const bool partialLeft = !row.stored && fs::exists(installDir / "update" / (row.name + ".update"));
            if (m.peakKiB < 0 || m.stored != row.stored || partialLeft) {
                std::printf("%-24s unexpected: %s%s\n", row.label.c_str(), m.stored ? "stored" : "failed",
                            partialLeft ? ", partial file left" : "");
                result = 1;
                continue;
            }
            std::printf("%-24s %10.1f MiB %8.2f s  %s\n", row.label.c_str(), m.peakKiB / 1024.0, m.seconds,
                        m.stored ? "stored" : "failed at the cap, nothing left");
        }
    }
    fs::remove_all(root);
    return result;
}
