/*
 * Shows a news page in a borderless window and holds the caller until that window is hidden.
 * ShowNewsWindow checks the address, obtains the embedded browser on first need, hands the page to
 * the desktop's browser when there is none, and otherwise waits in a local event loop. Closing by
 * the label or the button leads to hideEvent, which ends that loop through modalLoop_. The browser
 * is kept for later showings and deleted when the application is about to quit.
 */
#include "client/ShowNews.h"

#include <QApplication>
#include <QDesktopServices>
#include <QEventLoop>
#include <QHideEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QPropertyAnimation>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>

#include "client/newsview/NewsBrowser.h"
#include "client/newsview/NewsBrowserLoader.h"
#include "client/newsview/NewsRules.h"
#include "ui_ShowNews.h"

TFormShowNews *FormShowNews = nullptr;

namespace {

void Report(const QString &text)
{
    std::fprintf(stderr, "Balvix: news window: %s\n", qUtf8Printable(text));
}

void SetBackground(QWidget *widget, const QColor &color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, color);
    widget->setPalette(palette);
    // Without this a child such as Panel1 would not paint its own Window colour.
    widget->setAutoFillBackground(true);
}

} // namespace

TFormShowNews::TFormShowNews(QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint), ui(std::make_unique<Ui::TFormShowNews>()),
      module_(std::make_unique<TNewsBrowserModule>())
{
    ui->setupUi(this);
    setWindowModality(Qt::ApplicationModal);
    SetBackground(this, Qt::white);
    SetBackground(ui->Panel1, QApplication::palette().color(QPalette::Button));
    // Styles that drag a window by its empty areas (Breeze, Oxygen) leave
    // this one alone: the sheet stays where it was put.
    setProperty("_kde_no_window_grab", true);
    ui->Panel1->setProperty("_kde_no_window_grab", true);
    ui->LabelClose->installEventFilter(this);
    connect(ui->ButtonClose, &QPushButton::clicked, this, &TFormShowNews::ButtonCloseClick);
    // Qt WebEngine must go before the application object does.
    connect(qApp, &QCoreApplication::aboutToQuit, this, &TFormShowNews::ReleaseBrowser);
}

TFormShowNews::~TFormShowNews()
{
    // Destroyed while ShowNewsWindow still waits: the loop lives on that call's stack and has to
    // be told to return.
    if (modalLoop_)
        modalLoop_->quit();
}

void TFormShowNews::SetBrowserModuleFile(const QString &file)
{
    // Matters only until a browser exists, since CreateBrowser then returns before asking the
    // module.
    module_ = std::make_unique<TNewsBrowserModule>(file);
}

void TFormShowNews::ShowNewsWindow(const QString &address)
{
    newsAddress_ = address;
    if (isVisible())
        return; // the open window keeps its page
    QString reason;
    const QUrl url = NewsUrl(address, &reason);
    if (url.isEmpty()) {
        Report(QStringLiteral("the news page is not shown: %1").arg(reason));
        return;
    }
    if (!CreateBrowser(&reason)) {
        Report(QStringLiteral("no embedded browser (%1); the news page goes to the desktop's browser").arg(reason));
        QDesktopServices::openUrl(url);
        return;
    }
    newsUrl_ = url;
    FormShow();

    QEventLoop loop;
    // The window may be deleted while the loop runs; the guard then turns null and the member is
    // not written.
    QPointer<TFormShowNews> alive(this);
    modalLoop_ = &loop;
    loop.exec(QEventLoop::DialogExec);
    if (alive)
        modalLoop_ = nullptr;
}

void TFormShowNews::FormShow()
{
    PlaceOnScreen();
    // Set before show(), so the whole sheet does not flash up ahead of the animation.
    SetRevealed(appearanceMs_ > 0 ? 0.0 : 1.0);
    show();
    raise();
    activateWindow();
    StartAppearance();
    if (!browser_->Busy())
        browser_->Navigate(newsUrl_);
}

void TFormShowNews::PlaceOnScreen()
{
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(NewsWindowPosition(screen->geometry(), screen->availableGeometry(), size()));
}

void TFormShowNews::StartAppearance()
{
    // One animation serves all showings. It finds its target by the property name "revealed",
    // which must match the Q_PROPERTY.
    if (!appearance_)
        appearance_ = new QPropertyAnimation(this, "revealed", this);
    appearance_->stop();
    if (appearanceMs_ <= 0) {
        SetRevealed(1.0);
        return;
    }
    appearance_->setDuration(appearanceMs_);
    appearance_->setStartValue(0.0);
    appearance_->setEndValue(1.0);
    appearance_->start();
}

// The window opens out from its centre: only the middle part of the given
// fraction of its width and height is shown.
void TFormShowNews::SetRevealed(qreal fraction)
{
    revealed_ = std::clamp(fraction, 0.0, 1.0);
    if (revealed_ >= 1.0) {
        clearMask();
        return;
    }
    // At least one pixel each way, because an empty region would lift the mask instead of hiding
    // the window. A 400 by 300 window at 0.5 shows its middle 200 by 150.
    QRect shown(0, 0, std::max(1, qRound(width() * revealed_)), std::max(1, qRound(height() * revealed_)));
    shown.moveCenter(rect().center());
    setMask(shown);
}

bool TFormShowNews::CreateBrowser(QString *error)
{
    // A later showing reuses the browser, so the layout below is installed just once.
    if (browser_)
        return true;
    browser_ = module_->Create(ui->WebBrowser1, error);
    if (!browser_)
        return false;
    auto *layout = new QVBoxLayout(ui->WebBrowser1);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(browser_->Widget());
    return true;
}

void TFormShowNews::ReleaseBrowser()
{
    if (!browser_)
        return;
    delete browser_->Widget();
    browser_ = nullptr;
}

void TFormShowNews::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Spontaneous hides come from the window system, for instance on minimising; the showing goes
    // on and the loop keeps waiting.
    if (event->spontaneous())
        return;
    if (appearance_)
        appearance_->stop();
    SetRevealed(1.0);
    if (modalLoop_)
        modalLoop_->quit();
}

bool TFormShowNews::eventFilter(QObject *watched, QEvent *event)
{
    // The click counts on release inside the label, so dragging off it before letting go cancels
    // the close.
    if (watched == ui->LabelClose && event->type() == QEvent::MouseButtonRelease) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton && ui->LabelClose->rect().contains(mouse->position().toPoint())) {
            LabelCloseClick();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TFormShowNews::LabelCloseClick()
{
    close();
}

void TFormShowNews::ButtonCloseClick()
{
    close();
}
