// Peak resident memory of a download: a 200 MB file against a 2-byte one,
// each fetched by a process of its own from the fake repository, so that the
// numbers show whether memory stays flat whatever the size.
//   bvx_bench_download [size in MB, default 200]
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "Subprocess.h"
#include "launcher/UpdateClient.h"
#include "platform/Paths.h"
#include "tools/FakeRepository.h"

namespace fs = std::filesystem;

namespace {

// The child: one download, then its peak resident memory in KiB on stdout.
int Fetch(const std::string &exeDir, const std::string &name)
{
    if (!DownloadFile(name, {exeDir, std::chrono::seconds(90)})) {
        std::fprintf(stderr, "download of %s failed\n", name.c_str());
        return 1;
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("%ld\n", usage.ru_maxrss);
    return 0;
}

struct Measurement {
    long peakKiB = -1;
    double seconds = 0;
};

Measurement MeasureInChild(const std::string &exeDir, const std::string &name)
{
    const auto start = std::chrono::steady_clock::now();
    const testsupport::RunResult run = testsupport::Run({platform::ExecutablePath().string(), "fetch", exeDir, name});
    Measurement m;
    if (run.status == 0)
        m.peakKiB = std::atol(run.output.c_str());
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
        std::ofstream(installDir / "unchanged.ini") << "[update]\nrepository=" << repo.BaseAddress() << "\n";
        const std::string exeDir = installDir.string() + "/";
        std::printf("%-22s %14s %10s\n", "download", "peak RSS", "time");
        for (const auto &[name, label] : {std::pair{"small", std::string("2 bytes")},
                                          std::pair{"big", std::to_string(megabytes) + " MB"}}) {
            const Measurement m = MeasureInChild(exeDir, name);
            if (m.peakKiB < 0) {
                std::printf("%-22s failed\n", label.c_str());
                result = 1;
                continue;
            }
            std::printf("%-22s %10.1f MiB %8.2f s\n", label.c_str(), m.peakKiB / 1024.0, m.seconds);
        }
    }
    fs::remove_all(root);
    return result;
}
