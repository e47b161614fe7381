// BvxLauncher: what the desktop's autostart entry runs at logon. Its whole
// run is RunLauncher; the only arguments it knows are --help and --version.
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "launcher/ErrorBox.h"
#include "launcher/LauncherStart.h"
#include "platform/InfoOptions.h"

namespace {

constexpr const char *kUsage = "Usage: BvxLauncher [--help | --version]\n"
                               "\n"
                               "BvxLauncher is what the desktop runs at logon when Balvix is set to start\n"
                               "with the system. It installs the signed update that its last run fetched,\n"
                               "starts Balvix from its own folder and, when updates are allowed, fetches\n"
                               "the next signed release from the provider's repository. In the system-wide\n"
                               "installation (/usr/lib/balvix, or a folder holding the package's marker\n"
                               "file installed-by-package) it installs and fetches nothing, whoever runs it:\n"
                               "updates come through the package manager there.\n"
                               "\n"
                               "  -h, --help     show this help and exit\n"
                               "  --version      show the version and exit\n";

} // namespace

int main(int argc, char *argv[])
{
    // Answered before anything starts: no lock, settings or client are touched.
    if (platform::AnswerInfoOptions(argc, argv, "BvxLauncher", kUsage))
        return 0;
    if (argc > 1) {
        std::fprintf(stderr, "BvxLauncher: unknown argument '%s' (see BvxLauncher --help)\n", argv[1]);
        return 2;
    }

    std::setlocale(LC_ALL, ""); // system error texts in the user's language
    try {
        TLauncherParams params;
        params.ShowError = ShowErrorBox;
        params.ShowNotice = ShowNoticeBox;
        const TLauncherEnd end = RunLauncher(params);
        return end == TLauncherEnd::Failed || end == TLauncherEnd::Unlocked ? EXIT_FAILURE : EXIT_SUCCESS;
    } catch (const std::exception &error) {
        std::fprintf(stderr, "BvxLauncher: %s\n", error.what());
        return EXIT_FAILURE;
    }
}
