#include "client/news/ShowNews.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QKeyEvent>
#include <QShortcut>
#include <QHideEvent>
#include <QMouseEvent>
#include <QPropertyAnimation>
#include <QScreen>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <algorithm>

#include "client/news/NewsRules.h"
#include "ui_ShowNews.h"

namespace {

void SetBackground(QWidget *widget, const QColor &color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, color);
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

// The page's address comes over plain HTTP, so the page stays on the web:
// every navigation to anything but http and https is refused, unknown
// schemes are never handed to the desktop, and a new window only brings its
// web address into this page.
class NewsPage : public QWebEnginePage {
public:
    explicit NewsPage(QObject *parent) : QWebEnginePage(parent)
    {
        settings()->setUnknownUrlSchemePolicy(QWebEngineSettings::DisallowUnknownUrlSchemes);
    }

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType, bool) override { return MayNavigateTo(url); }
    QWebEnginePage *createWindow(WebWindowType) override;
};

// Stands for a new window just long enough to learn where it was to go.
class NewWindowCatcher : public QWebEnginePage {
public:
    explicit NewWindowCatcher(QWebEnginePage *page) : QWebEnginePage(page), page_(page)
    {
        settings()->setUnknownUrlSchemePolicy(QWebEngineSettings::DisallowUnknownUrlSchemes);
    }

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType, bool) override
    {
        if (MayNavigateTo(url))
            page_->load(url);
        deleteLater();
        return false;
    }

private:
    QWebEnginePage *page_;
};

QWebEnginePage *NewsPage::createWindow(WebWindowType)
{
    return new NewWindowCatcher(this);
}

// The "X" of the title strip is a label that acts as a button: screen
// readers are told so, named after its hint, and may press it.
class CloseLabelAccessible : public QAccessibleWidget {
public:
    explicit CloseLabelAccessible(QWidget *label) : QAccessibleWidget(label, QAccessible::Button) {}
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name)
            return widget()->toolTip();
        if (t == QAccessible::Description)
            return {};
        return QAccessibleWidget::text(t);
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString &name) override
    {
        if (name == pressAction())
            widget()->window()->close();
    }
};

QAccessibleInterface *CloseLabelAccessibleFor(const QString &, QObject *object)
{
    auto *label = qobject_cast<QLabel *>(object);
    if (label && label->objectName() == QLatin1String("LabelClose") && label->parent() &&
        label->parent()->objectName() == QLatin1String("Panel1"))
        return new CloseLabelAccessible(label);
    return nullptr;
}

} // namespace

TFormShowNews::TFormShowNews(QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint), ui_(std::make_unique<Ui::TFormShowNews>())
{
    ui_->setupUi(this);
    SetBackground(this, Qt::white);
    SetBackground(ui_->Panel1, QApplication::palette().color(QPalette::Button));
    // Styles that drag a window by its empty areas (Breeze, Oxygen) leave
    // this one alone: the sheet stays where it was put.
    setProperty("_kde_no_window_grab", true);
    ui_->Panel1->setProperty("_kde_no_window_grab", true);
    ui_->LabelClose->installEventFilter(this);
    connect(ui_->ButtonClose, &QPushButton::clicked, this, &TFormShowNews::ButtonCloseClick);
    MakeKeyboardReachable();

    browser_ = new QWebEngineView(ui_->WebBrowser1);
    browser_->setPage(new NewsPage(browser_));
    auto *layout = new QVBoxLayout(ui_->WebBrowser1);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(browser_);
    connect(browser_, &QWebEngineView::loadStarted, this, [this] { busy_ = true; });
    connect(browser_, &QWebEngineView::loadFinished, this, [this](bool) {
        busy_ = false;
        OrderTabs();
    });
}

TFormShowNews::~TFormShowNews() = default;

void TFormShowNews::MakeKeyboardReachable()
{
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(CloseLabelAccessibleFor);
        return true;
    }();
    (void)factoryInstalled;
    // Space or Enter on the X closes the window, as does Esc anywhere in it.
    ui_->LabelClose->setFocusPolicy(Qt::TabFocus);
    ui_->LabelClose->setStyleSheet(QStringLiteral("QLabel:focus { border: 1px dotted palette(text); }"));
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, &TFormShowNews::ButtonCloseClick);
}

void TFormShowNews::OrderTabs()
{
    // Tab reaches the X, the page and OK in the order they are read; the
    // page's own widget comes with its first page, after the form was made.
    QWidget *page = browser_->focusProxy() ? browser_->focusProxy() : browser_;
    setTabOrder(ui_->LabelClose, page);
    setTabOrder(page, ui_->ButtonClose);
}

void TFormShowNews::ShowNewsWindow(const QUrl &address)
{
    newsAddress_ = address;
    if (!isVisible())
        FormShow();
}

void TFormShowNews::FormShow()
{
    PlaceOnScreen();
    SetRevealed(appearanceMs_ > 0 ? 0.0 : 1.0);
    show();
    raise();
    activateWindow();
    OrderTabs();
    ui_->ButtonClose->setFocus();
    StartAppearance();
    if (!busy_) {
        // loadStarted comes only once the engine has taken the request up;
        // until then the browser is already busy with this page.
        busy_ = true;
        browser_->load(newsAddress_);
    }
}

void TFormShowNews::PlaceOnScreen()
{
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(NewsWindowPosition(screen->geometry(), screen->availableGeometry(), size()));
}

void TFormShowNews::StartAppearance()
{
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
    QRect shown(0, 0, std::max(1, qRound(width() * revealed_)), std::max(1, qRound(height() * revealed_)));
    shown.moveCenter(rect().center());
    setMask(shown);
}

void TFormShowNews::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    if (event->spontaneous())
        return;
    if (appearance_)
        appearance_->stop();
    SetRevealed(1.0);
    emit Closed();
}

bool TFormShowNews::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ui_->LabelClose && event->type() == QEvent::MouseButtonRelease) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton && ui_->LabelClose->rect().contains(mouse->position().toPoint())) {
            LabelCloseClick();
            return true;
        }
    }
    if (watched == ui_->LabelClose && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter) {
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
