#include "launcher/ErrorBox.h"

#include "platform/Spawn.h"

#include <QApplication>
#include <QMessageBox>

#include <cstdlib>

bool HasDisplay()
{
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char *value = std::getenv(name);
        if (value && *value)
            return true;
    }
    return false;
}

namespace {

void ShowBox(const std::string &text)
{
    QMessageBox::critical(nullptr, QStringLiteral("BvxLauncher"), QString::fromStdString(text));
}

} // namespace

void ShowErrorBox(const std::string &text)
{
    if (!HasDisplay())
        return;
    if (QApplication::instance()) {
        ShowBox(text);
        return;
    }
    // Qt ends the whole process when it cannot reach the display that
    // DISPLAY names. The box gets a process of its own, so the launcher
    // itself always ends normally; the text is on standard error already.
    platform::RunInChildProcess([&text] {
        // The launcher takes no arguments: Qt gets none to read either.
        int argc = 1;
        char name[] = "BvxLauncher";
        char *argv[] = {name, nullptr};
        QApplication app(argc, argv);
        ShowBox(text);
        return 0;
    });
}
