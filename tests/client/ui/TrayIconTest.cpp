// The tray icon component on its own, under the offscreen platform (which
// has no tray host, so nothing is drawn, but the component keeps its state).
#include <QApplication>
#include <QMenu>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTest>
#include <QWidget>

#include <chrono>
#include <memory>

#include "client/ui/TrayIcon.h"

namespace {

// A single flat colour lets the cycling test tell which image is showing by reading one pixel.
// QPixmap needs a running QGuiApplication, so this can be called from a test body but not from a
// static initialiser.
QIcon Solid(Qt::GlobalColor colour)
{
    QPixmap pixmap(16, 16);
    pixmap.fill(colour);
    return QIcon(pixmap);
}

} // namespace

// Each test builds its own window and tray component, so no state passes between them. The Qt icon
// inside is reached with findChild, which works only while it stays a descendant of the component;
// emitting its activated signal stands in for a tray host.
class TrayIconTest : public QObject {
    Q_OBJECT

private slots:
    void startupRunsOnceWithItsFlag_data()
    {
        QTest::addColumn<bool>("leave");
        QTest::newRow("left true") << true;
        QTest::newRow("set false") << false;
    }
    // The callback gets the flag by reference, already true. Whatever it leaves there becomes both
    // the return value and ShowMainFormAtStart.
    void startupRunsOnceWithItsFlag()
    {
        QFETCH(bool, leave);
        QWidget window;
        TTrayIcon tray(&window);
        int runs = 0;
        bool entry = false;
        const bool shown = tray.RunStartup([&](bool &ShowMainForm) {
            ++runs;
            entry = ShowMainForm;
            ShowMainForm = leave;
        });
        QCOMPARE(runs, 1);
        QVERIFY(entry);
        QCOMPARE(shown, leave);
        QCOMPARE(tray.ShowMainFormAtStart(), leave);
        // A repeat call skips the callback and returns false, even in the row where the stored
        // flag is true. The return value of a later call therefore can't be read as the flag.
        QVERIFY(!tray.RunStartup([&](bool &) { ++runs; }));
        QCOMPARE(runs, 1);
        QCOMPARE(tray.ShowMainFormAtStart(), leave);
    }

    void hintIsKeptExactlyAndShownWithoutIndent_data()
    {
        QTest::addColumn<QString>("hint");
        QTest::addColumn<QString>("shown");
        // The pair is LF followed by CR, the reverse of the Windows line end. Only its CR is
        // dropped, so "a\n\rb" is shown as "a\nb".
        QTest::newRow("LF CR pairs") << "a\n\rb\n\rc"
                                     << "a\nb\nc";
        QTest::newRow("no breaks") << "Balvix"
                                   << "Balvix";
        QTest::newRow("lone LF and CR stay") << "a\nb\rc"
                                             << "a\nb\rc";
        QTest::newRow("CR LF is not the pair") << "a\r\nb"
                                               << "a\r\nb";
        QTest::newRow("pair at the end") << "a\n\r"
                                         << "a\n";
        // The first LF has no CR after it and stays as it is; the second forms a pair with the CR
        // and loses only that CR. Two line breaks remain.
        QTest::newRow("LF LF CR") << "a\n\n\rb"
                                  << "a\n\nb";
    }
    void hintIsKeptExactlyAndShownWithoutIndent()
    {
        QFETCH(QString, hint);
        QFETCH(QString, shown);
        QWidget window;
        TTrayIcon tray(&window);
        tray.SetHint(hint);
        // The conversion touches the tooltip only: Hint() must return the text with its CRs still
        // in place.
        QCOMPARE(tray.Hint(), hint);
        QCOMPARE(tray.findChild<QSystemTrayIcon *>()->toolTip(), shown);
    }

    void balloonTakesDownTheOpenOneFirst()
    {
        QWidget window;
        TTrayIcon tray(&window);
        QStringList order;
        // Both signals write to one list, because their relative order is what matters and two
        // separate spies would not show it.
        connect(&tray, &TTrayIcon::BalloonShownSignal, this,
                [&](const QString &title, const QString &, TBalloonKind kind) {
                    order << QStringLiteral("shown %1 %2").arg(title).arg(int(kind));
                });
        connect(&tray, &TTrayIcon::BalloonHidden, this, [&] { order << QStringLiteral("hidden"); });
        QVERIFY(!tray.BalloonShown());
        tray.ShowBalloon(QStringLiteral("Balvix - Информация"), QStringLiteral("one"), TBalloonKind::Info);
        QVERIFY(tray.BalloonShown());
        tray.ShowBalloon(QStringLiteral("Balvix - Ошибка"), QStringLiteral("two"), TBalloonKind::Error);
        tray.ShowBalloon(QStringLiteral("Balvix - Внимание"), QStringLiteral("three"), TBalloonKind::Warning);
        // The numbers are the enum values: Info 1, Warning 2, Error 3. Three balloons give only
        // two "hidden" entries, since the last one is still open when the list is compared.
        QCOMPARE(order, (QStringList{QStringLiteral("shown Balvix - Информация 1"), QStringLiteral("hidden"),
                                     QStringLiteral("shown Balvix - Ошибка 3"), QStringLiteral("hidden"),
                                     QStringLiteral("shown Balvix - Внимание 2")}));
    }

    void balloonGoesAwayByItself()
    {
        QWidget window;
        TTrayIcon tray(&window);
        QSignalSpy hidden(&tray, &TTrayIcon::BalloonHidden);
        tray.ShowBalloon(QStringLiteral("t"), QStringLiteral("x"), TBalloonKind::Info, std::chrono::seconds(1));
        // wait() counts only signals emitted after it starts, so the balloon must close from the
        // event loop and not inside ShowBalloon. It returns as soon as the signal comes; 5000 ms
        // is just the limit.
        QVERIFY(hidden.wait(5000));
        QVERIFY(!tray.BalloonShown());
    }

    void balloonTimeIsTheClientParameter()
    {
        TTrayIconParams shortBalloons;
        shortBalloons.BalloonTime = std::chrono::milliseconds(50);
        QWidget window;
        TTrayIcon tray(&window, shortBalloons);
        QSignalSpy hidden(&tray, &TTrayIcon::BalloonHidden);
        // No duration is passed here, unlike in the test above, so the 50 ms has to come from the
        // parameters.
        tray.ShowBalloon(QStringLiteral("t"), QStringLiteral("x"), TBalloonKind::Error);
        // No events are processed between ShowBalloon and this check, so even a 50 ms timer can't
        // have fired yet.
        QVERIFY(tray.BalloonShown());
        QVERIFY(hidden.wait(5000));
        QVERIFY(!tray.BalloonShown());
    }

    // What each tray host makes of the activations Qt reports.
    void activationsByHost_data()
    {
        // The two counts are running totals over one sequence, a Trigger followed by a
        // DoubleClick, not separate results.
        QTest::addColumn<TTrayHost>("host");
        QTest::addColumn<int>("afterTrigger");
        QTest::addColumn<int>("afterDoubleClick");
        // Here a Trigger alone counts for nothing and the DoubleClick gives the one signal. In the
        // next row each of the two activations gives a signal, hence 1 and then 2.
        QTest::newRow("XEmbed: the double click") << TTrayHost::XEmbed << 0 << 1;
        QTest::newRow("StatusNotifierItem: Activate") << TTrayHost::StatusNotifier << 1 << 2;
    }
    void activationsByHost()
    {
        QFETCH(TTrayHost, host);
        QFETCH(int, afterTrigger);
        QFETCH(int, afterDoubleClick);
        TTrayIconParams desktop;
        desktop.TrayHostProbe = [host] { return host; };
        QWidget window;
        TTrayIcon tray(&window, desktop);
        QCOMPARE(tray.Host(), host);
        QSignalSpy dbl(&tray, &TTrayIcon::DblClick);
        auto *icon = tray.findChild<QSystemTrayIcon *>();
        emit icon->activated(QSystemTrayIcon::Trigger);
        QCOMPARE(dbl.count(), afterTrigger);
        emit icon->activated(QSystemTrayIcon::DoubleClick);
        QCOMPARE(dbl.count(), afterDoubleClick);
        // Context and middle clicks must leave the total unchanged on either host.
        emit icon->activated(QSystemTrayIcon::Context);
        emit icon->activated(QSystemTrayIcon::MiddleClick);
        QCOMPARE(dbl.count(), afterDoubleClick);
    }

    void withoutATrayTheWindowKeepsItsTaskbarButtonUntilATrayComes()
    {
        // The probe holds a shared pointer, not a value, so the test can change the answer after
        // the component has taken its parameters.
        auto host = std::make_shared<TTrayHost>(TTrayHost::None);
        TTrayIconParams desktop;
        desktop.TrayHostProbe = [host] { return *host; };
        desktop.TrayWatchInterval = std::chrono::milliseconds(10);
        QWidget window;
        window.setWindowFlags(Qt::Window | Qt::WindowMinimizeButtonHint);
        TTrayIcon tray(&window, desktop);
        QSignalSpy arrived(&tray, &TTrayIcon::HostArrived);
        QVERIFY(tray.RunStartup([](bool &ShowMainForm) { ShowMainForm = false; }) == false);
        QVERIFY(!tray.ShowMainFormAtStart());
        // The stored flag says hidden, yet the window must be shown: with no tray there would be
        // no icon to bring it back with.
        QVERIFY(tray.ShowWindowAtStart());
        QVERIFY(!tray.MinimiseToTray());
        // With no host this leaves the window flags alone, but the request still counts: the Tool
        // flag is expected below once a tray arrives, without a second call.
        tray.HideTaskbarIcon();
        QVERIFY(!window.windowFlags().testFlag(Qt::Tool));
        window.showMinimized();
        QVERIFY(window.isMinimized());

        *host = TTrayHost::XEmbed;
        // Changing the host value notifies nobody. The component has to find it by probing again,
        // every 10 ms here, while wait() runs the event loop.
        QVERIFY(arrived.wait(5000));
        QCOMPARE(arrived.at(0).at(0).value<TTrayHost>(), TTrayHost::XEmbed);
        QCOMPARE(tray.Host(), TTrayHost::XEmbed);
        QVERIFY(tray.MinimiseToTray());
        QVERIFY(window.windowFlags().testFlag(Qt::Tool));
        // The window minimised to the taskbar went to the tray.
        QVERIFY(!window.isVisible());
        QVERIFY(!tray.ShowWindowAtStart());
        // 50 ms covers about five more watch intervals, enough to catch an arrival being reported
        // again for the same host.
        QTest::qWait(50);
        QCOMPARE(arrived.count(), 1);
    }

    void cyclingRunsThroughTheImagesAndStopsOnTheFirst()
    {
        QWidget window;
        TTrayIcon tray(&window);
        tray.SetImages({Solid(Qt::blue), Solid(Qt::yellow)});
        QCOMPARE(tray.IconIndex(), 0);
        QCOMPARE(tray.CycleInterval(), 700);
        // The default of 700 ms is checked first, then cut to 5 ms so that the test needn't wait
        // for real blinking.
        tray.SetCycleInterval(5);
        auto *icon = tray.findChild<QSystemTrayIcon *>();
        // Reads the colour from the Qt icon itself, so the checks cover the picture shown and not
        // just the index.
        const auto shownColour = [icon] { return icon->icon().pixmap(16).toImage().pixelColor(0, 0); };
        tray.SetCycleIcons(true);
        QVERIFY(tray.CycleIcons());
        QTRY_COMPARE_WITH_TIMEOUT(tray.IconIndex(), 1, 5000);
        // No events run between the index check and this one, so both see the same cycle step.
        QCOMPARE(shownColour(), QColor(Qt::yellow));
        QTRY_COMPARE_WITH_TIMEOUT(tray.IconIndex(), 0, 5000);
        QCOMPARE(shownColour(), QColor(Qt::blue));
        // Wait for the second image, then stop: back on the first.
        QTRY_COMPARE_WITH_TIMEOUT(tray.IconIndex(), 1, 5000);
        tray.SetCycleIcons(false);
        QVERIFY(!tray.CycleIcons());
        QCOMPARE(tray.IconIndex(), 0);
        QCOMPARE(shownColour(), QColor(Qt::blue));
        // 30 ms is six cycle intervals; a timer left running would have moved the index in that
        // time.
        QTest::qWait(30);
        QCOMPARE(tray.IconIndex(), 0);
    }

    void doubleClickIsTheSecondOfTwoActivations()
    {
        QWidget window;
        TTrayIcon tray(&window);
        QSignalSpy dbl(&tray, &TTrayIcon::DblClick);
        auto *icon = tray.findChild<QSystemTrayIcon *>();
        emit icon->activated(QSystemTrayIcon::Trigger);
        QCOMPARE(dbl.count(), 0);
        emit icon->activated(QSystemTrayIcon::DoubleClick);
        QCOMPARE(dbl.count(), 1);
        emit icon->activated(QSystemTrayIcon::Context);
        emit icon->activated(QSystemTrayIcon::MiddleClick);
        QCOMPARE(dbl.count(), 1);
    }

    void popupMenuIsTheIconsContextMenu()
    {
        QWidget window;
        TTrayIcon tray(&window);
        QMenu menu;
        // QSystemTrayIcon doesn't take ownership of its context menu, so the test keeps the menu
        // alive itself.
        tray.SetPopupMenu(&menu);
        QCOMPARE(tray.PopupMenu(), &menu);
        QCOMPARE(tray.findChild<QSystemTrayIcon *>()->contextMenu(), &menu);
    }

    void showsAndHidesTheMainWindow()
    {
        QWidget window;
        TTrayIcon tray(&window);
        window.showMinimized();
        // A minimised window may never be exposed on some platforms, so being visible is accepted
        // as well.
        QVERIFY(QTest::qWaitForWindowExposed(&window) || window.isVisible());
        tray.ShowMainForm();
        QVERIFY(window.isVisible());
        QVERIFY(!window.isMinimized());
        tray.HideMainForm();
        QVERIFY(!window.isVisible());
    }

    void taskbarButtonHiddenKeepsAShownWindowShown_data()
    {
        QTest::addColumn<bool>("shown");
        QTest::newRow("hidden window") << false;
        QTest::newRow("shown window") << true;
    }
    void taskbarButtonHiddenKeepsAShownWindowShown()
    {
        QFETCH(bool, shown);
        TTrayIconParams desktop;
        // A host must be present, because without one HideTaskbarIcon leaves the window flags as
        // they are.
        desktop.TrayHostProbe = [] { return TTrayHost::XEmbed; };
        QWidget window;
        window.setWindowFlags(Qt::Window | Qt::WindowMinimizeButtonHint);
        TTrayIcon tray(&window, desktop);
        if (shown)
            window.show();
        // Qt hides a shown window when its flags change, so the component must show it again, yet
        // must not show one that was hidden before.
        tray.HideTaskbarIcon();
        QVERIFY(window.windowFlags().testFlag(Qt::Tool));
        // The Tool flag has to be added to the existing flags; replacing them would lose the
        // minimise button.
        QVERIFY(window.windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
        QCOMPARE(window.isVisible(), shown);
    }

    void iconVisibility()
    {
        QWidget window;
        TTrayIcon tray(&window);
        QVERIFY(!tray.IconVisible());
        tray.SetIconVisible(true);
        QVERIFY(tray.IconVisible());
        tray.SetIconVisible(false);
        QVERIFY(!tray.IconVisible());
    }
};

// With the widgets headers included this creates a QApplication, which the QWidget objects need.
// The moc file is included below because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TrayIconTest)
#include "TrayIconTest.moc"
