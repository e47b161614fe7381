#include "launcher/ErrorBox.h"

#include <QApplication>
#include <QMessageBox>

#include <cstdlib>
#include <memory>

bool HasDisplay()
{
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char *value = std::getenv(name);
        if (value && *value)
            return true;
    }
    return false;
}

void ShowErrorBox(const std::string &text)
{
    if (!HasDisplay())
        return;
    std::unique_ptr<QApplication> ownApp;
    if (!QApplication::instance()) {
        // The launcher takes no arguments: Qt gets none to read either.
        static int argc = 1;
        static char name[] = "BvxLauncher";
        static char *argv[] = {name, nullptr};
        ownApp = std::make_unique<QApplication>(argc, argv);
    }
    QMessageBox::critical(nullptr, QStringLiteral("BvxLauncher"), QString::fromStdString(text));
}
