#include "client/ui/Main.h"

#include <QCloseEvent>
#include <QDesktopServices>
#include <QImageReader>
#include <QLayout>
#include <QMenu>
#include <QScreen>
#include <QShowEvent>
#include <QStatusBar>
#include <QStyle>
#include <QUrl>

#include <cstdio>
#include <exception>
#include <utility>

#include "bvx/Version.h"
#include "client/ui/About.h"
#include "client/ui/Accessibility.h"
#include "client/core/Auxiliary.h"
#include "client/ui/FormStyle.h"
#include "client/ui/MessageBoxes.h"
#include "client/ui/Settings.h"
#include "client/core/SettingsProc.h"
#include "client/ui/NewsWindow.h"
#include "client/core/Startup.h"
#include "client/ui/WindowEvents.h"
#include "platform/Memory.h"
#include "ui_Main.h"

// Resources of a static library must be registered by name, outside any namespace.
static void InitClientResources()
{
    Q_INIT_RESOURCE(balvix);
}

namespace {

QString Text(const std::string &utf8)
{
    return QString::fromStdString(utf8);
}

QIcon TrayImage(int index)
{
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64}) {
        // Read as PNG outright: left to guess the format, the reader would
        // first load every image plugin to ask it, which costs the start more
        // than the images themselves.
        QImageReader reader(QStringLiteral(":/balvix/tray-%1-%2.png").arg(index).arg(size), "png");
        reader.setAutoDetectImageFormat(false);
        const QImage image = reader.read();
        if (!image.isNull())
            icon.addPixmap(QPixmap::fromImage(image));
    }
    return icon;
}

} // namespace

// ---- The window ------------------------------------------------------------

TFormMain::TFormMain(const TFormMainParams &params, QWidget *parent)
    : QMainWindow(parent), params_(params), ui_(std::make_unique<Ui::FormMain>())
{
    InitClientResources();
    // A single fixed border with the system menu and the minimise box, no
    // maximise box; the client area under the menu is 489x211.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    // The icon comes first: it needs the settings read and nothing of the
    // window, which is built once the icon is in the tray. A tray asks for
    // the icon's menu only when the loop runs, by which time it is there.
    const QIcon image0 = TrayImage(0);
    Timer1 = new QTimer(this);
    // Timer1 comes disabled; start-up arms it when a period is set.
    Timer1->setInterval(60000);
    CoolTrayIcon1 = new TTrayIcon(this, params_.Tray, this);
    // The second image only turns with a refresh: it is read after the icon.
    CoolTrayIcon1->SetImages({image0});
    CoolTrayIcon1->SetIconIndex(0);
    CoolTrayIcon1->SetHint(kAppTitle);
    CoolTrayIcon1->RunStartup([this](bool &ShowMainForm) { CoolTrayIcon1Startup(ShowMainForm); });

    ui_->setupUi(this);
    // The tray menu is a window of no parent, owned here: it stays usable
    // while this window takes no input (as while the news window is open).
    ui_->PopupMenu1->setParent(nullptr, ui_->PopupMenu1->windowFlags());
    // The status bar's panels hold their texts from the start; the bar itself
    // is made when the window is laid out (LayOut).
    StatusPanel0 = new QLabel(QStringLiteral("Сведения о балансе:"), this);
    StatusPanel0->setObjectName(QStringLiteral("StatusPanel0"));
    StatusPanel0->setFixedWidth(300);
    StatusPanel1 = new QLabel(QStringLiteral("Интернет:"), this);
    StatusPanel1->setObjectName(QStringLiteral("StatusPanel1"));
    setWindowIcon(image0);
    // The first look into the icon theme takes a noticeable part of a start:
    // the tray menu takes its icons when it is first about to show, the
    // window its own when it is laid out.
    connect(ui_->PopupMenu1, &QMenu::aboutToShow, this, [this] {
        if (!ui_->NGoToWeb->icon().isNull())
            return;
        ui_->NGoToWeb->setIcon(style()->standardIcon(QStyle::SP_DirLinkIcon));
        ui_->NGoToPrivate->setIcon(style()->standardIcon(QStyle::SP_DirHomeIcon));
    });
    CoolTrayIcon1->SetImages({image0, TrayImage(1)});
    CoolTrayIcon1->SetPopupMenu(ui_->PopupMenu1);
    ConnectCommands();

    TNewsWindowParams news = params_.News;
    if (news.Program.empty())
        news.Program = params_.InstallDir + kNewsProgramName;
    news_ = std::make_unique<TNewsWindow>(news);
    if (!startupEnded_)
        BeginWork();
}

TFormMain::~TFormMain()
{
    delete historyWindow_;
    delete ui_->PopupMenu1;
}

TNewsWindow &TFormMain::News()
{
    return *news_;
}

void TFormMain::setVisible(bool visible)
{
    if (visible && !laidOut_)
        LayOut();
    QMainWindow::setVisible(visible);
}

void TFormMain::LayOut()
{
    laidOut_ = true;
    QStyle *look = style();
    ui_->NCreateEntry->setIcon(look->standardIcon(QStyle::SP_DriveNetIcon));
    ui_->NMMenuAccount->setIcon(look->standardIcon(QStyle::SP_BrowserReload));
    ui_->NSettings->setIcon(look->standardIcon(QStyle::SP_FileDialogDetailedView));
    ui_->NHelp->setIcon(look->standardIcon(QStyle::SP_DialogHelpButton));
    ui_->BtnUpdateAccount->setIcon(look->standardIcon(QStyle::SP_BrowserReload));
    ui_->BtnDialUp->setIcon(look->standardIcon(QStyle::SP_DriveNetIcon));
    // A status bar measures its font as soon as it exists, a group box as
    // soon as it has a caption: both wait until now.
    ui_->GroupBox1->setTitle(QStringLiteral("Сведения о балансе"));
    auto *statusBar = new QStatusBar(this);
    statusBar->setObjectName(QStringLiteral("StatusBar1"));
    statusBar->setSizeGripEnabled(false);
    statusBar->setFixedHeight(19);
    setStatusBar(statusBar);
    setFont(FormFont());
    MakeAccessible();
    statusBar->addWidget(StatusPanel0);
    statusBar->addWidget(StatusPanel1, 1);
    setFixedSize(489, ui_->MainMenu1->sizeHint().height() + 211);
    // The last panel's room is what the bar leaves it: lay the bar out first.
    layout()->activate();
    // A hidden bar gets no resize event before it is shown: its own layout
    // is redone by hand.
    statusBar->layout()->invalidate();
    statusBar->layout()->activate();
    // The card may already be shown: its texts are data, not captions.
    FitTexts(this, {{StatusPanel0, BalancePanelTexts()},
                    {StatusPanel1, InternetPanelTexts()},
                    {ui_->LabelFIO, {}},
                    {ui_->LabelRate, {}},
                    {ui_->LabelDeposit, {}},
                    {ui_->LabelDays, {}},
                    {ui_->LabelUID, {}}});
    // The menu bar's height follows the font.
    setFixedSize(489, ui_->MainMenu1->sizeHint().height() + 211);
    if (const QScreen *screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());
}

void TFormMain::MakeAccessible()
{
    StatusPanel0->setAccessibleDescription(QStringLiteral("Состояние данных о балансе"));
    StatusPanel1->setAccessibleDescription(QStringLiteral("Состояние подключения к Интернету"));
    NameValuesAfterCaptions(ui_->GroupBox1);
    ReachMenuBarByKeyboard(ui_->MainMenu1);
}

void TFormMain::ConnectCommands()
{
    connect(ui_->NCreateEntry, &QAction::triggered, this, [this] { Guarded([this] { NCreateEntryClick(); }); });
    connect(ui_->NMMenuAccount, &QAction::triggered, this, &TFormMain::NMMenuAccountClick);
    connect(ui_->NHistory, &QAction::triggered, this, &TFormMain::NHistoryClick);
    connect(ui_->NSettings, &QAction::triggered, this, &TFormMain::NSettingsClick);
    connect(ui_->N3, &QAction::triggered, this, &TFormMain::NExitClick);
    connect(ui_->NHelp, &QAction::triggered, this, &TFormMain::NHelpClick);
    connect(ui_->N8, &QAction::triggered, this, &TFormMain::N8Click);
    connect(ui_->NGoToWeb, &QAction::triggered, this, [this] { Guarded([this] { NGoToWebClick(); }); });
    connect(ui_->NGoToPrivate, &QAction::triggered, this, [this] { Guarded([this] { NGoToPrivateClick(); }); });
    connect(ui_->NShowWindow, &QAction::triggered, this, &TFormMain::NShowWindowClick);
    connect(ui_->NAccountUpdate, &QAction::triggered, this, &TFormMain::NAccountUpdateClick);
    connect(ui_->NExit, &QAction::triggered, this, &TFormMain::NExitClick);
    connect(ui_->BtnUpdateAccount, &QPushButton::clicked, this, &TFormMain::BtnUpdateAccountClick);
    connect(ui_->BtnDialUp, &QPushButton::clicked, this, [this] { Guarded([this] { BtnDialUpClick(); }); });
    connect(CoolTrayIcon1, &TTrayIcon::DblClick, this, &TFormMain::CoolTrayIcon1DblClick);
    connect(Timer1, &QTimer::timeout, this, &TFormMain::Timer1Timer);
}

void TFormMain::Guarded(const std::function<void()> &handler)
{
    try {
        handler();
    } catch (const std::exception &e) {
        ShowErrorBox(TErrorBoxKind::Store, QString::fromUtf8(e.what()), BoxParent());
    }
}

QWidget *TFormMain::BoxParent()
{
    return isVisible() ? this : nullptr;
}

void TFormMain::PostMessage(unsigned message, intptr_t wParam, intptr_t lParam)
{
    PostWindowMessage(this, message, wParam, lParam);
}

bool TFormMain::event(QEvent *e)
{
    switch (unsigned(e->type())) {
    case WM_ACCOUNTUPDATE:
        WMAccountUpdate();
        return true;
    case WM_DIALCONTROLS:
        if (const auto *message = dynamic_cast<TWindowMessageEvent *>(e))
            SetDialControlsEnabled(message->WParam != 0);
        return true;
    default:
        return QMainWindow::event(e);
    }
}

// ---- Start-up --------------------------------------------------------------

void TFormMain::CoolTrayIcon1Startup(bool &ShowMainForm)
{
    try {
        const TStartup startup = BeginStartup(params_.InstallDir, params_.Protection);
        if (!startup.LockError.empty()) {
            // Without a lock file the program still works; a second instance
            // just cannot be told apart.
            std::fprintf(stderr, "Balvix: %s\n", startup.LockError.c_str());
        }
        if (startup.Path == TStartupPath::AnotherInstance) {
            // Another instance runs: this one shows, posts and writes nothing.
            ShowMainForm = false;
            startupEnded_ = true;
            exitCode_ = 0;
            return;
        }
        if (!startup.BrokenSettingsMovedTo.empty()) {
            const QString notice = BrokenSettingsNotice(QString::fromStdString(startup.BrokenSettingsMovedTo));
            std::fprintf(stderr, "Balvix: %s\n", qUtf8Printable(notice));
            ShowMessageBox(notice, TMsgKind::Warning, TMsgButtons::Ok);
        }
        const TSettings &S = startup.Settings;
        FirstRunDone = true;
        if (startup.Path == TStartupPath::Configured) {
            if (S.PasswordUnreadable) {
                // Everything but the password is as stored: say so once; the
                // settings dialog then asks for it over the window.
                const QString login = QString::fromStdString(S.Login);
                std::fprintf(stderr, "%s\n",
                             qUtf8Printable(
                                 UnreadablePasswordErrorLine(login, QString::fromStdString(startup.PasswordKeyPlace))));
                ShowMessageBox(UnreadablePasswordNotice(login), TMsgKind::Warning, TMsgButtons::Ok);
            }
            // Without the password nothing goes to the provider, and the
            // window comes up to ask for it.
            FirstRunDone = !S.PasswordUnreadable;
            settingsApplied_ = !S.PasswordUnreadable;
            ShowMainForm = S.PasswordUnreadable;
            startupWork_ = S.Autodial ? TStartupWork::Dial : TStartupWork::Refresh;
            startupPasswordUnreadable_ = S.PasswordUnreadable;
        } else {
            ShowMessageBox(FirstRunNotice(), TMsgKind::Information, TMsgButtons::Ok);
            FirstRunDone = false;
            ShowMainForm = true;
        }
        refresh_.Arm(S.AccountPeriodUpdate);
        if (refresh_.Armed())
            Timer1->setInterval(int(std::min<int64_t>(params_.RefreshHour.count(), INT32_MAX)));
    } catch (const std::exception &e) {
        // Without its settings store the program cannot work: say why and end.
        ShowMessageBox(QString::fromUtf8(e.what()), TMsgKind::Error, TMsgButtons::Ok);
        ShowMainForm = false;
        startupEnded_ = true;
        exitCode_ = 1;
        return;
    }
    CoolTrayIcon1->SetIconVisible(true);
    CoolTrayIcon1->HideTaskbarIcon();
}

void TFormMain::BeginWork()
{
    switch (startupWork_) {
    case TStartupWork::Dial: {
        // Dialled first, so that the refresh finds the link up; the icon and
        // the window do not wait for it, and its reports go to the hint and
        // the panel only.
        const bool passwordUnreadable = startupPasswordUnreadable_;
        dialUp_.ConnectInternet([this, passwordUnreadable](int) { AfterStartupDial(passwordUnreadable); }, true);
        break;
    }
    case TStartupWork::Refresh:
        PostMessage(WM_DIALCONTROLS, 0);
        AfterStartupDial(startupPasswordUnreadable_);
        break;
    case TStartupWork::None:
        break;
    }
    if (refresh_.Armed())
        Timer1->start();
    // The icon did not wait for the version's write: the store was read
    // just now, and a refused write is said like any other.
    QMetaObject::invokeMethod(
        this, [this] { Guarded([] { SaveVersion(std::string(bvx::kVersion)); }); }, Qt::QueuedConnection);
}

void TFormMain::AfterStartupDial(bool passwordUnreadable)
{
    if (!passwordUnreadable)
        PostMessage(WM_ACCOUNTUPDATE);
}

void TFormMain::showEvent(QShowEvent *e)
{
    QMainWindow::showEvent(e);
    if (FirstRunDone)
        return;
    FirstRunDone = true;
    // The dialog comes up over the window once the window is on the screen.
    QMetaObject::invokeMethod(
        this, [this] { NSettingsClick(); }, Qt::QueuedConnection);
}

// ---- The road of one refresh -----------------------------------------------

void TFormMain::SetRefreshControlsEnabled(bool enabled)
{
    ui_->NMMenuAccount->setEnabled(enabled);
    ui_->NAccountUpdate->setEnabled(enabled);
    ui_->BtnUpdateAccount->setEnabled(enabled);
}

void TFormMain::WMAccountUpdate()
{
    // One query at a time: a request while one runs is dropped, and the
    // running query brings the fresh card.
    if (refresh_.QueryRunning())
        return;
    const QString statusBefore = StatusText(0);
    const QString hintBefore = CoolTrayIcon1->Hint();
    auto undo = [&] {
        CoolTrayIcon1->SetCycleIcons(false);
        CoolTrayIcon1->SetHint(hintBefore);
        SetStatusText(0, statusBefore);
        SetRefreshControlsEnabled(true);
    };

    CoolTrayIcon1->SetCycleInterval(700);
    CoolTrayIcon1->SetCycleIcons(true);
    CoolTrayIcon1->SetHint(RefreshingHint());
    SetStatusText(0, RefreshingPanel());
    try {
        TSettings S;
        LoadSettings(S, params_.InstallDir, params_.Protection);
        if (S.PasswordUnreadable) {
            // The subscriber was told at start; no request goes out without
            // the password.
            undo();
            return;
        }
        // The worker may outlive this window (the program ends while a
        // server is silent): it answers through a queue that outlives it.
        accessParam_ = RefreshRequest(S, [queue = LastingQueue(this), this](TAccountResult result) {
            queue->Post([this, result = std::move(result)]() mutable { WMAccountDone(std::move(result)); });
        });
        accessParam_.Bounds = params_.AccountBounds;
    } catch (const std::exception &e) {
        undo();
        ShowErrorBox(TErrorBoxKind::Store, QString::fromUtf8(e.what()), BoxParent());
        return;
    }
    SetRefreshControlsEnabled(false);
    if (!StartAccountQuery(accessParam_, params_.AccountThreadStarter)) {
        // A query of ours is still finishing: leave everything as it was.
        undo();
        return;
    }
    refresh_.QueryStarted();
    StatusBoard.RefreshStarted();
}

void TFormMain::WMAccountDone(TAccountResult result)
{
    {
        // The answer goes before the memory it held is given back.
        const TAccountResult handled = std::move(result);
        if (handled.Ready)
            WMAccountReady(handled.Answer);
        else
            WMAccountFailed();
    }
    ReturnQueryMemory();
}

void TFormMain::WMAccountReady(const std::string &answer)
{
    refresh_.QueryEnded();
    TAccountData data;
    double dailyCharge = 0;
    const int code = DecodeAccountAnswer(answer, data, &dailyCharge);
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
    if (!history_)
        history_ = std::make_unique<THistoryRecorder>(Replies(), [this](const std::string &movedTo) {
            const QString notice = BrokenHistoryNotice(QString::fromStdString(movedTo));
            std::fprintf(stderr, "Balvix: %s\n", qUtf8Printable(notice));
            OpenMessageBox(notice, TMsgKind::Warning, TMsgButtons::Ok, BoxParent(), nullptr);
        });
    history_->Record(data, dailyCharge, QDateTime::currentSecsSinceEpoch());
    dailyCharge_ = dailyCharge;
    ShowAccountData(data);
    dailyCharge_.reset();
    if (!storeError.isEmpty())
        ShowErrorBox(TErrorBoxKind::Store, storeError, BoxParent());
    if (!data.NewsHref.empty())
        news_->ShowNewsWindow(Text(data.NewsHref));
}

void TFormMain::WMAccountFailed()
{
    refresh_.QueryEnded();
    SetRefreshControlsEnabled(true);
    Guarded([this] { ui_->LabelUID->setText(Text(LoadUID())); });
    NameValuesAfterCaptions(ui_->GroupBox1);
    StatusBoard.AccountNumberShown(ui_->LabelUID->text());
    ShowAccountError(ACC_NO_SERVER);
}

void TFormMain::ShowAccountData(const TAccountData &data)
{
    const QDateTime now = QDateTime::currentDateTime();
    const TAccountShown shown = AccountShown(data, now.time());
    ui_->LabelFIO->setText(shown.FIO);
    ui_->LabelRate->setText(shown.Rate);
    ui_->LabelDeposit->setText(shown.Deposit);
    ui_->LabelDays->setText(shown.Days);
    ui_->LabelUID->setText(shown.UID);
    NameValuesAfterCaptions(ui_->GroupBox1);
    CoolTrayIcon1->SetCycleIcons(false);
    CoolTrayIcon1->SetIconIndex(0);
    SetStatusText(0, shown.Panel);
    HintMessage.Deposit = shown.Deposit;
    HintMessage.Days = shown.Days;
    UpdateTrayHint();
    if (shown.Warning)
        ShowBalloon(shown.Warning->Title, shown.Warning->Text, shown.Warning->Kind);
    StatusBoard.CardShown(shown, RunsOutOn(data, dailyCharge_, now.date()), now);
}

void TFormMain::ShowAccountError(int code)
{
    const TAccountFailure failure = AccountFailure(code);
    StatusBoard.RefreshFailed(failure);
    // Nothing waits for the box: what follows is shown at once.
    ShowErrorIfVisible(failure.Message, TErrorBoxKind::Account);
    SetStatusText(0, failure.Panel);
    CoolTrayIcon1->SetCycleIcons(false);
    CoolTrayIcon1->SetIconIndex(0);
    ShowBalloon(failure.Balloon.Title, failure.Balloon.Text, failure.Balloon.Kind);
    HintMessage.Deposit = UnknownText();
    HintMessage.Days = UnknownText();
    UpdateTrayHint();
}

// ---- Presentation operations -----------------------------------------------

void TFormMain::UpdateTrayHint()
{
    CoolTrayIcon1->SetHint(ComposeTrayHint(HintMessage));
}

void TFormMain::SetHintInternet(const QString &text)
{
    HintMessage.Internet = text;
    UpdateTrayHint();
    StatusBoard.InternetShown(text);
}

void TFormMain::ShowBalloon(const QString &title, const QString &text, TBalloonKind kind)
{
    CoolTrayIcon1->ShowBalloon(title, text, kind);
}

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

void TFormMain::SetDialUpButtonEnabled(bool enabled)
{
    dialButtonOn_ = enabled;
    ApplyDialControls();
}

void TFormMain::SetDialControlsEnabled(bool enabled)
{
    dialItemOn_ = enabled;
    dialButtonOn_ = enabled;
    ApplyDialControls();
}

void TFormMain::ApplyDialControls()
{
    ui_->NCreateEntry->setEnabled(dialItemOn_ && !dialBusy_);
    ui_->BtnDialUp->setEnabled(dialButtonOn_ && !dialBusy_);
}

void TFormMain::ShowErrorIfVisible(const QString &text, TErrorBoxKind kind)
{
    if (isVisible())
        ShowErrorBox(kind, text, this);
}

// ---- Window commands -------------------------------------------------------

void TFormMain::changeEvent(QEvent *e)
{
    QMainWindow::changeEvent(e);
    if (e->type() != QEvent::WindowStateChange || !isMinimized() || !CoolTrayIcon1->MinimiseToTray())
        return;
    // Minimising sends the window to the tray instead of the taskbar (without
    // a tray it stays on the taskbar, the one way back to it).
    QMetaObject::invokeMethod(
        this,
        [this] {
            setWindowState(windowState() & ~Qt::WindowMinimized);
            CoolTrayIcon1->HideMainForm();
        },
        Qt::QueuedConnection);
}

void TFormMain::closeEvent(QCloseEvent *e)
{
    if (!closeWithoutAsking_ && ShowMessageBox(ExitQuestion(), TMsgKind::Confirmation, TMsgButtons::OkCancel,
                                               BoxParent()) == TMsgResult::Cancel) {
        e->ignore();
        return;
    }
    CoolTrayIcon1->HideBalloon();
    CoolTrayIcon1->SetIconVisible(false);
    e->accept();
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
    LoadSettings(S, params_.InstallDir, params_.Protection);
    OpenAddress(S.IisWeb);
}

void TFormMain::NGoToPrivateClick()
{
    TSettings S;
    LoadSettings(S, params_.InstallDir, params_.Protection);
    OpenAddress(S.PrivateWeb);
}

void TFormMain::NHelpClick()
{
    QDesktopServices::openUrl(QUrl::fromLocalFile(Text(params_.InstallDir + "help/help.html")));
}

void TFormMain::NShowWindowClick()
{
    CoolTrayIcon1->ShowMainForm();
}

void TFormMain::CoolTrayIcon1DblClick()
{
    if (ActivationHidesWindow(CoolTrayIcon1->Host(), isVisible() && !isMinimized())) {
        CoolTrayIcon1->HideMainForm();
        return;
    }
    CoolTrayIcon1->ShowMainForm();
}

void TFormMain::NMMenuAccountClick()
{
    PostMessage(WM_ACCOUNTUPDATE);
}

void TFormMain::NAccountUpdateClick()
{
    PostMessage(WM_ACCOUNTUPDATE);
}

void TFormMain::BtnUpdateAccountClick()
{
    ui_->NAccountUpdate->trigger();
}

void TFormMain::NHistoryClick()
{
    if (!historyWindow_) {
        historyWindow_ = new THistoryWindow(params_.History);
        // What the window and its reads held goes back to the system with it.
        connect(
            historyWindow_, &QObject::destroyed, this, [] { platform::ReturnFreedMemory(); }, Qt::QueuedConnection);
    }
    historyWindow_->show();
    historyWindow_->raise();
    historyWindow_->activateWindow();
}

void TFormMain::NSettingsClick()
{
    if (!settings_) {
        settings_ = std::make_unique<TFormSettings>(params_.InstallDir, params_.Protection);
        settings_->Applied = [this](bool autodial) {
            settingsApplied_ = true;
            PostMessage(WM_DIALCONTROLS, autodial ? 1 : 0);
        };
    }
    ShowSettingsDialog(*settings_, this);
}

void TFormMain::N8Click()
{
    if (!about_)
        about_ = std::make_unique<TAboutBox>();
    about_->exec();
}

void TFormMain::NExitClick()
{
    closeWithoutAsking_ = true;
    close();
    // Chosen while the close question is open, close() does nothing: the
    // question decides, and a later close asks again.
    closeWithoutAsking_ = false;
}

void TFormMain::Timer1Timer()
{
    if (refresh_.HourPassed())
        PostMessage(WM_ACCOUNTUPDATE);
}

void TFormMain::NCreateEntryClick()
{
    dialUp_.CreateEntry();
}

void TFormMain::BtnDialUpClick()
{
    dialUp_.ConnectInternet();
}

// ---- What the dial-up controller asks of the window ------------------------

void TFormMain::ShowReport(const TInternetReport &report)
{
    SetHintInternet(report.State);
    if (!report.Balloon.Text.isEmpty())
        ShowBalloon(report.Balloon.Title, report.Balloon.Text, report.Balloon.Kind);
    SetStatusText(1, report.Panel);
    if (report.DialUpButtonEnabled)
        SetDialUpButtonEnabled(*report.DialUpButtonEnabled);
    if (!report.ErrorBox.isEmpty())
        ShowErrorIfVisible(report.ErrorBox);
}

void TFormMain::Ask(const QString &text, TMsgKind kind, TMsgButtons buttons, std::function<void(TMsgResult)> answered)
{
    OpenMessageBox(text, kind, buttons, BoxParent(), std::move(answered));
}

void TFormMain::DialUpBusy(bool busy)
{
    dialBusy_ = busy;
    ApplyDialControls();
}

void TFormMain::DialUpFailed(const std::exception &error)
{
    ShowErrorBox(TErrorBoxKind::Store, QString::fromUtf8(error.what()), BoxParent());
}

TUiQueue &TFormMain::Replies()
{
    return *LastingQueue(this);
}
