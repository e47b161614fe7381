// BvxLauncher: what the desktop's autostart entry runs at logon. It takes no
// arguments; its whole run is RunLauncher.
#include <QApplication>
#include <QMessageBox>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "launcher/LauncherStart.h"

namespace {

bool HasDisplay()
{
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char *value = std::getenv(name);
        if (value && *value)
            return true;
    }
    return false;
}

void ShowErrorBox(const char *program, const std::string &text)
{
    if (!HasDisplay())
        return;
    int argc = 1;
    char *argv[] = {const_cast<char *>(program), nullptr};
    QApplication app(argc, argv);
    QMessageBox::critical(nullptr, QStringLiteral("BvxLauncher"), QString::fromUtf8(text));
}

} // namespace

int main(int, char **argv)
{
    std::setlocale(LC_ALL, ""); // system error texts in the user's language
    TLauncherParams params;
    params.ShowError = [program = argv[0]](const std::string &text) { ShowErrorBox(program, text); };
    try {
        return RunLauncher(params) == TLauncherEnd::Failed ? EXIT_FAILURE : EXIT_SUCCESS;
    } catch (const std::exception &error) {
        std::fprintf(stderr, "BvxLauncher: %s\n", error.what());
        return EXIT_FAILURE;
    }
}
