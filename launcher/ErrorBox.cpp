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

enum class BoxKind { Error, Notice };

void ShowBox(BoxKind kind, const std::string &text)
{
    if (kind == BoxKind::Error)
        QMessageBox::critical(nullptr, QStringLiteral("BvxLauncher"), QString::fromStdString(text));
    else
        QMessageBox::warning(nullptr, QStringLiteral("Balvix - Внимание"), QString::fromStdString(text));
}

void ShowAnyBox(BoxKind kind, const std::string &text)
{
    if (!HasDisplay())
        return;
    if (QApplication::instance()) {
        ShowBox(kind, text);
        return;
    }
    // Qt ends the whole process when it cannot reach the display that
    // DISPLAY names. The box gets a process of its own, so the launcher
    // itself always ends normally; the text is on standard error already.
    platform::RunInChildProcess([&text, kind] {
        // The launcher takes no arguments: Qt gets none to read either.
        int argc = 1;
        char name[] = "BvxLauncher";
        char *argv[] = {name, nullptr};
        QApplication app(argc, argv);
        ShowBox(kind, text);
        return 0;
    });
}

} // namespace

void ShowErrorBox(const std::string &text)
{
    ShowAnyBox(BoxKind::Error, text);
}

void ShowNoticeBox(const std::string &text)
{
    ShowAnyBox(BoxKind::Notice, text);
}
