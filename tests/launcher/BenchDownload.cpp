// Peak resident memory of a download: a 200 MB file and an endless one (which
// ends at the launcher's cap of 256 MiB) against a 2-byte one, each fetched by
// a process of its own from the fake repository, so that the numbers show
// whether memory stays flat whatever the size.
//   bvx_bench_download [size in MB, default 200]
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "Subprocess.h"
#include "TestEnv.h"
#include "launcher/UpdateClient.h"
#include "platform/Paths.h"
#include "tools/FakeRepository.h"
#include "tools/ScriptedReplies.h"

namespace fs = std::filesystem;

namespace {

// The child: one download with the launcher's own bounds, then its peak
// resident memory in KiB and whether the file was stored, on stdout.
int Fetch(const std::string &exeDir, const std::string &name)
{
    const bool stored = DownloadFile(name, {exeDir});
    std::printf("%ld %d\n", testsupport::PeakResidentKiB(), stored ? 1 : 0);
    return 0;
}

struct Measurement {
    long peakKiB = -1;
    bool stored = false;
    double seconds = 0;
};

Measurement MeasureInChild(const std::string &exeDir, const std::string &name)
{
    const auto start = std::chrono::steady_clock::now();
    const testsupport::RunResult run = testsupport::Run({platform::ExecutablePath().string(), "fetch", exeDir, name});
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
    if (argc == 4 && std::string(argv[1]) == "fetch")
        return Fetch(argv[2], argv[3]);
    const long megabytes = argc > 1 ? std::atol(argv[1]) : 200;

    char pattern[] = "/tmp/bvx-bench-XXXXXX";
    if (!mkdtemp(pattern))
        return 1;
    const fs::path root = pattern;
    const fs::path repoDir = root / "repo", installDir = root / "install";
    fs::create_directories(repoDir);
    fs::create_directories(installDir / "update");
    std::ofstream(repoDir / "small") << "ok";
    {
        std::ofstream big(repoDir / "big", std::ios::binary);
        const std::string block(1 << 20, 'b');
        for (long i = 0; i < megabytes; ++i)
            big << block;
    }

    int result = 0;
    {
        fake::FakeRepository repo(repoDir);
        repo.SetHostile("endless", fake::Hostile::Endless);
        std::ofstream(installDir / "unchanged.ini") << "[update]\nrepository=" << repo.BaseAddress() << "\n";
        const std::string exeDir = installDir.string() + "/";
        struct Row {
            std::string name, label;
            bool stored; // expected
        };
        const Row rows[] = {
            {"small", "2 bytes", true},
            {"big", std::to_string(megabytes) + " MB", true},
            {"endless", "endless (cap " + std::to_string(kDefaultMaxFileSize >> 20) + " MiB)", false},
        };
        std::printf("%-24s %14s %10s  %s\n", "download", "peak RSS", "time", "outcome");
        for (const auto &row : rows) {
            const Measurement m = MeasureInChild(exeDir, row.name);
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
