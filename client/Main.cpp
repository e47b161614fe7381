/*
 * Runs the main window with its tray icon and carries each refresh of the account card from
 * request to display. Menus, button, timer and start-up post WM_ACCOUNTUPDATE; event() passes it
 * to WMAccountUpdate, which starts the query, and the worker's closing message leads to
 * ShowAccountData or ShowAccountError. queryRunning_ spans the time between, so a second request
 * is dropped. The constructor runs start-up as its last step, once widgets, timer, tray icon and
 * connections exist.
 */
#include "client/Main.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QFontDatabase>
#include <QLocale>
#include <QMenu>
#include <QPalette>
#include <QScreen>
#include <QShowEvent>
#include <QStatusBar>
#include <QStyle>
#include <QUrl>

#include <cstdio>
#include <exception>

#include "client/About.h"
#include "client/AccountNumbers.h"
#include "client/Auxiliary.h"
#include "client/ClientParams.h"
#include "client/MessageBoxes.h"
#include "client/Settings.h"
#include "client/SettingsProc.h"
#include "client/ShowNews.h"
#include "platform/InstanceLock.h"

// Resources of a static library must be registered by name, outside any namespace.
static void InitClientResources() { Q_INIT_RESOURCE(balvix); }

TFormMain *FormMain = nullptr;

namespace {

const QString kAppTitle = QStringLiteral("Balvix - просмотр баланса");
const QString kBalancePanel = QStringLiteral("Сведения о балансе: ");
const QString kUnknown = QStringLiteral("неизвестно");

QString Text(const std::string &utf8) { return QString::fromStdString(utf8); }

// Gathers five sizes of one picture in a single icon, so the desktop can choose the nearest to
// what it needs; index 0 at size 16 reads ":/balvix/tray-0-16.png".
QIcon TrayImage(int index)
{
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64})
        icon.addFile(QStringLiteral(":/balvix/tray-%1-%2.png").arg(index).arg(size), QSize(size, size));
    return icon;
}

} // namespace

// ---- Texts and rules -------------------------------------------------------

QString ComposeTrayHint(const TToolTipMessage &hint)
{
    // Each part brings its own line break, so the title is followed by three lines; Deposit "25"
    // makes the second one "- на счету: 25". An empty field leaves its label with nothing after
    // it.
    return kAppTitle + QStringLiteral("\n\r- на счету: ") + hint.Deposit + QStringLiteral("\n\r")
         + QStringLiteral("- осталось дней: ") + hint.Days + QStringLiteral("\n\r")
         + QStringLiteral("- интернет: ") + hint.Internet;
}

bool DaysWarnLowBalance(const std::string &days)
{
    // Days comes from the decoder as a whole number, from 10^15 upward in
    // exponent form ("-1E15"): read it as a double so no size overflows.
    const std::optional<double> value = ReadDoubleNumber(days);
    // The limit itself warns: "1" and "-3" give true, "2" gives false.
    return value && *value <= 1;
}

TAccountErrorText AccountErrorText(int code)
{
    switch (code) {
    case ACC_BAD_FORMAT:
        return {QStringLiteral("Неверный формат полученных данных."),
                QStringLiteral("не верный формат полученных данных")};
    case ACC_BAD_LOGIN:
        return {QStringLiteral("Неверные имя пользователя и пароль. Измените свои учетные данные в настройках "
                               "программы и попытайтесь еще раз."),
                QStringLiteral("не верные имя пользователя и пароль")};
    case ACC_NO_SERVER:
        return {QStringLiteral("Не удалось получить данные о вашей учетной карточке, т.к. сервер не был найден. "
                               "Возможно сервер в данный момент не доступен."),
                QStringLiteral("не удалось связаться с сервером")};
    default:
        return {};
    }
}

QString LongTimeText(const QTime &time)
{
    // The locale's long format with its time-zone fields ('t') left out.
    const QString format = QLocale::system().timeFormat(QLocale::LongFormat);
    // Text between single quotes is literal in a Qt time format, so a 't' there is kept; each
    // quote flips the state, and a doubled quote leaves it as it was. "HH:mm:ss t" becomes
    // "HH:mm:ss ", and simplified() then drops the space at the end.
    QString kept;
    bool quoted = false;
    for (const QChar c : format) {
        if (c == u'\'')
            quoted = !quoted;
        if (quoted || c != u't')
            kept += c;
    }
    return QLocale::system().toString(time, kept.simplified());
}

QFont FormFont()
{
    QFont font(QStringLiteral("MS Sans Serif"), 8);
    if (QFontDatabase::hasFamily(QStringLiteral("MS Sans Serif")))
        return font;
    // The faces found on Linux desktops are wider than the classic one: a
    // narrow face half a point smaller takes the same room.
    font.setFamilies({QStringLiteral("DejaVu Sans Condensed"), QStringLiteral("Liberation Sans Narrow"),
                      QStringLiteral("Arial Narrow"), QStringLiteral("Sans Serif")});
    font.setPointSizeF(7.5);
    return font;
}

void SetTextColour(QWidget *widget, const QColor &colour)
{
    // Changes a copy of the widget's own palette, so its other colours stay as they are.
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    widget->setPalette(palette);
}

// ---- The window ------------------------------------------------------------

TFormMain::TFormMain(QWidget *parent) : QMainWindow(parent)
{
    // Must run before TrayImage reads its pictures, which are found only once the resources are
    // registered.
    InitClientResources();
    setupUi(this);
    setFont(FormFont());
    SetTextColour(GroupBox1, Qt::black);
    // A single fixed border with the system menu and the minimise box, no
    // maximise box; the client area under the menu is 489x211.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    StatusBar1->setFixedHeight(19);
    StatusPanel0 = new QLabel(QStringLiteral("Сведения о балансе:"), StatusBar1);
    StatusPanel0->setObjectName(QStringLiteral("StatusPanel0"));
    StatusPanel0->setFixedWidth(300);
    StatusPanel1 = new QLabel(QStringLiteral("Интернет:"), StatusBar1);
    StatusPanel1->setObjectName(QStringLiteral("StatusPanel1"));
    StatusBar1->addWidget(StatusPanel0);
    StatusBar1->addWidget(StatusPanel1, 1);
    // Adds the menu's actual height, so the area below it stays 211 high whatever font or style
    // the menu gets.
    setFixedSize(489, MainMenu1->sizeHint().height() + 211);
    // Needs the fixed size set above: rect().center() is half the window's size, and taking it
    // from the middle of the free screen area gives the top left corner. Without a screen the
    // position is left to the desktop.
    if (const QScreen *screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());

    const QIcon image0 = TrayImage(0);
    setWindowIcon(image0);
    QStyle *look = style();
    NCreateEntry->setIcon(look->standardIcon(QStyle::SP_DriveNetIcon));
    NMMenuAccount->setIcon(look->standardIcon(QStyle::SP_BrowserReload));
    NSettings->setIcon(look->standardIcon(QStyle::SP_FileDialogDetailedView));
    NHelp->setIcon(look->standardIcon(QStyle::SP_DialogHelpButton));
    NGoToWeb->setIcon(look->standardIcon(QStyle::SP_DirLinkIcon));
    NGoToPrivate->setIcon(look->standardIcon(QStyle::SP_DirHomeIcon));
    BtnUpdateAccount->setIcon(look->standardIcon(QStyle::SP_BrowserReload));
    BtnDialUp->setIcon(look->standardIcon(QStyle::SP_DriveNetIcon));

    // Timer1 comes disabled; start-up arms it when a period is set.
    Timer1 = new QTimer(this);
    // Start-up replaces this interval before it starts the timer.
    Timer1->setInterval(60000);

    CoolTrayIcon1 = new TrayIcon(this, this);
    // Picture 0 is the one at rest, set again after every finished refresh; the icon cycles while
    // a query runs.
    CoolTrayIcon1->SetImages({image0, TrayImage(1)});
    CoolTrayIcon1->SetIconIndex(0);
    CoolTrayIcon1->SetPopupMenu(PopupMenu1);
    CoolTrayIcon1->SetHint(kAppTitle);
    ConnectCommands();

    // Has to stay last: start-up may dial, start Timer1, post messages and show the tray icon, so
    // all of these must exist. The lambda passes the decision about showing the window back
    // through its reference argument.
    CoolTrayIcon1->RunStartup([this](bool &ShowMainForm) { CoolTrayIcon1Startup(ShowMainForm); });
}

TFormMain::~TFormMain() = default;

// Handlers wrapped in Guarded can throw, as NGoToWebClick does when LoadSettings fails, and an
// exception must not leave a Qt slot. The refresh commands only post a message and are connected
// directly.
void TFormMain::ConnectCommands()
{
    connect(NCreateEntry, &QAction::triggered, this, [this] { Guarded([this] { NCreateEntryClick(); }); });
    connect(NMMenuAccount, &QAction::triggered, this, &TFormMain::NMMenuAccountClick);
    connect(NSettings, &QAction::triggered, this, &TFormMain::NSettingsClick);
    connect(N3, &QAction::triggered, this, &TFormMain::NExitClick);
    connect(NHelp, &QAction::triggered, this, &TFormMain::NHelpClick);
    connect(N8, &QAction::triggered, this, &TFormMain::N8Click);
    connect(NGoToWeb, &QAction::triggered, this, [this] { Guarded([this] { NGoToWebClick(); }); });
    connect(NGoToPrivate, &QAction::triggered, this, [this] { Guarded([this] { NGoToPrivateClick(); }); });
    connect(NShowWindow, &QAction::triggered, this, &TFormMain::NShowWindowClick);
    connect(NAccountUpdate, &QAction::triggered, this, &TFormMain::NAccountUpdateClick);
    connect(NExit, &QAction::triggered, this, &TFormMain::NExitClick);
    connect(BtnUpdateAccount, &QPushButton::clicked, this, &TFormMain::BtnUpdateAccountClick);
    connect(BtnDialUp, &QPushButton::clicked, this, [this] { Guarded([this] { BtnDialUpClick(); }); });
    connect(CoolTrayIcon1, &TrayIcon::DblClick, this, &TFormMain::CoolTrayIcon1DblClick);
    connect(Timer1, &QTimer::timeout, this, &TFormMain::Timer1Timer);
}

void TFormMain::Guarded(const std::function<void()> &handler)
{
    try {
        handler();
    } catch (const std::exception &e) {
        // The window is the box's parent only while it is visible; from the tray the box stands
        // alone. Exceptions not derived from std::exception pass through.
        ShowMessageBox(QString::fromUtf8(e.what()), TMsgKind::Error, TMsgButtons::Ok, isVisible() ? this : nullptr);
    }
}

void TFormMain::PostMessage(unsigned message, intptr_t wParam, intptr_t lParam)
{
    // Qt takes ownership of the event and deletes it after delivery, so it must come from new and
    // must not be touched afterwards. Because it is queued, the handler never runs inside the
    // caller.
    QCoreApplication::postEvent(this, new TWindowMessageEvent(message, wParam, lParam));
}

bool TFormMain::event(QEvent *e)
{
    // The event type is the message number itself, as set by TWindowMessageEvent, so the WM_
    // numbers must not coincide with types Qt uses for its own events.
    switch (unsigned(e->type())) {
    case WM_ACCOUNTUPDATE:
        WMAccountUpdate();
        return true;
    case WM_ACCOUNTREADY:
        WMAccountReady();
        return true;
    case WM_ACCOUNTFAILED:
        WMAccountFailed();
        return true;
    case WM_DIALCONTROLS:
        // WParam exists only in our own event class, hence the cast; 0 disables the dial controls,
        // any other value enables them.
        if (const auto *message = dynamic_cast<TWindowMessageEvent *>(e))
            SetDialControlsEnabled(message->WParam != 0);
        return true;
    case WM_LINKUP:
        Guarded([this] { WMLinkUp(); });
        return true;
    case WM_LINKDOWN:
        Guarded([this] { WMLinkDown(); });
        return true;
    default:
        return QMainWindow::event(e);
    }
}

// ---- Start-up --------------------------------------------------------------

void TFormMain::CoolTrayIcon1Startup(bool &ShowMainForm)
{
    std::string lockError;
    switch (platform::AcquireInstanceLock("BalvixClient", &lockError)) {
    case platform::LockResult::AlreadyHeld:
        // Another instance runs: this one shows, posts and writes nothing.
        ShowMainForm = false;
        // The caller learns of this through StartupEnded() and ExitCode(): 0 here, as a second
        // start is no error, but 1 when the settings store fails.
        startupEnded_ = true;
        exitCode_ = 0;
        return;
    case platform::LockResult::Failed:
        // Without a lock file the program still works; a second instance
        // just cannot be told apart.
        std::fprintf(stderr, "Balvix: %s\n", lockError.c_str());
        break;
    case platform::LockResult::Acquired:
        break;
    }

    try {
        // Set before anything can show the window, because showEvent opens the settings dialog
        // whenever this is false. Only the branch without stored settings clears it again, after
        // its message box is closed.
        FirstRunDone = true;
        TSettings S;
        if (SettingsExist()) {
            LoadSettings(S);
            if (S.Autodial)
                ConnectInternet();
            else
                PostMessage(WM_DIALCONTROLS, 0);
            // Queued rather than called, so the timer below is set up before the refresh is
            // handled.
            PostMessage(WM_ACCOUNTUPDATE);
            ShowMainForm = false;
        } else {
            ResetSettings(S);
            ShowMessageBox(QStringLiteral("Уважаемый пользователь, перед работой с программой Balvix Вам "
                                          "необходимо сделать определенные настройки."),
                           TMsgKind::Information, TMsgButtons::Ok);
            FirstRunDone = false;
            ShowMainForm = true;
        }
        // Timer1 ticks hourly and the hours are counted, so every period up
        // to 2^31-1 hours works; 0 or less arms nothing.
        if (S.AccountPeriodUpdate > 0) {
            periodHours_ = S.AccountPeriodUpdate;
            hoursElapsed_ = 0;
            // setInterval takes an int of milliseconds, so the count is capped at 2147483647
            // instead of wrapping. One interval for the whole period would pass that limit from
            // 597 hours on (597 * 3600000), which is why hours are counted.
            Timer1->setInterval(int(std::min<int64_t>(ClientParams().RefreshHour.count(), INT32_MAX)));
            Timer1->start();
        }
        // Inside the try block, so an exception from here ends start-up just as one from
        // LoadSettings does.
        SaveVersion(kVersion);
    } catch (const std::exception &e) {
        // Without its settings store the program cannot work: say why and end.
        ShowMessageBox(QString::fromUtf8(e.what()), TMsgKind::Error, TMsgButtons::Ok);
        ShowMainForm = false;
        startupEnded_ = true;
        exitCode_ = 1;
        return;
    }
    // Reached only when start-up succeeded; an instance that ends at once never shows a tray icon.
    CoolTrayIcon1->SetIconVisible(true);
    CoolTrayIcon1->HideTaskbarIcon();
}

void TFormMain::showEvent(QShowEvent *e)
{
    QMainWindow::showEvent(e);
    if (FirstRunDone)
        return;
    // Set before the dialog is queued, so a later show event, such as a return from the tray, does
    // not open it again.
    FirstRunDone = true;
    // The dialog comes up over the window once the window is on the screen.
    QMetaObject::invokeMethod(this, [this] { ShowSettingsDialog(this); }, Qt::QueuedConnection);
}

// ---- The road of one refresh -----------------------------------------------

void TFormMain::SetRefreshControlsEnabled(bool enabled)
{
    // These three are the refresh commands the user can click. Timer1 and the desktop bus can
    // still post requests while they are disabled, and queryRunning_ drops those.
    NMMenuAccount->setEnabled(enabled);
    NAccountUpdate->setEnabled(enabled);
    BtnUpdateAccount->setEnabled(enabled);
}

void TFormMain::WMAccountUpdate()
{
    // One query at a time: a request while one runs is dropped, and the
    // running query brings the fresh card.
    if (queryRunning_)
        return;
    const QString statusBefore = StatusText(0);
    const QString hintBefore = CoolTrayIcon1->Hint();
    // Puts back what the lines below change, for the two ways out that start no query: settings
    // that cannot be read and a query that is refused. It captures by reference, so it is of use
    // only within this call.
    auto undo = [&] {
        CoolTrayIcon1->SetCycleIcons(false);
        CoolTrayIcon1->SetHint(hintBefore);
        SetStatusText(0, statusBefore);
        SetRefreshControlsEnabled(true);
    };

    CoolTrayIcon1->SetCycleInterval(700);
    CoolTrayIcon1->SetCycleIcons(true);
    CoolTrayIcon1->SetHint(QStringLiteral("идет получение данных..."));
    SetStatusText(0, kBalancePanel + QStringLiteral("идет обновление"));
    try {
        // Filled from the settings store at each request, so changed settings count from the next
        // refresh on without a restart.
        AccessParam.Window = this;
        AccessParam.Page = "stat.php";
        TSettings S;
        LoadSettings(S);
        AccessParam.Login = S.Login;
        AccessParam.Password = S.Password;
        // Both server lists count from 1, so the loop runs from 1 to 3.
        for (size_t i = 1; i <= 3; ++i)
            AccessParam.Servers[i] = S.Servers[i];
        AccessParam.HashPassword = S.HashPassword;
    } catch (const std::exception &e) {
        undo();
        ShowMessageBox(QString::fromUtf8(e.what()), TMsgKind::Error, TMsgButtons::Ok, isVisible() ? this : nullptr);
        return;
    }
    SetRefreshControlsEnabled(false);
    if (!StartAccountQuery(AccessParam)) {
        // A query of ours is still finishing: leave everything as it was.
        undo();
        return;
    }
    // Setting this after the start loses nothing: the closing message, even one posted at once
    // because no thread could be started, waits in the queue until this function has returned.
    queryRunning_ = true;
}

void TFormMain::WMAccountReady()
{
    queryRunning_ = false;
    TAccountData data;
    // Decoded into a local before any box is shown; nothing below reads AccountAnswer, which the
    // next query empties.
    const int code = DecodeAccountAnswer(AccountAnswer, data);
    SetRefreshControlsEnabled(true);
    if (code != ACC_OK) {
        ShowAccountError(code);
        return;
    }
    // A refused write of the number must not keep the card from being shown.
    QString storeError;
    try {
        SaveUID(data.UID);
    } catch (const std::exception &e) {
        storeError = QString::fromUtf8(e.what());
    }
    ShowAccountData(data);
    // Reported only after the card is displayed, so a box waiting for its button does not hold the
    // new figures back.
    if (!storeError.isEmpty())
        ShowMessageBox(storeError, TMsgKind::Error, TMsgButtons::Ok, isVisible() ? this : nullptr);
    if (!data.NewsHref.empty() && FormShowNews)
        FormShowNews->ShowNewsWindow(Text(data.NewsHref));
}

void TFormMain::WMAccountFailed()
{
    queryRunning_ = false;
    SetRefreshControlsEnabled(true);
    // No card arrived, so the number stored by an earlier good refresh is shown. Guarded keeps a
    // failing read from skipping ShowAccountError, which stops the icon's cycling.
    Guarded([this] { LabelUID->setText(Text(LoadUID())); });
    ShowAccountError(ACC_NO_SERVER);
}

void TFormMain::ShowAccountData(const TAccountData &data)
{
    LabelFIO->setText(Text(data.FIO));
    LabelRate->setText(Text(data.Rate));
    LabelDeposit->setText(Text(data.Deposit));
    LabelDays->setText(Text(data.Days));
    LabelUID->setText(Text(data.UID));
    CoolTrayIcon1->SetCycleIcons(false);
    // Set explicitly, so the resting picture returns whichever one the cycling had reached.
    CoolTrayIcon1->SetIconIndex(0);
    SetStatusText(0, kBalancePanel + QStringLiteral("обновлено в ") + LongTimeText(QTime::currentTime()));
    // Kept in the member because SetHintInternet composes the whole hint again when the connection
    // changes and needs the latest figures then.
    HintMessage.Deposit = Text(data.Deposit);
    HintMessage.Days = Text(data.Days);
    UpdateTrayHint();
    // Nothing remembers an earlier warning, so the balloon returns with every refresh while the
    // days stay at 1 or less.
    if (DaysWarnLowBalance(data.Days))
        ShowBalloon(QStringLiteral("Balvix - Внимание"),
                    QStringLiteral("Уважаемый пользователь, на вашем счету слишком мало средств!"),
                    TBalloonKind::Warning);
}

void TFormMain::ShowAccountError(int code)
{
    const TAccountErrorText text = AccountErrorText(code);
    ShowErrorIfVisible(text.Message);
    SetStatusText(0, kBalancePanel + text.Short);
    CoolTrayIcon1->SetCycleIcons(false);
    CoolTrayIcon1->SetIconIndex(0);
    // The balloon is requested whether or not the window is visible; with the window in the tray,
    // where ShowErrorIfVisible shows nothing, it carries the full message.
    ShowBalloon(QStringLiteral("Balvix - Ошибка"), text.Message, TBalloonKind::Error);
    // Old figures in the hint would pass for current ones, so both become "неизвестно". The card's
    // labels are not changed here.
    HintMessage.Deposit = kUnknown;
    HintMessage.Days = kUnknown;
    UpdateTrayHint();
}

// ---- Presentation ----------------------------------------------------------

void TFormMain::UpdateTrayHint() { CoolTrayIcon1->SetHint(ComposeTrayHint(HintMessage)); }

void TFormMain::SetHintInternet(const QString &text)
{
    HintMessage.Internet = text;
    UpdateTrayHint();
}

void TFormMain::ShowBalloon(const QString &title, const QString &text, TBalloonKind kind)
{
    CoolTrayIcon1->ShowBalloon(title, text, kind);
}

// Panel 0 holds the balance state and panel 1 the connection. Any other number is ignored here and
// gives an empty text in StatusText.
void TFormMain::SetStatusText(int panel, const QString &text)
{
    if (panel == 0)
        StatusPanel0->setText(text);
    else if (panel == 1)
        StatusPanel1->setText(text);
}

QString TFormMain::StatusText(int panel) const
{
    return panel == 0 ? StatusPanel0->text() : panel == 1 ? StatusPanel1->text() : QString();
}

void TFormMain::SetDialUpButtonEnabled(bool enabled) { BtnDialUp->setEnabled(enabled); }

void TFormMain::SetDialControlsEnabled(bool enabled)
{
    NCreateEntry->setEnabled(enabled);
    BtnDialUp->setEnabled(enabled);
}

void TFormMain::ShowErrorIfVisible(const QString &text)
{
    if (isVisible())
        ShowMessageBox(text, TMsgKind::Error, TMsgButtons::Ok, this);
}

// ---- Window commands -------------------------------------------------------

void TFormMain::changeEvent(QEvent *e)
{
    QMainWindow::changeEvent(e);
    if (e->type() != QEvent::WindowStateChange || !isMinimized())
        return;
    // Minimising sends the window to the tray instead of the taskbar.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Runs after the current state change has ended. The minimised flag is cleared before
            // hiding, so the window does not come back minimised; the state change this raises
            // returns early above, as isMinimized() is then false.
            setWindowState(windowState() & ~Qt::WindowMinimized);
            CoolTrayIcon1->HideMainForm();
        },
        Qt::QueuedConnection);
}

void TFormMain::closeEvent(QCloseEvent *e)
{
    // When NExitClick has set the flag, the && stops before the question is asked. Otherwise only
    // Cancel keeps the program running.
    if (!closeWithoutAsking_
        && ShowMessageBox(QStringLiteral("Вы действительно хотите выйти из Balvix?"), TMsgKind::Confirmation,
                          TMsgButtons::OkCancel, isVisible() ? this : nullptr)
               == TMsgResult::Cancel) {
        e->ignore();
        return;
    }
    // The flag covers a single close; a later one asks again.
    closeWithoutAsking_ = false;
    CoolTrayIcon1->HideBalloon();
    CoolTrayIcon1->SetIconVisible(false);
    e->accept();
    // Comes last because directly connected slots run inside the emit; by then the tray icon is
    // hidden and the close accepted.
    emit ProgramEnd();
}

// ---- Menu, tray and button commands ----------------------------------------

void TFormMain::OpenAddress(const std::string &address)
{
    // Failures of the desktop's opener (no address, no browser) are not reported.
    if (!address.empty())
        QDesktopServices::openUrl(QUrl::fromUserInput(Text(address)));
}

void TFormMain::NGoToWebClick()
{
    TSettings S;
    // Read at each click, so a changed address works at once; an exception goes up to the Guarded
    // call in ConnectCommands.
    LoadSettings(S);
    OpenAddress(S.IisWeb);
}

void TFormMain::NGoToPrivateClick()
{
    TSettings S;
    LoadSettings(S);
    OpenAddress(S.PrivateWeb);
}

void TFormMain::NHelpClick()
{
    // The parts are joined without a separator, so ExeDir() has to end in one.
    QDesktopServices::openUrl(QUrl::fromLocalFile(Text(ExeDir() + "help/help.html")));
}

void TFormMain::NShowWindowClick() { CoolTrayIcon1->ShowMainForm(); }

void TFormMain::CoolTrayIcon1DblClick() { CoolTrayIcon1->ShowMainForm(); }

void TFormMain::NMMenuAccountClick() { PostMessage(WM_ACCOUNTUPDATE); }

// Posting instead of calling WMAccountUpdate brings every request through event(), one after
// another. The desktop bus callbacks use this handler too.
void TFormMain::NAccountUpdateClick() { PostMessage(WM_ACCOUNTUPDATE); }

// Goes through the menu action, which ignores trigger() while it is disabled.
void TFormMain::BtnUpdateAccountClick() { NAccountUpdate->trigger(); }

void TFormMain::NSettingsClick() { ShowSettingsDialog(this); }

void TFormMain::N8Click()
{
    // The pointer may still be null, and the command then does nothing.
    if (AboutBox)
        AboutBox->exec();
}

void TFormMain::NExitClick()
{
    // Must precede close(), which delivers closeEvent before it returns.
    closeWithoutAsking_ = true;
    close();
}

void TFormMain::Timer1Timer()
{
    // Counts before comparing: with periodHours_ at 3, the first two ticks return and the third
    // resets the count and posts. A period of 1 posts on each tick. A refresh asked for by hand
    // does not restart the count.
    if (++hoursElapsed_ < periodHours_)
        return;
    hoursElapsed_ = 0;
    PostMessage(WM_ACCOUNTUPDATE);
}
