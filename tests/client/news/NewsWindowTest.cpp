// The news window of the balvix-news program with its real browser (Qt
// WebEngine) showing pages from a loopback web server, and the program itself
// taking addresses on its standard input.
#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QtTest>
#include <QDesktopServices>

#include "NewsTestSupport.h"
#include "TestEnv.h"
#include <QWebEngineView>

#include "Subprocess.h"
#include "WaitUntil.h"
#include "client/news/NewsProtocol.h"
#include "client/news/NewsRules.h"
#include "client/news/ShowNews.h"

namespace {

constexpr int kPageWait = 60000; // generous: the first page also starts the engine

// Shows address in form; once it is shown runs whileOpen, then closes the
// window. Returns whether the window came up.
bool ShowNewsAndRun(TFormShowNews &form, const QString &address, const std::function<void()> &whileOpen = {})
{
    QSignalSpy closed(&form, &TFormShowNews::Closed);
    form.ShowNewsWindow(QUrl(address));
    const bool shown = form.isVisible();
    if (shown && whileOpen)
        whileOpen();
    if (form.isVisible())
        form.close();
    return shown && closed.size() == 1;
}

// Records every address handed to the desktop instead of opening it.
class DesktopOpens : public QObject {
    Q_OBJECT
public:
    explicit DesktopOpens(const QStringList &schemes) : schemes_(schemes)
    {
        for (const auto &scheme : schemes_)
            QDesktopServices::setUrlHandler(scheme, this, "Open");
    }
    ~DesktopOpens() override
    {
        for (const auto &scheme : schemes_)
            QDesktopServices::unsetUrlHandler(scheme);
    }
    QList<QUrl> opened;

public slots:
    void Open(const QUrl &url) { opened.append(url); }

private:
    QStringList schemes_;
};

// A link filling a band of the page, so that a click at its middle hits it.
QByteArray LinkBand(const QString &id, const QString &href, int top, const QString &target = {})
{
    // Each click is noted in the page (window.bvxClicked), so a test knows the click arrived.
    return QStringLiteral("<a id=\"%1\" href=\"%2\" %3 onclick=\"window.bvxClicked=(window.bvxClicked||'')+'%1;'\" "
                          "style=\"position:absolute;left:0;top:%4px;width:600px;"
                          "height:40px;display:block;background:#ddd\">%1</a>")
        .arg(id, href, target.isEmpty() ? QString() : QStringLiteral("target=\"%1\"").arg(target))
        .arg(top)
        .toUtf8();
}

} // namespace

class NewsWindowTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void showsItsPageInTheCorner();
    void opensOutFromItsCentre();
    void secondShowingWhileOpenChangesOnlyTheAddress();
    void busyBrowserKeepsItsPage();
    void closeControls_data();
    void closeControls();
    void closeControlsReachedAndNamed();
    void titlePanelDoesNotMoveTheWindow_data();
    void titlePanelDoesNotMoveTheWindow();
    void programTakesAddressesOnItsInput();
    void pageStaysOnTheWeb();

private:
    std::unique_ptr<TFormShowNews> NewForm(int appearanceMs = 0);
    static QString Title(QWebEngineView *browser) { return browser->title(); }
    // The links the page has seen clicked, as LinkBand notes them.
    static QString PageClicks(QWebEngineView *browser)
    {
        QString clicks;
        bool answered = false;
        browser->page()->runJavaScript(QStringLiteral("window.bvxClicked || ''"), [&](const QVariant &value) {
            clicks = value.toString();
            answered = true;
        });
        // An unanswered question reads as no click: the caller clicks again.
        if (!QTest::qWaitFor([&] { return answered; }, kPageWait))
            return {};
        return clicks;
    }
    static QUrl Address(QWebEngineView *browser) { return browser->url(); }

    std::unique_ptr<PageServer> server;
};

void NewsWindowTest::init()
{
    server = std::make_unique<PageServer>();
    server->AddPage("/news.html", NewsPage("Новости провайдера"));
    server->AddPage("/a.html", NewsPage("Страница A"));
    server->AddPage("/b.html", NewsPage("Страница B"));
    server->AddPage("/c.html", NewsPage("Страница C"));
    server->AddPage("/slow.html", NewsPage("Долгая страница"));
}

std::unique_ptr<TFormShowNews> NewsWindowTest::NewForm(int appearanceMs)
{
    auto form = std::make_unique<TFormShowNews>();
    form->SetAppearanceDuration(appearanceMs);
    return form;
}

void NewsWindowTest::showsItsPageInTheCorner()
{
    auto form = NewForm();
    QVERIFY(form->Browser());
    QVERIFY(!form->isVisible());

    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const QString address = server->Url("/news.html").toString();
    const bool opened = ShowNewsAndRun(*form, address, [&] {
        QWebEngineView *browser = form->Browser();
        QVERIFY(browser);
        QTRY_COMPARE_WITH_TIMEOUT(Title(browser), QStringLiteral("Новости провайдера"), kPageWait);
        QTRY_VERIFY_WITH_TIMEOUT(!form->Busy(), kPageWait);
        QCOMPARE(Address(browser), server->Url("/news.html"));

        QVERIFY(form->windowFlags() & Qt::FramelessWindowHint);
        QCOMPARE(form->objectName(), QStringLiteral("FormShowNews"));
        QCOMPARE(form->windowTitle(), QStringLiteral("Balvix - новости провайдера"));
        QCOMPARE(form->palette().color(QPalette::Window), QColor(Qt::white));
        QCOMPARE(form->size(), QSize(798, 600));
        // No panel on this screen: on its bottom edge, in the right-hand corner.
        QCOMPARE(form->geometry().bottomRight(), screen.bottomRight());
        QCOMPARE(form->pos(),
                 NewsWindowPosition(screen, QGuiApplication::primaryScreen()->availableGeometry(), form->size()));
        QCOMPARE(browser->parentWidget()->objectName(), QStringLiteral("WebBrowser1"));
        QCOMPARE(browser->parentWidget()->geometry(), QRect(-1, 24, 801, 539));
    });
    QVERIFY(opened);
    QVERIFY(!form->isVisible());

    auto *panel = form->findChild<QWidget *>("Panel1");
    auto *caption = form->findChild<QLabel *>("Panel1Caption");
    auto *close = form->findChild<QLabel *>("LabelClose");
    auto *ok = form->findChild<QPushButton *>("ButtonClose");
    QVERIFY(panel && caption && close && ok);
    QCOMPARE(panel->geometry(), QRect(-16, 0, 817, 23));
    QCOMPARE(caption->text(), QStringLiteral("Balvix - новости провайдера"));
    QVERIFY(caption->font().bold());
    QCOMPARE(close->text(), QStringLiteral("X"));
    QVERIFY(close->font().bold());
    QCOMPARE(close->toolTip(), QStringLiteral("Закрыть окно"));
    QCOMPARE(close->pos(), QPoint(798, 4));
    QCOMPARE(ok->text(), QStringLiteral("OK"));
    QCOMPARE(ok->geometry(), QRect(715, 570, 75, 25));
}

void NewsWindowTest::opensOutFromItsCentre()
{
    auto form = NewForm(kNewsAppearanceMs);
    ShowWatch watch(form.get());
    const bool opened = ShowNewsAndRun(*form, server->Url("/news.html").toString(), [&] {
        auto *appearance = form->findChild<QPropertyAnimation *>();
        QVERIFY(appearance);
        QCOMPARE(appearance->duration(), 500);
        QCOMPARE(appearance->propertyName(), QByteArray("revealed"));
        // Fully shown once the animation has run.
        QTRY_VERIFY_WITH_TIMEOUT(form->mask().isEmpty(), 10000);
        QCOMPARE(appearance->state(), QAbstractAnimation::Stopped);
    });
    QVERIFY(opened);
    // It came up as a small area in the middle of the window.
    const QRect first = watch.maskAtShow.boundingRect();
    QVERIFY(!first.isEmpty());
    QVERIFY(first.width() < 10 && first.height() < 10);
    QVERIFY(qAbs(first.center().x() - 399) <= 1 && qAbs(first.center().y() - 300) <= 1);
}

void NewsWindowTest::secondShowingWhileOpenChangesOnlyTheAddress()
{
    auto form = NewForm();
    ShowWatch watch(form.get());
    const bool opened = ShowNewsAndRun(*form, server->Url("/a.html").toString(), [&] {
        QWebEngineView *browser = form->Browser();
        QTRY_COMPARE_WITH_TIMEOUT(Title(browser), QStringLiteral("Страница A"), kPageWait);
        QTRY_VERIFY_WITH_TIMEOUT(!form->Busy(), kPageWait);

        // Returns at once: the open window is neither reopened nor renavigated.
        form->ShowNewsWindow(server->Url("/b.html"));
        QCOMPARE(form->NewsAddress(), server->Url("/b.html"));
        QVERIFY(!form->Busy());
        QCOMPARE(Address(browser), server->Url("/a.html"));
        QCOMPARE(watch.shows, 1);
    });
    QVERIFY(opened);

    // The next showing navigates to its own address; page B was never asked for.
    QVERIFY(ShowNewsAndRun(*form, server->Url("/c.html").toString(), [&] {
        QTRY_COMPARE_WITH_TIMEOUT(Title(form->Browser()), QStringLiteral("Страница C"), kPageWait);
    }));
    QCOMPARE(watch.shows, 2);
    QCOMPARE(server->RequestsFor("/b.html"), 0);
    QCOMPARE(server->RequestsFor("/a.html"), 1);
    QCOMPARE(server->RequestsFor("/c.html"), 1);
}

void NewsWindowTest::busyBrowserKeepsItsPage()
{
    auto form = NewForm();
    server->Hold("/slow.html");
    // Closed while its page is still loading.
    QVERIFY(ShowNewsAndRun(*form, server->Url("/slow.html").toString(), [&] {
        QTRY_COMPARE_WITH_TIMEOUT(server->RequestsFor("/slow.html"), 1, kPageWait);
        QVERIFY(form->Busy());
    }));
    QVERIFY(form->Busy());

    // Shown again while busy: the page it holds stays.
    QVERIFY(ShowNewsAndRun(*form, server->Url("/news.html").toString(), [&] {
        QWebEngineView *browser = form->Browser();
        QVERIFY(form->Busy());
        server->Release();
        QTRY_VERIFY_WITH_TIMEOUT(!form->Busy(), kPageWait);
        QCOMPARE(Title(browser), QStringLiteral("Долгая страница"));
        QCOMPARE(Address(browser), server->Url("/slow.html"));
    }));
    QCOMPARE(server->RequestsFor("/news.html"), 0);

    // Once idle, the next showing loads its page.
    QVERIFY(ShowNewsAndRun(*form, server->Url("/news.html").toString(), [&] {
        QTRY_COMPARE_WITH_TIMEOUT(Title(form->Browser()), QStringLiteral("Новости провайдера"), kPageWait);
    }));
}

void NewsWindowTest::closeControls_data()
{
    // key 0: a click of the mouse; any other: that key with the control focused.
    QTest::addColumn<QString>("control");
    QTest::addColumn<int>("key");
    QTest::newRow("click on the X") << "LabelClose" << 0;
    QTest::newRow("click on OK") << "ButtonClose" << 0;
    QTest::newRow("Space on the X") << "LabelClose" << int(Qt::Key_Space);
    QTest::newRow("Enter on the X") << "LabelClose" << int(Qt::Key_Return);
    QTest::newRow("Enter on OK") << "ButtonClose" << int(Qt::Key_Return);
    QTest::newRow("Esc on OK") << "ButtonClose" << int(Qt::Key_Escape);
    QTest::newRow("Esc on the X") << "LabelClose" << int(Qt::Key_Escape);
}

void NewsWindowTest::closeControls()
{
    QFETCH(QString, control);
    QFETCH(int, key);
    auto form = NewForm();
    bool closed = false;
    QVERIFY(ShowNewsAndRun(*form, server->Url("/news.html").toString(), [&] {
        QWidget *target = form->findChild<QWidget *>(control);
        QVERIFY(target);
        if (key == 0) {
            QTest::mouseClick(target, Qt::LeftButton, {}, target->rect().center());
        } else {
            form->activateWindow();
            target->setFocus(Qt::TabFocusReason);
            QTRY_VERIFY(target->hasFocus());
            QTest::keyClick(target, Qt::Key(key));
        }
        closed = !form->isVisible();
    }));
    QVERIFY(closed);
}

// OK has the focus when the window opens; Tab goes X, page, OK; a screen
// reader finds the X as a button named by its hint, and can press it.
void NewsWindowTest::closeControlsReachedAndNamed()
{
    auto form = NewForm();
    bool closedByReader = false;
    QVERIFY(ShowNewsAndRun(*form, server->Url("/news.html").toString(), [&] {
        auto *close = form->findChild<QLabel *>("LabelClose");
        auto *ok = form->findChild<QPushButton *>("ButtonClose");
        QVERIFY(close && ok);
        QTRY_VERIFY(ok->hasFocus());
        QTRY_VERIFY_WITH_TIMEOUT(!form->Busy(), 30000);
        QCOMPARE(close->focusPolicy() & Qt::TabFocus, Qt::TabFocus);
        QWidget *afterX = close->nextInFocusChain();
        while (afterX && afterX->focusPolicy() == Qt::NoFocus)
            afterX = afterX->nextInFocusChain();
        QVERIFY2(afterX && (afterX == form->Browser() || form->Browser()->isAncestorOf(afterX)),
                 afterX ? afterX->metaObject()->className() : "nothing");
        QAccessibleInterface *x = QAccessible::queryAccessibleInterface(close);
        QVERIFY(x);
        QCOMPARE(x->role(), QAccessible::Button);
        QCOMPARE(x->text(QAccessible::Name), QStringLiteral("Закрыть окно"));
        QAccessibleInterface *button = QAccessible::queryAccessibleInterface(ok);
        QVERIFY(button);
        QCOMPARE(button->text(QAccessible::Name), QStringLiteral("OK"));
        QVERIFY(x->actionInterface());
        x->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        closedByReader = !form->isVisible();
    }));
    QVERIFY(closedByReader);
}

void NewsWindowTest::titlePanelDoesNotMoveTheWindow_data()
{
    QTest::addColumn<QString>("part");
    QTest::newRow("caption of the panel") << "Panel1Caption";
    QTest::newRow("panel itself") << "Panel1";
}

void NewsWindowTest::titlePanelDoesNotMoveTheWindow()
{
    QFETCH(QString, part);
    auto form = NewForm();
    QVERIFY(ShowNewsAndRun(*form, server->Url("/news.html").toString(), [&] {
        QWidget *target = form->findChild<QWidget *>(part);
        QVERIFY(target);
        const QPoint before = form->pos();
        QTest::mousePress(target, Qt::LeftButton, {}, QPoint(200, 10));
        QTest::mouseMove(target, QPoint(150, 200));
        QTest::mouseMove(target, QPoint(20, 400));
        QTest::mouseRelease(target, Qt::LeftButton, {}, QPoint(20, 400));
        QCOMPARE(form->pos(), before);
        QVERIFY(form->isVisible());
    }));
}

void NewsWindowTest::programTakesAddressesOnItsInput()
{
    testsupport::SubprocessOptions options = testsupport::Piped();
    options.errors = testsupport::Stream::Null();
    testsupport::Subprocess program({(testsupport::BinDir() / "balvix-news").string()}, options);
    const QUrl a = server->Url("/a.html");
    const QUrl b = server->Url("/b.html");

    // No web page: ignored. The first web page opens the window.
    program.WriteLine("file:///etc/passwd");
    program.WriteLine(a.toString().toStdString());
    QCOMPARE(QByteArray::fromStdString(program.ReadLine() + "\n"), NewsShownLine(a));
    QTRY_COMPARE_WITH_TIMEOUT(server->RequestsFor("/a.html"), 1, kPageWait);

    // A later address is only taken, not loaded.
    program.WriteLine(b.toString().toStdString());
    QCOMPARE(QByteArray::fromStdString(program.ReadLine() + "\n"), NewsAddressTakenLine(b));

    // The end of its input closes the window and ends the program.
    program.CloseInput();
    QCOMPARE(program.WaitExit(std::chrono::milliseconds(testsupport::kPatience)), std::optional<int>(0));
    QCOMPARE(server->RequestsFor("/b.html"), 0);
    QCOMPARE(server->Requests(), QStringList{"/a.html"});
}

// The page's address came over plain HTTP: clicks on links to an unknown
// scheme or to file: open nothing, scripts and redirects go nowhere but the
// web, and a new window's web address comes into the same page.
void NewsWindowTest::pageStaysOnTheWeb()
{
    DesktopOpens desktop({"bvxtest", "file"});
    server->AddPage("/links.html",
                    "<!DOCTYPE html><html><head><title>Ссылки</title></head><body style=\"margin:0\">" +
                        LinkBand("unknown", "bvxtest:open-me", 0) + LinkBand("file", "file:///etc/passwd", 60) +
                        LinkBand("window", server->Url("/b.html").toString(), 120, "_blank") + "</body></html>");
    auto form = NewForm();
    const bool opened = ShowNewsAndRun(*form, server->Url("/links.html").toString(), [&] {
        QWebEngineView *browser = form->Browser();
        QTRY_COMPARE_WITH_TIMEOUT(Title(browser), QStringLiteral("Ссылки"), kPageWait);
        QTRY_VERIFY_WITH_TIMEOUT(!form->Busy(), kPageWait);
        QTRY_VERIFY_WITH_TIMEOUT(browser->focusProxy(), kPageWait);
        auto click = [&](int y) { QTest::mouseClick(browser->focusProxy(), Qt::LeftButton, {}, QPoint(300, y)); };
        // A page that is still settling may miss a click: click again until
        // the page has seen it.
        auto clickSeen = [&](int y, const QString &id) {
            return QTest::qWaitFor(
                [&] {
                    if (PageClicks(browser).contains(id + ';'))
                        return true;
                    click(y);
                    return PageClicks(browser).contains(id + ';');
                },
                kPageWait);
        };

        QVERIFY(clickSeen(20, QStringLiteral("unknown"))); // bvxtest:
        QVERIFY(clickSeen(80, QStringLiteral("file")));    // file:
        // A script and a redirect try the same.
        browser->page()->runJavaScript("location.href = 'file:///etc/hostname';");
        browser->page()->runJavaScript("window.open('bvxtest:from-script');");
        // Whatever the clicks did is done once a later navigation has come through.
        // A new window to a web page: shown here. Once it is, the page seen
        // is the new one, so the click is repeated only while the links show.
        QVERIFY(QTest::qWaitFor(
            [&] {
                if (Title(browser) == QStringLiteral("Страница B"))
                    return true;
                if (!PageClicks(browser).contains(QStringLiteral("window;")))
                    click(140);
                return Title(browser) == QStringLiteral("Страница B");
            },
            kPageWait));
        QCOMPARE(Address(browser), server->Url("/b.html"));
        QVERIFY2(desktop.opened.isEmpty(), qPrintable(QUrl::toStringList(desktop.opened).join(' ')));
    });
    QVERIFY(opened);
    QVERIFY(desktop.opened.isEmpty());

    QVERIFY(!MayNavigateTo(QUrl("file:///etc/passwd")));
    QVERIFY(!MayNavigateTo(QUrl("bvxtest:x")));
    QVERIFY(!MayNavigateTo(QUrl("javascript:alert(1)")));
    QVERIFY(!MayNavigateTo(QUrl("data:text/html,x")));
    QVERIFY(MayNavigateTo(QUrl("https://example.net/")));
    QVERIFY(MayNavigateTo(QUrl("HTTP://example.net/")));
}

int main(int argc, char **argv)
{
    testsupport::TestUser user;
    // As the program does: Qt WebEngine shares one OpenGL context among its views.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    NewsWindowTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "NewsWindowTest.moc"
