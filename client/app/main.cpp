// The Balvix program: the tray client that shows the subscriber's account card.
#include <QApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "bvx/Version.h"
#include "client/core/Auxiliary.h"
#include "client/app/BusWiring.h"
#include "client/ui/Main.h"
#include "client/ui/MessageBoxes.h"
#include "client/core/PasswordKey.h"
#include "client/core/Pondial.h"
#include "client/presentation/Presentation.h"
#include "platform/InfoOptions.h"
#include "platform/Secret.h"

namespace {

constexpr const char *kUsage = "Usage: Balvix [--help | --version]\n"
                               "\n"
                               "Balvix sits in the notification area and shows the subscriber's account card\n"
                               "(name, tariff, balance, days left, account number); it also brings up the\n"
                               "provider's PPPoE connection. Its settings are made in its settings dialog;\n"
                               "the provider's addresses are read from unchanged.ini beside the program.\n"
                               "\n"
                               "  -h, --help     show this help and exit\n"
                               "  --version      show the version and exit\n"
                               "\n"
                               "Qt's own options, such as -platform, are accepted as well.\n";

} // namespace

int main(int argc, char *argv[])
{
    // The password lives in this process: no core dump is to hold it, and no
    // other process of the user is to read it (ptrace, /proc/PID/mem).
    if (!platform::KeepMemoryPrivate())
        std::perror("Balvix: prctl(PR_SET_DUMPABLE)");
    // Answered before anything starts: no display, lock or settings are touched.
    if (platform::AnswerInfoOptions(argc, argv, "Balvix", kUsage))
        return 0;

    int status = 0;
    {
        // The desktop ties the windows to the installed menu entry by this
        // name (the Wayland app_id): the dock, the task bar and Alt+Tab then
        // show them with the product's icon and name.
        QGuiApplication::setDesktopFileName(QString::fromUtf8(bvx::kAppId.data(), qsizetype(bvx::kAppId.size())));
        QApplication app(argc, argv);
        QApplication::setApplicationName(QStringLiteral("Balvix"));
        // The program lives in the tray: closing a dialog while the main
        // window is hidden must not end it. Closing the main window does.
        QApplication::setQuitOnLastWindowClosed(false);
        SetApplicationTitle(kAppTitle);
        // The interface is Russian whatever the locale: so are Qt's own buttons.
        QTranslator qtTexts;
        if (qtTexts.load(QStringLiteral("qtbase_ru"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
            QApplication::installTranslator(&qtTexts);

        // The dial-up library is bound before anything else runs; without it
        // (or any of its operations) the program does not start.
        // Everything the program reads beside itself comes from its own folder.
        TFormMainParams params;
        params.InstallDir = ExeDir();
        // The password's key lives in the desktop's keyring when one answers.
        params.PasswordKey =
            std::make_shared<TPasswordKey>(platform::DefaultProtectionKeyPath(),
                                           [installDir = params.InstallDir](const std::filesystem::path &keyFile) {
                                               return DesktopKeyStoreOnBus(installDir, keyFile);
                                           });
        if (const std::string error = BindPondial(params.InstallDir); !error.empty()) {
            std::fprintf(stderr, "Balvix: %s\n", error.c_str());
            ShowMessageBox(QString::fromStdString(error), TMsgKind::Error, TMsgButtons::Ok);
            std::fflush(stderr);
            std::quick_exit(1);
        }

        auto window = std::make_unique<TFormMain>(params);
        if (window->StartupEnded()) {
            status = window->ExitCode();
        } else {
            QObject::connect(
                window.get(), &TFormMain::ProgramEnd, &app, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
            // On the desktop's buses when it has them; the program works the
            // same without. They come once the loop runs, after the tray
            // icon, which needs neither.
            std::unique_ptr<TBusWiring> desktopBus;
            QMetaObject::invokeMethod(
                window.get(),
                [&desktopBus, form = window.get()] {
                    desktopBus = std::make_unique<TBusWiring>(*form, DesktopSessionBus(), DesktopSystemBus());
                    if (!desktopBus->Service().Published() && desktopBus->Service().Error() != NoSessionBusText())
                        std::fprintf(stderr, "Balvix: %s\n", qPrintable(desktopBus->Service().Error()));
                },
                Qt::QueuedConnection);
            if (window->ShowWindowAtStart())
                window->show();
            status = app.exec();
            // The bus name goes first: nobody is to ask a closing program.
            desktopBus.reset();
        }
        window.reset();
    }
    // Detached workers (an account query, a dial) may still run: end
    // without running static destructors under them.
    std::fflush(stdout);
    std::fflush(stderr);
    std::quick_exit(status);
}
