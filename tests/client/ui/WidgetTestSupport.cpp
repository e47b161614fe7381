/*
 * Shared groundwork for tests that drive the real main window and settings dialog. A test prepares
 * the install folder and stored user, builds the form from WindowParams, and then reaches its
 * widgets through the control structs, which look them up by object name. Message boxes are
 * answered by BoxRecorder, and modal windows by WhenModal, which must be armed before the window
 * opens. The waiting helpers at the end deliver posted events and run until the form is ready for
 * its next refresh.
 */
#include "WidgetTestSupport.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QTimer>

#include <filesystem>

#include "TestEnv.h"
#include "UnchangedIni.h"
#include "WaitHandlingEvents.h"

namespace fs = std::filesystem;

namespace widgettest {

// The folder is made on the first call and shared by the whole process, so files written by one
// test stay for the next. The trailing slash lets callers append a file name directly.
const std::string &InstallDir()
{
    static testsupport::TempDir folder;
    static const std::string dir = folder.path().string() + "/";
    return dir;
}

TFormMainParams WindowParams()
{
    TFormMainParams params;
    params.InstallDir = InstallDir();
    // A dial at start fails at once without a dial-up service: its pause
    // would only hold up the refresh that follows it.
    params.DialUp.DialErrorPause = std::chrono::milliseconds(20);
    return params;
}

void WriteUnchangedIni(const std::string &text)
{
    testsupport::WriteFile(fs::path(InstallDir()) / "unchanged.ini", text);
}

// The fixed sections follow the server text with no separator, so that text must end with its own
// line break or [iis] would not start a line.
std::string IniFor(const std::function<std::string(int n)> &server)
{
    return testsupport::ServersSection(server) +
           "[iis]\niisweb=http://www.provider.test/\nprivateweb=https://my.provider.test/cabinet\n"
           "phonesupport=+7 000 000-00-00\n[ras]\nentryname=Test Inet\n";
}

TSettings StoredUser(bool autodial, int32_t period)
{
    TSettings S;
    S.Login = "subscriber1";
    S.Password = "secret77";
    S.Autorun = false;
    S.HashPassword = true;
    S.AccountPeriodUpdate = period;
    S.Autodial = autodial;
    S.Autoupdate = false;
    return S;
}

void StoreUser(const TSettings &settings)
{
    SaveSettings(settings, platform::FileProtection());
}

// The handler captures this, so the destructor has to remove it before the recorder is gone.
BoxRecorder::BoxRecorder()
{
    SetMessageBoxHandler([this](const TMessageBoxRequest &request) {
        boxes_.push_back(request);
        // The hook runs before the answer queue is read, so it can queue the answer to this very
        // box. The request is already in boxes_ by then.
        if (onBox_)
            onBox_(request);
        if (!answers_.empty()) {
            const TMsgResult answer = answers_.front();
            answers_.pop_front();
            return answer;
        }
        // With no queued answer, a Yes/No box gets Yes and anything else gets Ok.
        return request.Buttons == TMsgButtons::YesNo ? TMsgResult::Yes : TMsgResult::Ok;
    });
}

BoxRecorder::~BoxRecorder()
{
    SetMessageBoxHandler({});
}

// A modal exec() blocks its caller, so act is run from a timer that the dialog's own event loop
// keeps firing. It polls every 10 ms and calls act at most once.
void WhenModal(const std::function<void(QWidget *)> &act)
{
    auto *timer = new QTimer(qApp);
    timer->setInterval(10);
    const QDeadlineTimer deadline(20000);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, act, deadline] {
        if (QWidget *modal = QApplication::activeModalWidget()) {
            // The timer is stopped before act, since act may run an event loop in which it would
            // fire again. It is not deleted outright because this lambda belongs to its connection
            // and is still running.
            timer->deleteLater();
            timer->stop();
            act(modal);
            // A failed check inside act must not leave the test waiting.
            if (modal->isVisible()) {
                if (auto *dialog = qobject_cast<QDialog *>(modal))
                    dialog->reject();
                else
                    modal->close();
            }
        } else if (deadline.hasExpired()) {
            // After 20 seconds without a modal window the timer gives up silently, so the test
            // must check for itself that act ran.
            timer->deleteLater();
            timer->stop();
        }
    });
    timer->start();
}

// The tray menu is a window of its own, held by the tray icon.
static QMenu *TrayMenu(const QObject &form, const char *name)
{
    const auto *main = qobject_cast<const TFormMain *>(&form);
    // A form of another class, a missing menu and a wrong name all end in the same exception.
    QMenu *menu = main ? main->CoolTrayIcon1->PopupMenu() : nullptr;
    if (!menu || menu->objectName() != QLatin1String(name))
        throw std::runtime_error(std::string("the form has no tray menu ") + name);
    return menu;
}

// The lookups happen once, at construction, so the form must already have all its controls.
// PopupMenu1 goes through TrayMenu because it is held by the tray icon.
MainWindowControls::MainWindowControls(const QObject &form)
    : GroupBox1(Find<QGroupBox>(form, "GroupBox1")), Label1(Find<QLabel>(form, "Label1")),
      LabelFIO(Find<QLabel>(form, "LabelFIO")), LabelRate(Find<QLabel>(form, "LabelRate")),
      LabelDeposit(Find<QLabel>(form, "LabelDeposit")), LabelDays(Find<QLabel>(form, "LabelDays")),
      LabelUID(Find<QLabel>(form, "LabelUID")), BtnUpdateAccount(Find<QPushButton>(form, "BtnUpdateAccount")),
      BtnDialUp(Find<QPushButton>(form, "BtnDialUp")), MainMenu1(Find<QMenuBar>(form, "MainMenu1")),
      N1(Find<QMenu>(form, "N1")), PopupMenu1(TrayMenu(form, "PopupMenu1")),
      NCreateEntry(Find<QAction>(form, "NCreateEntry")), NMMenuAccount(Find<QAction>(form, "NMMenuAccount")),
      NSettings(Find<QAction>(form, "NSettings")), NHelp(Find<QAction>(form, "NHelp")),
      NGoToWeb(Find<QAction>(form, "NGoToWeb")), NGoToPrivate(Find<QAction>(form, "NGoToPrivate")),
      NShowWindow(Find<QAction>(form, "NShowWindow")), NAccountUpdate(Find<QAction>(form, "NAccountUpdate")),
      NExit(Find<QAction>(form, "NExit"))
{
}

SettingsDialogControls::SettingsDialogControls(const QObject &dialog)
    : PageControl1(Find<QTabWidget>(dialog, "PageControl1")), TabSheet1(Find<QWidget>(dialog, "TabSheet1")),
      TabSheet2(Find<QWidget>(dialog, "TabSheet2")), EditLogin(Find<QLineEdit>(dialog, "EditLogin")),
      EditPassword(Find<QLineEdit>(dialog, "EditPassword")),
      EditAccountHour(Find<QLineEdit>(dialog, "EditAccountHour")),
      cbHidePassword(Find<QCheckBox>(dialog, "cbHidePassword")), cbAutorun(Find<QCheckBox>(dialog, "cbAutorun")),
      cbAutoDialUp(Find<QCheckBox>(dialog, "cbAutoDialUp")), cbHashPassword(Find<QCheckBox>(dialog, "cbHashPassword")),
      cbAllowUpdate(Find<QCheckBox>(dialog, "cbAllowUpdate")), BtnApply(Find<QPushButton>(dialog, "BtnApply")),
      BtnCancel(Find<QPushButton>(dialog, "BtnCancel"))
{
}

QPalette DarkPalette()
{
    QPalette dark;
    // Text at 0xee (238) stands on backgrounds of 0x35 (53) and 0x25 (37). Roles not set here keep
    // their QPalette defaults.
    dark.setColor(QPalette::Window, QColor(0x35, 0x35, 0x35));
    dark.setColor(QPalette::WindowText, QColor(0xee, 0xee, 0xee));
    dark.setColor(QPalette::Base, QColor(0x25, 0x25, 0x25));
    dark.setColor(QPalette::AlternateBase, QColor(0x35, 0x35, 0x35));
    dark.setColor(QPalette::Text, QColor(0xee, 0xee, 0xee));
    dark.setColor(QPalette::Button, QColor(0x35, 0x35, 0x35));
    dark.setColor(QPalette::ButtonText, QColor(0xee, 0xee, 0xee));
    return dark;
}

bool WaitFor(const std::function<bool()> &condition, int timeoutMs)
{
    return testsupport::WaitHandlingEvents(condition, std::chrono::milliseconds(timeoutMs));
}

void DeliverPosted(TFormMain &form)
{
    // The controller goes first, so that anything it posts to the form while handling its events
    // is delivered by the second call. Each call serves that one receiver, not its children.
    QCoreApplication::sendPostedEvents(&form.Controller());
    QCoreApplication::sendPostedEvents(&form);
}

bool SettleStart(TFormMain &form)
{
    // Dialling has to finish first, as the refresh follows it. A timeout in either wait returns
    // false.
    if (!WaitFor([&] { return !form.Controller().DialUpBusy(); }))
        return false;
    widgettest::DeliverPosted(form);
    return WaitFor([&] { return Controls(form).NAccountUpdate->isEnabled(); });
}

bool RefreshAndWait(TFormMain &form)
{
    form.Controller().Refresh();
    // Without this delivery the wait could find the menu item still enabled from before the
    // refresh and return too early.
    widgettest::DeliverPosted(form);
    return WaitFor([&] { return Controls(form).NAccountUpdate->isEnabled(); });
}

} // namespace widgettest
