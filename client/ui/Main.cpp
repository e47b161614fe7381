#include "client/ui/Main.h"

#include <QCloseEvent>
#include <QDesktopServices>
#include <QMenu>
#include <QShowEvent>
#include <QStyle>
#include <QUrl>

#include <exception>
#include <utility>

#include "client/core/SettingsProc.h"
#include "client/ui/About.h"
#include "client/ui/Accessibility.h"
#include "client/ui/MainLook.h"
#include "client/ui/Settings.h"
#include "client/control/LastingQueue.h"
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
    CoolTrayIcon1 = new TTrayIcon(this, params_.Tray, this);
    // The second image only turns with a refresh: it is read after the icon.
    CoolTrayIcon1->SetImages({image0});
    CoolTrayIcon1->SetIconIndex(0);
    CoolTrayIcon1->SetHint(kAppTitle);
    controller_ = std::make_unique<TClientController>(static_cast<TClientView &>(*this), params_);
    start_ = controller_->Start();

    ui_->setupUi(this);
    // The tray menu is a window of no parent, owned here: it stays usable
    // while this window takes no input (as while the news window is open).
    ui_->PopupMenu1->setParent(nullptr, ui_->PopupMenu1->windowFlags());
    // The status bar's panels hold their texts from the start; the bar itself
    // is made when the window is laid out (LayOutMainWindow).
    StatusPanel0 = new QLabel(BalancePanelAtStart(), this);
    StatusPanel0->setObjectName(QStringLiteral("StatusPanel0"));
    StatusPanel0->setFixedWidth(300);
    StatusPanel1 = new QLabel(InternetPanelAtStart(), this);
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
    if (!start_.Ended)
        controller_->BeginWork();
}

TFormMain::~TFormMain()
{
    delete historyWindow_;
    delete ui_->PopupMenu1;
}

void TFormMain::setVisible(bool visible)
{
    if (visible && !laidOut_) {
        laidOut_ = true;
        LayOutMainWindow(*this, *ui_, StatusPanel0, StatusPanel1);
    }
    QMainWindow::setVisible(visible);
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
}

void TFormMain::Guarded(const std::function<void()> &handler)
{
    try {
        handler();
    } catch (const std::exception &e) {
        ShowErrorBox(TErrorBoxKind::Store, QString::fromUtf8(e.what()));
    }
}

QWidget *TFormMain::BoxParent()
{
    return isVisible() ? this : nullptr;
}

void TFormMain::showEvent(QShowEvent *e)
{
    QMainWindow::showEvent(e);
    if (controller_->FirstRunDone())
        return;
    controller_->SetFirstRunDone();
    // The dialog comes up over the window once the window is on the screen.
    QMetaObject::invokeMethod(
        this, [this] { NSettingsClick(); }, Qt::QueuedConnection);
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
    OpenAddress(controller_->LoadedSettings().IisWeb);
}

void TFormMain::NGoToPrivateClick()
{
    OpenAddress(controller_->LoadedSettings().PrivateWeb);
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
    controller_->Refresh();
}

void TFormMain::NAccountUpdateClick()
{
    controller_->Refresh();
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
    // The dialog shows the stored password: it opens once the password's
    // key has answered.
    controller_->AfterKey([this] {
        if (!settings_) {
            settings_ = std::make_unique<TFormSettings>(params_.InstallDir, controller_->Params().Protection);
            settings_->Applied = [this](bool autodial) { controller_->SettingsStored(autodial); };
        }
        ShowSettingsDialog(*settings_, this);
    });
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

void TFormMain::NCreateEntryClick()
{
    controller_->CreateEntry();
}

void TFormMain::BtnDialUpClick()
{
    controller_->ConnectInternet();
}

void TFormMain::ShowErrorIfVisible(const QString &text, TErrorBoxKind kind)
{
    if (isVisible())
        ShowErrorBox(kind, text);
}

// ---- What the controller shows ---------------------------------------------

void TFormMain::Tell(const QString &text, TMsgKind kind)
{
    ShowMessageBox(text, kind, TMsgButtons::Ok);
}

void TFormMain::Ask(const QString &text, TMsgKind kind, TMsgButtons buttons, std::function<void(TMsgResult)> answered)
{
    OpenMessageBox(text, kind, buttons, BoxParent(), std::move(answered));
}

void TFormMain::ShowErrorBox(TErrorBoxKind kind, const QString &text)
{
    ::ShowErrorBox(kind, text, BoxParent());
}

void TFormMain::ShowTrayIcon()
{
    CoolTrayIcon1->ShowInTray();
}

void TFormMain::SetIconTurning(bool on)
{
    CoolTrayIcon1->SetTurning(on);
}

void TFormMain::SetHint(const QString &hint)
{
    CoolTrayIcon1->SetHint(hint);
}

void TFormMain::ShowBalloon(const QString &title, const QString &text, TBalloonKind kind)
{
    CoolTrayIcon1->ShowBalloon(title, text, kind);
}

void TFormMain::SetRefreshCommandsEnabled(bool enabled)
{
    ui_->NMMenuAccount->setEnabled(enabled);
    ui_->NAccountUpdate->setEnabled(enabled);
    ui_->BtnUpdateAccount->setEnabled(enabled);
}

void TFormMain::SetDialControlsEnabled(bool button, bool item)
{
    ui_->NCreateEntry->setEnabled(item);
    ui_->BtnDialUp->setEnabled(button);
}

void TFormMain::ShowCard(const TAccountShown &shown)
{
    ui_->LabelFIO->setText(shown.FIO);
    ui_->LabelRate->setText(shown.Rate);
    ui_->LabelDeposit->setText(shown.Deposit);
    ui_->LabelDays->setText(shown.Days);
    ui_->LabelUID->setText(shown.UID);
    NameValuesAfterCaptions(ui_->GroupBox1);
}

void TFormMain::ShowAccountNumber(const QString &number)
{
    ui_->LabelUID->setText(number);
    NameValuesAfterCaptions(ui_->GroupBox1);
}

void TFormMain::OpenNews(const QString &address)
{
    news_->ShowNewsWindow(address);
}

void TFormMain::ShowWindow()
{
    CoolTrayIcon1->ShowMainForm();
}

void TFormMain::ShowSettings()
{
    ShowWindow();
    // The dialog waits in a loop of its own: the caller's step ends first.
    QMetaObject::invokeMethod(
        this, [this] { NSettingsClick(); }, Qt::QueuedConnection);
}

TUiQueue &TFormMain::Replies()
{
    return *LastingQueue(this);
}
