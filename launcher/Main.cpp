// BvxLauncher: what the desktop's autostart entry runs at logon. It takes no
// arguments; its whole run is RunLauncher.
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "launcher/ErrorBox.h"
#include "launcher/LauncherStart.h"

int main()
{
    std::setlocale(LC_ALL, ""); // system error texts in the user's language
    try {
        TLauncherParams params;
        params.ShowError = ShowErrorBox;
        return RunLauncher(params) == TLauncherEnd::Failed ? EXIT_FAILURE : EXIT_SUCCESS;
    } catch (const std::exception &error) {
        std::fprintf(stderr, "BvxLauncher: %s\n", error.what());
        return EXIT_FAILURE;
    }
}
