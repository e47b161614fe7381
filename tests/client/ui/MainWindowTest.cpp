// The main window against a real hive and the fake account service on
// loopback: start-up, the road of one refresh, the window commands.
#include <QApplication>
#include <QMessageBox>
#include <QDesktopServices>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTest>
#include <QUrl>

#include <memory>
#include <optional>
#include <thread>

#include "AccountCard.h"
#include "TestEnv.h"
#include "WidgetTestSupport.h"
#include "bvx/Version.h"
#include "client/core/Account.h"
#include "client/core/Auxiliary.h"
#include "client/ui/Main.h"
#include "client/ui/Settings.h"
#include "client/core/SettingsProc.h"
#include "client/core/Umd5.h"
#include "client/presentation/Presentation.h"
#include "platform/DataProtection.h"
#include "platform/Hive.h"
#include "tools/FakeAccountService.h"

using namespace widgettest;

// Lets a QVariant carry the type, which the answer column of closeAsksFirst needs. It has to stand
// at global scope, outside the unnamed namespace below.
Q_DECLARE_METATYPE(TMsgResult)

namespace {

// Set as the application title before the first test, then expected as the caption of the
// first-run box and as the first line of the tray hint.
const QString kTitle = QStringLiteral("Balvix - просмотр баланса");
// The part of the status text before the time. Tests that don't care about the time compare this
// prefix alone.
const QString kUpdated = QStringLiteral("Сведения о балансе: обновлено в ");

// Gives the value as it is stored, without decoding. A missing hive and a missing value both come
// back as nullopt, and ExistingOnly keeps a check from creating the settings whose absence it may
// be looking for.
std::optional<std::string> StoredText(const char *name)
{
    auto hive = platform::Hive::Open(platform::Hive::Mode::ExistingOnly);
    if (!hive)
        return std::nullopt;
    auto value = hive->ReadValue(kSettingsKeyPath, name);
    if (!value)
        return std::nullopt;
    return value->data;
}

// What the controller was asked, in the order it took the requests up.
enum TAsked : unsigned { kRefreshAsked, kDialControlsAsked };

// Counts the requests the window's controller takes up, and runs a probe on
// each before it is handled.
class MessageWatch : public QObject {
public:
    // The watch is the context object of both connections, so they end when it does. Requests
    // taken up before it was made are not counted, and tests use that to leave out the refresh of
    // the start.
    explicit MessageWatch(TFormMain &window)
    {
        connect(&window.Controller(), &TClientController::RefreshAsked, this, [this] { Seen(kRefreshAsked); });
        connect(&window.Controller(), &TClientController::DialControlsSet, this,
                [this](bool) { Seen(kDialControlsAsked); });
    }
    int Count(unsigned message) const { return int(std::count(seen.begin(), seen.end(), message)); }
    std::function<void(unsigned)> probe;
    std::vector<unsigned> seen;

private:
    // Recorded before the probe runs, so a probe that calls Count finds the current request
    // included.
    void Seen(unsigned message)
    {
        seen.push_back(message);
        if (probe)
            probe(message);
    }
};

// Receives the addresses handed to the desktop.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    // QDesktopServices calls this by its name, given as a string, so it has to remain a slot with
    // one QUrl parameter.
    void Open(const QUrl &url) { urls.append(url); }
};

} // namespace

class MainWindowTest : public QObject {
    Q_OBJECT

    struct Fixture {
        // Declared first, so the test user is set up before the service, the recorder and the
        // parameters, and is torn down after them.
        testsupport::TestUser user;
        // The card served unless a test says otherwise: 437.50 at 17.50 a day is 25 days, enough
        // to raise no low-balance warning.
        fake::FakeAccountService service{cards::SubscriberCard("437.50", "17.50")};
        BoxRecorder boxes;
        // What a test changes of the client's waits, for that test alone.
        TFormMainParams params = [] {
            TFormMainParams p = WindowParams();
            // The offscreen platform has no tray: the window behaves as under
            // an X11 tray unless a test says otherwise.
            p.Tray.TrayHostProbe = [] { return TTrayHost::XEmbed; };
            // Dialling fails here (no dial-up service): keep its pause short.
            p.DialUp.DialErrorPause = std::chrono::milliseconds(1);
            return p;
        }();
    };
    // The window uses the service and the folders of the fixture, so form has to be destroyed
    // before f. The order of these two members and the resets in cleanup both see to that.
    std::unique_ptr<Fixture> f;
    std::unique_ptr<TFormMain> form;

    // Writes an ini that points each account server at the local service. It asks the fixture for
    // the addresses, so the fixture has to exist first.
    void UseServers()
    {
        WriteUnchangedIni(IniFor([this](int n) { return f->service.Address(n); }));
    }
    // Servers are numbered from 1 up to and including kAccountServers. A connection that a silent
    // server already holds stays held after the change; tests that need it to end call
    // DropConnections as well.
    void ServeEverywhere(const fake::AccountBehaviour &behaviour)
    {
        for (int n = 1; n <= fake::kAccountServers; ++n)
            f->service.SetBehaviour(n, behaviour);
    }
    // The parameters are handed over here, so a test has to change f->params, store its user and
    // choose the service's behaviour before this call. The start goes on in posted messages after
    // it returns.
    TFormMain &Start()
    {
        form = std::make_unique<TFormMain>(f->params);
        return *form;
    }
    // True as well before a refresh has begun, since it only looks for the running text. Use it
    // once the refresh is known to have started.
    bool RefreshDone() const { return !form->StatusText(0).endsWith(QStringLiteral("идет обновление")); }
    // Lets the posted messages run and any refresh end.
    // The start has ended: the dial at start, then the refresh after it.
    bool Settle() { return SettleStart(*form); }
    bool Refresh() { return RefreshAndWait(*form); }

private slots:
    void initTestCase()
    {
        // Many tests close or hide the last window. Qt would otherwise ask the application to
        // quit, and that would disturb the event loops of the tests that follow.
        QApplication::setQuitOnLastWindowClosed(false);
        SetApplicationTitle(kTitle);
        // The tests rely on their own tray probe to say which tray there is; a real tray on the
        // platform would take that control away.
        QVERIFY(!QSystemTrayIcon::isSystemTrayAvailable());
    }
    void init()
    {
        f = std::make_unique<Fixture>();
        UseServers();
    }
    void cleanup()
    {
        // A check that failed may have left a box handler that refers to the
        // ended test function's locals.
        if (f)
            f->boxes.SetOnBox({});
        if (form) {
            // A refresh that still runs talks to the fixture's service, so it has to end before
            // either is destroyed.
            QVERIFY(Settle());
            // The history recorder writes into this test's folders, which go
            // with the fixture.
            QVERIFY(WaitFor([this] { return form->Controller().HistoryWritesPending() == 0; }));
        }
        // The order matters: the window first, then the service and folders it uses.
        form.reset();
        f.reset();
    }

    // ---- Start-up ----

    void configuredStartStaysInTrayWithDialControlsOff()
    {
        StoreUser(StoredUser(/*autodial=*/false, 2));
        TFormMain &w = Start();
        MessageWatch watch(w);
        // Empty until the first refresh is taken up, so the test can tell "the controls were off"
        // from "no refresh ever came".
        std::optional<std::pair<bool, bool>> dialAtRefresh;
        watch.probe = [&](unsigned message) {
            // Looks at the controls at the moment the first refresh is taken up. Finding both off
            // proves that the start switched them off before it asked for the refresh, which the
            // state at the end could not show.
            if (message == kRefreshAsked && !dialAtRefresh)
                dialAtRefresh =
                    std::make_pair(Controls(w).BtnDialUp->isEnabled(), Controls(w).NCreateEntry->isEnabled());
        };
        // The constructor has returned, but the posted part of the start has not run. The checks
        // up to the wait describe this moment, before any request is sent.
        QVERIFY(!w.StartupEnded());
        QVERIFY(!w.ShowMainFormAtStart());
        QVERIFY(w.Controller().FirstRunDone());
        QVERIFY(w.CoolTrayIcon1->IconVisible());
        // A Qt::Tool window has no taskbar entry, which suits one that is reached through its tray
        // icon.
        QVERIFY(w.windowFlags().testFlag(Qt::Tool));
        QVERIFY(w.Controller().RefreshTimer().isActive());
        QCOMPARE(w.Controller().RefreshPeriodHours(), 2);
        // Written once the loop runs, after the icon.
        QVERIFY(WaitFor([] { return StoredText("Version") == std::optional<std::string>(bvx::kVersion); }));
        QVERIFY(f->boxes.Boxes().empty());

        QVERIFY(Settle());
        QVERIFY(dialAtRefresh.has_value());
        QCOMPARE(dialAtRefresh->first, false);
        QCOMPARE(dialAtRefresh->second, false);
        // Exactly one of each: the probe above sees only the first refresh, so a second one would
        // go unnoticed without these counts.
        QCOMPARE(watch.Count(kDialControlsAsked), 1);
        QCOMPARE(watch.Count(kRefreshAsked), 1);
        QVERIFY(w.StatusText(0).startsWith(kUpdated));
        QVERIFY(!w.isVisible());
    }

    void firstRunWritesDefaultsAndOpensTheDialogOnce()
    {
        // No user has been stored, and that is what makes this a first run. The box is already
        // recorded when the constructor returns.
        TFormMain &w = Start();
        QCOMPARE(f->boxes.Boxes().size(), size_t(1));
        const TMessageBoxRequest box = f->boxes.Boxes().front();
        QCOMPARE(box.Kind, TMsgKind::Information);
        QCOMPARE(box.Buttons, TMsgButtons::Ok);
        QCOMPARE(box.Caption, kTitle);
        QCOMPARE(box.Text, QStringLiteral("Уважаемый пользователь, перед работой с программой Balvix Вам необходимо "
                                          "сделать определенные настройки."));
        QVERIFY(SettingsExist());
        TSettings S;
        LoadSettings(S, InstallDir(), platform::FileProtection());
        QCOMPARE(S.Login, std::string("user"));
        QCOMPARE(S.AccountPeriodUpdate, 2);
        QVERIFY(S.Autorun && S.HashPassword && S.Autodial && S.Autoupdate);
        QVERIFY(WaitFor([] { return StoredText("Version") == std::optional<std::string>(bvx::kVersion); }));
        QVERIFY(w.ShowMainFormAtStart());
        // Writing the defaults does not end the first run; showing the settings dialog does, as
        // the same check further down finds.
        QVERIFY(!w.Controller().FirstRunDone());
        QVERIFY(w.Controller().RefreshTimer().isActive());
        QCOMPARE(w.Controller().RefreshPeriodHours(), 2);
        QVERIFY(w.CoolTrayIcon1->IconVisible());

        int dialogShows = 0;
        // Counts the times the dialog is shown after its first. It returns false, so the dialog
        // still receives its events.
        struct ShowCounter : QObject {
            int *count;
            explicit ShowCounter(int *c) : count(c) {}
            bool eventFilter(QObject *, QEvent *e) override
            {
                if (e->type() == QEvent::Show)
                    ++*count;
                return false;
            }
        } counter(&dialogShows);
        QWidget *modal = nullptr;
        WhenModal([&](QWidget *m) {
            modal = m;
            // The dialog is already visible when this callback runs, so its first show is counted
            // by hand and the filter counts later ones.
            ++dialogShows;
            m->installEventFilter(&counter);
            // Cancel has to be clicked from inside the callback: the dialog is modal and would
            // otherwise stay open.
            Controls(w.SettingsDialog()).BtnCancel->click();
        });
        w.show();
        QVERIFY(WaitFor([&] { return dialogShows == 1 && !w.SettingsDialog()->isVisible(); }));
        QCOMPARE(modal, static_cast<QWidget *>(w.SettingsDialog()));
        QVERIFY(w.Controller().FirstRunDone());
        // Shown and cancelled: the default login is still not the subscriber's.
        QVERIFY(!w.Controller().SettingsApplied());

        w.hide();
        w.show();
        // Gives a dialog that was wrongly posted by the second show time to appear before the
        // count is checked.
        QTest::qWait(50);
        QCOMPARE(dialogShows, 1);
        // No refresh was asked for on this path.
        QCOMPARE(f->service.Log().Count(), size_t(0));
        QCOMPARE(w.StatusText(0), QStringLiteral("Сведения о балансе:"));
        // The dialog lives on with the form, while the counter and the int it points to end with
        // this function.
        w.SettingsDialog()->removeEventFilter(&counter);
    }

    void damagedSettingsAreToldOnceThenTheStartIsAFirstRun()
    {
        // A file that is no database stands where the settings should be, so opening it fails
        // although it exists.
        testsupport::WriteFile(platform::DefaultHivePath(), "no database");
        TFormMain &w = Start();
        // The warning about the damaged file comes first, then the greeting of a first run.
        QCOMPARE(f->boxes.Boxes().size(), size_t(2));
        const TMessageBoxRequest warning = f->boxes.Boxes().front();
        QCOMPARE(warning.Kind, TMsgKind::Warning);
        QCOMPARE(warning.Buttons, TMsgButtons::Ok);
        const QString prefix = QString::fromStdString(platform::DefaultHivePath().string()) + ".broken-";
        const qsizetype at = warning.Text.indexOf(prefix);
        QVERIFY2(at > 0, qPrintable(warning.Text));
        // The name carries a suffix the test cannot know beforehand, so it is cut out of the
        // message: from the known prefix to the next comma. "... под именем /a/b.broken-1,
        // настройки ..." gives "/a/b.broken-1".
        const QString moved = warning.Text.mid(at).section(QLatin1Char(','), 0, 0);
        QCOMPARE(warning.Text, QStringLiteral("Файл настроек Balvix повреждён и не может быть прочитан. Он сохранён "
                                              "под именем %1, настройки будут созданы заново.")
                                   .arg(moved));
        // The damaged file was moved with its content unchanged, so nothing the user might still
        // recover is lost.
        QCOMPARE(testsupport::ReadFile(moved.toStdString()), std::string("no database"));
        QCOMPARE(f->boxes.Boxes().back().Text.left(24), QStringLiteral("Уважаемый пользователь, "));
        QVERIFY(w.ShowMainFormAtStart());
        TSettings S;
        LoadSettings(S, InstallDir(), platform::FileProtection());
        QCOMPARE(S.Login, std::string("user"));
    }

    // The protection key is gone (a restore of the settings without the data
    // folder): only the password is lost, the subscriber is asked for it, and
    // nothing reaches the provider until it is given.
    void lostKeyCostsThePasswordOnly()
    {
        UseServers();
        // A period of 5 differs from the default of 2, so settings replaced by defaults would show
        // in the comparison below.
        StoreUser(StoredUser(/*autodial=*/false, 5));
        const char *const names[] = {"Login",    "Password",  "Autorun", "hash", "AccountPeriodUpdate",
                                     "Autodial", "Autoupdate"};
        // Taken before the start in stored form, so the later comparison also proves that the
        // password nobody can read now was not overwritten.
        std::vector<std::optional<std::string>> stored;
        for (const char *name : names)
            stored.push_back(StoredText(name));
        // remove returns false when there was no file, so this also checks that storing the user
        // had created a key.
        QVERIFY(std::filesystem::remove(platform::DefaultProtectionKeyPath()));

        TFormMain &w = Start();
        // One box, the warning about the password. The greeting of a first run would mean that the
        // remaining settings had been taken for missing.
        QCOMPARE(f->boxes.Boxes().size(), size_t(1));
        QCOMPARE(f->boxes.Boxes().front().Kind, TMsgKind::Warning);
        QCOMPARE(f->boxes.Boxes().front().Text, UnreadablePasswordNotice(QStringLiteral("subscriber1")));
        QVERIFY(w.ShowMainFormAtStart());
        QVERIFY(!w.Controller().FirstRunDone());
        QVERIFY(!w.Controller().SettingsApplied());
        QVERIFY(w.Controller().RefreshTimer().isActive());
        // Neither the start nor a refresh asked for later sends anything.
        QVERIFY(Refresh());
        w.Controller().HourTick();
        widgettest::DeliverPosted(w);
        QCOMPARE(f->service.Log().Count(), size_t(0));
        for (std::size_t i = 0; i < std::size(names); ++i)
            QVERIFY2(StoredText(names[i]) == stored[i], names[i]);

        // The dialog comes up with the login; the subscriber types the password.
        QString loginShown, passwordShown;
        bool applied = false;
        // The callback only copies the texts into locals. A failed QCOMPARE in here would return
        // from the lambda and let the test go on, so the comparing is done after the dialog has
        // closed.
        WhenModal([&](QWidget *) {
            auto controls = Controls(w.SettingsDialog());
            loginShown = controls.EditLogin->text();
            passwordShown = controls.EditPassword->text();
            controls.EditPassword->setText(QStringLiteral("new-secret"));
            controls.BtnApply->click();
            applied = true;
        });
        w.show();
        QVERIFY(WaitFor([&] { return applied && !w.SettingsDialog()->isVisible(); }));
        QCOMPARE(loginShown, QStringLiteral("subscriber1"));
        QCOMPARE(passwordShown, QString());
        QVERIFY(w.Controller().SettingsApplied());
        // Applying the password made a new key, which the next start needs to read it back.
        QVERIFY(std::filesystem::exists(platform::DefaultProtectionKeyPath()));

        // The next refresh carries the new password.
        QVERIFY(Refresh());
        // This is the first request of the whole test, so nothing went out while the password was
        // unknown. The body carries the MD5 of what was typed.
        QCOMPARE(f->service.Log().Count(), size_t(1));
        QCOMPARE(f->service.Log().All().front().body, "userlogin=subscriber1&userpasshs=" + Md5Hex("new-secret"));
        QVERIFY(w.StatusText(0).startsWith(kUpdated));
    }

    // The large rows lie around the limit of 32-bit milliseconds: 1193 hours are 4,294,800,000 ms,
    // just under 2^32 (4,294,967,296), and 1194 hours are 4,298,400,000 ms, just over it. Zero and
    // negative periods leave the timer off.
    void periodArmsTheTimer_data()
    {
        QTest::addColumn<int>("period");
        QTest::addColumn<bool>("armed");
        QTest::newRow("0: only at start") << 0 << false;
        QTest::newRow("negative") << -5 << false;
        QTest::newRow("1 hour") << 1 << true;
        QTest::newRow("1193 hours") << 1193 << true;
        QTest::newRow("1194 hours, beyond 32-bit milliseconds") << 1194 << true;
        QTest::newRow("2^31-1 hours") << 2147483647 << true;
    }
    void periodArmsTheTimer()
    {
        QFETCH(int, period);
        QFETCH(bool, armed);
        StoreUser(StoredUser(false, period));
        TFormMain &w = Start();
        QCOMPARE(w.Controller().RefreshTimer().isActive(), armed);
        if (armed) {
            QCOMPARE(w.Controller().RefreshPeriodHours(), int64_t(period));
            // The period is kept in hours, apart from the timer's interval. A period turned into
            // milliseconds in an int would overflow for the large rows and could give a zero or
            // negative interval.
            QVERIFY(w.Controller().RefreshTimer().interval() > 0);
        }
    }

    void timerAsksForARefreshOncePerPeriod()
    {
        StoreUser(StoredUser(false, 3));
        TFormMain &w = Start();
        QVERIFY(Settle());
        // Made after the start has settled, so the refresh of the start is not among those
        // counted.
        MessageWatch watch(w);
        for (int hour = 1; hour <= 7; ++hour) {
            w.Controller().HourTick();
            widgettest::DeliverPosted(w);
            // A request that comes while a refresh runs is dropped, so each refresh has to end
            // before the next hour passes.
            QVERIFY(Settle());
            // Integer division gives the expected total: 0, 0, 1, 1, 1, 2, 2 for hours 1 to 7 with
            // a period of 3.
            QCOMPARE(watch.Count(kRefreshAsked), hour / 3);
        }
    }

    void timerTicksRefreshTheCard()
    {
        // Shortens the hour itself, so a period of 1 comes round every 20 ms and the real timer
        // can be tested instead of HourTick.
        f->params.RefreshHour = std::chrono::milliseconds(20);
        StoreUser(StoredUser(false, 1));
        Start();
        // The start accounts for one request, so three or more mean that the timer fired
        // repeatedly and not just once.
        QVERIFY(WaitFor([this] { return f->service.Log().Count() >= 3; }));
    }

    // ---- The road of one refresh ----

    void successfulRefreshShowsTheCard_data()
    {
        // The days are the balance divided by the charge without the fraction: 25 at 10 gives 2, 5
        // at 10 gives 0. The warning comes at one day or fewer, debts included. The 1E16 rows
        // check that a day count too large for a 32-bit int neither wraps nor changes the warning.
        QTest::addColumn<QString>("balance");
        QTest::addColumn<QString>("charge");
        QTest::addColumn<QString>("days");
        QTest::addColumn<bool>("warns");
        QTest::newRow("one day left") << "10"
                                      << "10"
                                      << "1" << true;
        QTest::newRow("no day left") << "5"
                                     << "10"
                                     << "0" << true;
        QTest::newRow("in debt") << "-30"
                                 << "10"
                                 << "-3" << true;
        QTest::newRow("two days left") << "25"
                                       << "10"
                                       << "2" << false;
        QTest::newRow("deep debt beyond 32 bits") << "-1E16"
                                                  << "10"
                                                  << "-1E15" << true;
        QTest::newRow("far beyond 32 bits") << "1E16"
                                            << "10"
                                            << "1E15" << false;
    }
    void successfulRefreshShowsTheCard()
    {
        QFETCH(QString, balance);
        QFETCH(QString, charge);
        QFETCH(QString, days);
        QFETCH(bool, warns);
        ServeEverywhere(
            fake::CardBehaviour(cards::SubscriberCard(balance.toStdString(), charge.toStdString(), "900100")));
        StoreUser(StoredUser());
        TFormMain &w = Start();
        // Attached after the window exists but before the refresh runs, so a balloon of the start
        // is caught.
        QSignalSpy balloons(w.CoolTrayIcon1, &TTrayIcon::BalloonShownSignal);
        const QTime before = QTime::currentTime();
        QVERIFY(Settle());
        const QTime after = QTime::currentTime();

        QCOMPARE(Controls(w).LabelFIO->text(), QStringLiteral("Смирнова Анна Павловна"));
        QCOMPARE(Controls(w).LabelRate->text(), QStringLiteral("Городской 50"));
        QCOMPARE(Controls(w).LabelDeposit->text(), balance);
        QCOMPARE(Controls(w).LabelDays->text(), days);
        QCOMPARE(Controls(w).LabelUID->text(), QStringLiteral("900100"));
        // The number from the card has been saved as well as shown; a later start without a server
        // displays the saved one.
        QCOMPARE(LoadUID(), std::string("900100"));

        const QString status = w.StatusText(0);
        QVERIFY2(status.startsWith(kUpdated), qPrintable(status));
        bool timeMatches = false;
        // The exact second of the update is unknown, so each whole second between the two readings
        // is tried. The start is cut to the second: from 12:00:00.900 to 12:00:01.200 this tries
        // :00 and :01, while steps from .900 would jump past the end and miss :01.
        for (QTime t = QTime(before.hour(), before.minute(), before.second()); t <= after && !timeMatches;
             t = t.addSecs(1))
            timeMatches = status == kUpdated + LongTimeText(t);
        QVERIFY2(timeMatches, qPrintable(status));

        QCOMPARE(w.CoolTrayIcon1->Hint(), kTitle + QStringLiteral("\n\r- на счету: ") + balance +
                                              QStringLiteral("\n\r- осталось дней: ") + days +
                                              QStringLiteral("\n\r- интернет: "));
        // The icon cycled during the refresh; it has to stop and return to its first picture.
        QVERIFY(!w.CoolTrayIcon1->CycleIcons());
        QCOMPARE(w.CoolTrayIcon1->IconIndex(), 0);
        QVERIFY(Controls(w).BtnUpdateAccount->isEnabled() && Controls(w).NMMenuAccount->isEnabled());

        if (warns) {
            QCOMPARE(balloons.count(), 1);
            QCOMPARE(balloons[0][0].toString(), QStringLiteral("Balvix - Внимание"));
            QCOMPARE(balloons[0][1].toString(),
                     QStringLiteral("Уважаемый пользователь, на вашем счету слишком мало средств!"));
            QCOMPARE(balloons[0][2].value<TBalloonKind>(), TBalloonKind::Warning);
        } else {
            QCOMPARE(balloons.count(), 0);
        }
        // The request carried the stored user.
        const auto requests = f->service.Log().All();
        QVERIFY(!requests.empty());
        // Position 0 means the body begins with this text. The hash that follows it is compared in
        // lostKeyCostsThePasswordOnly.
        QVERIFY(requests.back().body.find("userlogin=subscriber1&userpasshs=") == 0);
    }

    void cardTextsAreShownAsPlainText()
    {
        // Markup from the network is shown as it is written, never rendered.
        ServeEverywhere(fake::CardBehaviour(
            cards::CardOf({"&lt;b&gt;Смирнова&lt;/b&gt;", "subscriber1", "10",
                           "<![CDATA[<img src=\"http://x/\">Городской]]>", "1", "&lt;i&gt;7&lt;/i&gt;", "on", ""})));
        StoreUser(StoredUser());
        TFormMain &w = Start();
        QVERIFY(Settle());
        const MainWindowControls c = Controls(w);
        // The XML reader has turned the entities back into angle brackets, and the CDATA text
        // arrives as written. Both reach the label as characters.
        QCOMPARE(c.LabelFIO->text(), QStringLiteral("<b>Смирнова</b>"));
        QCOMPARE(c.LabelRate->text(), QStringLiteral("<img src=\"http://x/\">Городской"));
        QCOMPARE(c.LabelUID->text(), QStringLiteral("<i>7</i>"));
        // A QLabel left at its default format guesses whether a text is rich. With the format
        // fixed, the result doesn't depend on what the card contains.
        for (const QLabel *label : {c.LabelFIO, c.LabelRate, c.LabelDeposit, c.LabelDays, c.LabelUID})
            QCOMPARE(label->textFormat(), Qt::PlainText);
    }

    void refreshShowsTheRunningState()
    {
        // Silent servers hold the query open, so the running state cannot pass before it has been
        // checked.
        ServeEverywhere(fake::SilentBehaviour());
        StoreUser(StoredUser());
        TFormMain &w = Start();
        widgettest::DeliverPosted(w);
        QCOMPARE(w.StatusText(0), QStringLiteral("Сведения о балансе: идет обновление"));
        QCOMPARE(w.CoolTrayIcon1->Hint(), QStringLiteral("идет получение данных..."));
        QVERIFY(w.CoolTrayIcon1->CycleIcons());
        QCOMPARE(w.CoolTrayIcon1->CycleInterval(), 700);
        QVERIFY(!Controls(w).NMMenuAccount->isEnabled() && !Controls(w).NAccountUpdate->isEnabled() &&
                !Controls(w).BtnUpdateAccount->isEnabled());
        // The behaviour changes before the connections are dropped. The other way round, the
        // worker could reach the next server while it was still silent and be held again, and
        // cleanup would wait for it.
        ServeEverywhere(fake::RefusedBehaviour());
        for (int n = 1; n <= fake::kAccountServers; ++n)
            f->service.DropConnections(n);
    }

    void failureAfterSuccessKeepsTheCard_data()
    {
        QTest::addColumn<QString>("behaviour");
        QTest::addColumn<bool>("windowShown");
        QTest::addColumn<int>("code");
        QTest::newRow("refusal, in the tray") << "refusal" << false << ACC_BAD_LOGIN;
        QTest::newRow("refusal, window shown") << "refusal" << true << ACC_BAD_LOGIN;
        QTest::newRow("error page, in the tray") << "html404" << false << ACC_BAD_FORMAT;
        QTest::newRow("error page, window shown") << "html500" << true << ACC_BAD_FORMAT;
        QTest::newRow("no server, in the tray") << "refused" << false << ACC_NO_SERVER;
        QTest::newRow("no server, window shown") << "refused" << true << ACC_NO_SERVER;
    }
    void failureAfterSuccessKeepsTheCard()
    {
        QFETCH(QString, behaviour);
        QFETCH(bool, windowShown);
        QFETCH(int, code);
        // 150 at 10 a day gives 15 days; these are the values that have to survive the failure
        // below.
        ServeEverywhere(fake::CardBehaviour(cards::SubscriberCard("150.00", "10.00", "555")));
        StoreUser(StoredUser());
        TFormMain &w = Start();
        QVERIFY(Settle());
        QCOMPARE(Controls(w).LabelDays->text(), QStringLiteral("15"));

        ServeEverywhere(*fake::AccountBehaviourNamed(behaviour.toStdString(), ""));
        if (windowShown)
            w.show();
        // Leaves the list to the failing refresh alone, so the counts below begin at zero.
        f->boxes.Clear();
        QSignalSpy balloons(w.CoolTrayIcon1, &TTrayIcon::BalloonShownSignal);
        // The box comes before the status bar changes.
        QString statusDuringBox;
        f->boxes.SetOnBox([&](const TMessageBoxRequest &) { statusDuringBox = w.StatusText(0); });
        QVERIFY(Refresh());

        // The expected words come from the same table the program uses, so this test checks where
        // each text appears. The words themselves are fixed in errorTextsOfTheThreeFailures.
        const TAccountErrorText text = AccountErrorText(code);
        QVERIFY(!text.Message.isEmpty());
        QCOMPARE(Controls(w).LabelFIO->text(), QStringLiteral("Смирнова Анна Павловна"));
        QCOMPARE(Controls(w).LabelDeposit->text(), QStringLiteral("150.00"));
        QCOMPARE(Controls(w).LabelDays->text(), QStringLiteral("15"));
        QCOMPARE(Controls(w).LabelUID->text(), QStringLiteral("555"));
        QCOMPARE(w.StatusText(0), QStringLiteral("Сведения о балансе: ") + text.Short);
        // The labels keep the last good card, while the hint says the values are unknown. The two
        // differ on purpose and must not be brought into line.
        QCOMPARE(w.CoolTrayIcon1->Hint(), kTitle + QStringLiteral("\n\r- на счету: неизвестно\n\r- осталось дней: "
                                                                  "неизвестно\n\r- интернет: "));
        QCOMPARE(balloons.count(), 1);
        QCOMPARE(balloons[0][0].toString(), QStringLiteral("Balvix - Ошибка"));
        QCOMPARE(balloons[0][1].toString(), text.Message);
        QCOMPARE(balloons[0][2].value<TBalloonKind>(), TBalloonKind::Error);
        QCOMPARE(w.CoolTrayIcon1->IconIndex(), 0);
        QVERIFY(!w.CoolTrayIcon1->CycleIcons());
        if (windowShown) {
            QCOMPARE(f->boxes.Boxes().size(), size_t(1));
            QCOMPARE(f->boxes.Boxes()[0].Kind, TMsgKind::Error);
            QCOMPARE(f->boxes.Boxes()[0].Buttons, TMsgButtons::Ok);
            QCOMPARE(f->boxes.Boxes()[0].Text, text.Message);
            // Still the running text: the panel is set after the box has been answered.
            QCOMPARE(statusDuringBox, QStringLiteral("Сведения о балансе: идет обновление"));
        } else {
            QVERIFY(f->boxes.Boxes().empty());
        }
        // The handler holds a reference to a local string, so it is taken out before the function
        // ends.
        f->boxes.SetOnBox({});
    }

    void errorTextsOfTheThreeFailures()
    {
        // Each code has two texts: Message is a full sentence for the box and the balloon, Short a
        // phrase that follows the label in the status bar.
        QCOMPARE(AccountErrorText(ACC_BAD_FORMAT).Message, QStringLiteral("Неверный формат полученных данных."));
        QCOMPARE(AccountErrorText(ACC_BAD_FORMAT).Short, QStringLiteral("не верный формат полученных данных"));
        QCOMPARE(AccountErrorText(ACC_BAD_LOGIN).Message,
                 QStringLiteral("Неверные имя пользователя и пароль. Измените свои учетные данные в настройках "
                                "программы и попытайтесь еще раз."));
        QCOMPARE(AccountErrorText(ACC_BAD_LOGIN).Short, QStringLiteral("не верные имя пользователя и пароль"));
        QCOMPARE(AccountErrorText(ACC_NO_SERVER).Message,
                 QStringLiteral("Не удалось получить данные о вашей учетной карточке, т.к. сервер не был найден. "
                                "Возможно сервер в данный момент не доступен."));
        QCOMPARE(AccountErrorText(ACC_NO_SERVER).Short, QStringLiteral("не удалось связаться с сервером"));
    }

    void noServerShowsTheStoredAccountNumber()
    {
        StoreUser(StoredUser());
        // Saved before the start, as a previous successful refresh would have left it. The name
        // has no stored copy and stays empty.
        SaveUID("31337");
        ServeEverywhere(fake::RefusedBehaviour());
        TFormMain &w = Start();
        QVERIFY(Settle());
        QCOMPARE(Controls(w).LabelUID->text(), QStringLiteral("31337"));
        QCOMPARE(Controls(w).LabelFIO->text(), QString());
        QCOMPARE(w.StatusText(0), QStringLiteral("Сведения о балансе: не удалось связаться с сервером"));
        QCOMPARE(LoadUID(), std::string("31337"));
    }

    void refreshRequestWhileOneRunsIsDropped()
    {
        // Long enough that the silent server does not time out during the test; a timeout would
        // send the worker on to another server and add a request.
        f->params.AccountBounds.DataWait = std::chrono::milliseconds(60000);
        ServeEverywhere(fake::SilentBehaviour());
        StoreUser(StoredUser());
        TFormMain &w = Start();
        widgettest::DeliverPosted(w);
        QVERIFY(WaitFor([this] { return f->service.Log().Count() == 1; }));
        w.SetStatusText(1, QStringLiteral("Интернет: x")); // something to keep, too
        // Everything a refresh changes on screen, as strings, so that one comparison covers it all
        // and a failure can print it.
        const auto snapshot = [&w] {
            return QStringList{w.StatusText(0),
                               w.StatusText(1),
                               w.CoolTrayIcon1->Hint(),
                               QString::number(w.CoolTrayIcon1->CycleIcons()),
                               QString::number(Controls(w).NMMenuAccount->isEnabled()),
                               QString::number(Controls(w).NAccountUpdate->isEnabled()),
                               QString::number(Controls(w).BtnUpdateAccount->isEnabled()),
                               Controls(w).LabelUID->text()};
        };
        const QStringList before = snapshot();
        // The three ways to ask for a refresh: the controller directly, the menu handler and the
        // hour's tick.
        w.Controller().Refresh();
        w.NMMenuAccountClick();
        w.Controller().HourTick();
        widgettest::DeliverPosted(w);
        QCOMPARE(snapshot(), before);
        // A second query would run on its own thread, so it gets time to reach the service before
        // the log is counted.
        QTest::qWait(100);
        QCOMPARE(f->service.Log().Count(), size_t(1));

        // The running query brings the card: the one server that holds its
        // connection drops it, and the next server asked answers. Only that
        // server drops, so the worker's next connection is never cut too.
        ServeEverywhere(fake::CardBehaviour(cards::SubscriberCard("437.50", "17.50", "777")));
        f->service.DropConnections(f->service.Log().All().front().server);
        QVERIFY(Settle());
        QCOMPARE(Controls(w).LabelUID->text(), QStringLiteral("777"));
        // Two requests in all: the one that was dropped and the one that was answered. The three
        // requests made meanwhile added none and were not kept for later.
        QCOMPARE(f->service.Log().Count(), size_t(2));
        // Once it ended, the next request is taken.
        QVERIFY(Refresh());
        QCOMPARE(f->service.Log().Count(), size_t(3));
    }

    void windowGoneWhileAQueryRunsIsNeverPostedTo()
    {
        // The worker runs on a thread the test can wait for.
        static std::thread worker;
        // Keeps the worker waiting on the silent server until the window has been destroyed.
        f->params.AccountBounds.DataWait = std::chrono::milliseconds(60000);
        // The thread goes into a static variable, so the starter needs no capture and the join can
        // happen after the window, and everything it owned, has gone.
        f->params.AccountThreadStarter = [](std::function<void()> work) { worker = std::thread(std::move(work)); };
        ServeEverywhere(fake::SilentBehaviour());
        StoreUser(StoredUser());
        TFormMain &w = Start();
        widgettest::DeliverPosted(w);
        QVERIFY(WaitFor([this] { return f->service.Log().Count() == 1; }));

        // The program ends while every server is silent; then they answer.
        form.reset();
        // The worker gets its answer only now, so it finishes a successful query with no window
        // left to report to.
        ServeEverywhere(fake::CardBehaviour(cards::SubscriberCard("437.50", "17.50", "777")));
        f->service.DropConnections(f->service.Log().All().front().server);
        worker.join();
        // The second request proves that the worker went on after the window had gone, which is
        // the case under test.
        QCOMPARE(f->service.Log().Count(), size_t(2));
        // An event wrongly posted to the destroyed window would be delivered here, inside the
        // test, and not in a later one.
        QCoreApplication::sendPostedEvents();
    }

    // ---- Presentation ----

    void errorBoxOnlyWhileVisible()
    {
        StoreUser(StoredUser());
        TFormMain &w = Start();
        QVERIFY(Settle());
        // The same call is made twice, first hidden and then shown; the visibility of the window
        // is all that differs.
        w.ShowErrorIfVisible(QStringLiteral("в трее"));
        QVERIFY(f->boxes.Boxes().empty());
        w.show();
        w.ShowErrorIfVisible(QStringLiteral("на экране"));
        QCOMPARE(f->boxes.Boxes().size(), size_t(1));
        QCOMPARE(f->boxes.Boxes()[0].Kind, TMsgKind::Error);
        QCOMPARE(f->boxes.Boxes()[0].Text, QStringLiteral("на экране"));
    }

    // Real boxes, nothing answering them: failures while the error box is
    // open update that one box, and a refresh that starts meanwhile keeps its
    // own panel and cycling icon when the box is closed.
    void oneErrorBoxOfAKindAndItOverwritesNothing()
    {
        StoreUser(StoredUser());
        UseServers();
        ServeEverywhere(fake::RefusedBehaviour());
        TFormMain &w = Start();
        QVERIFY(Settle());
        // Takes the fixture's recorder out, so real message boxes open and stay open until
        // something closes them.
        SetMessageBoxHandler({});
        w.show();
        auto openBoxes = [] {
            std::vector<QMessageBox *> boxes;
            for (QWidget *widget : QApplication::topLevelWidgets())
                if (auto *box = qobject_cast<QMessageBox *>(widget); box && box->isVisible())
                    boxes.push_back(box);
            return boxes;
        };
        // Each of these refreshes fails while the box of the first is still open, and each has to
        // use that box again.
        for (int n = 0; n < 5; ++n)
            QVERIFY(Refresh());
        QCOMPARE(openBoxes().size(), size_t(1));
        w.ShowErrorIfVisible(QStringLiteral("Ошибка подключения"));
        QCOMPARE(openBoxes().size(), size_t(2)); // another kind
        QMessageBox *accountBox = nullptr;
        // The text tells the two boxes apart, since the order of the top-level widgets is not
        // fixed.
        for (QMessageBox *box : openBoxes())
            if (box->text() != QStringLiteral("Ошибка подключения"))
                accountBox = box;
        QVERIFY(accountBox);
        QCOMPARE(accountBox->text(), AccountErrorText(ACC_NO_SERVER).Message);

        // The next refresh is under way while the box is open: the box's
        // closing leaves it alone. The servers hold it until the checks are
        // done, so that it cannot end before them.
        ServeEverywhere(fake::SilentBehaviour());
        w.Controller().Refresh();
        widgettest::DeliverPosted(w);
        // Checked before and after the box is closed. Without this first check, the second could
        // pass on a refresh that had never started.
        QCOMPARE(w.StatusText(0), RefreshingPanel());
        QVERIFY(w.CoolTrayIcon1->CycleIcons());
        QTest::keyClick(accountBox, Qt::Key_Return);
        QVERIFY(!accountBox->isVisible());
        QCOMPARE(w.StatusText(0), RefreshingPanel());
        QVERIFY(w.CoolTrayIcon1->CycleIcons());
        ServeEverywhere(fake::RefusedBehaviour());
        for (int n = 1; n <= fake::kAccountServers; ++n)
            f->service.DropConnections(n);
        // Both checks of the running panel have passed, so the refresh is known to have begun and
        // RefreshDone can be relied on.
        QVERIFY(WaitFor([this] { return RefreshDone(); }));
        // The box of the other kind is still open, and this last failure may have opened one
        // again. Left open, they would remain top-level widgets in later tests.
        for (QMessageBox *box : openBoxes())
            box->close();
    }

    void internetTextGoesIntoTheHint()
    {
        StoreUser(StoredUser());
        TFormMain &w = Start();
        QVERIFY(Settle());
        // Only the last line of the hint changes. The balance and the 25 days from the card,
        // 437.50 at 17.50, have to stay.
        w.Controller().SetHintInternet(QStringLiteral("подключено"));
        QCOMPARE(w.Controller().Hint().Internet, QStringLiteral("подключено"));
        QCOMPARE(w.CoolTrayIcon1->Hint(), kTitle + QStringLiteral("\n\r- на счету: 437.50\n\r- осталось дней: 25"
                                                                  "\n\r- интернет: подключено"));
        w.SetStatusText(1, QStringLiteral("Интернет: подключено"));
        QCOMPARE(w.StatusText(1), QStringLiteral("Интернет: подключено"));
        // The panels are separate: writing the second leaves the first with its update time.
        QCOMPARE(w.StatusText(0).left(kUpdated.size()), kUpdated);
    }

    void dialControls()
    {
        StoreUser(StoredUser(/*autodial=*/true));
        TFormMain &w = Start();
        QVERIFY(Settle());
        // Dialling at start fails here (no dial-up library is bound): its
        // report disables the dial-up button alone.
        QVERIFY(!Controls(w).BtnDialUp->isEnabled() && Controls(w).NCreateEntry->isEnabled());
        // This call is posted, so its effect is seen after DeliverPosted. It switches both
        // controls together.
        w.Controller().SetDialControlsEnabled(false);
        widgettest::DeliverPosted(w);
        QVERIFY(!Controls(w).BtnDialUp->isEnabled() && !Controls(w).NCreateEntry->isEnabled());
        w.Controller().SetDialControlsEnabled(true);
        widgettest::DeliverPosted(w);
        QVERIFY(Controls(w).BtnDialUp->isEnabled() && Controls(w).NCreateEntry->isEnabled());
        // Acts at once and on the button alone, which is why no delivery follows and the menu item
        // stays enabled.
        w.Controller().SetDialUpButtonEnabled(false);
        QVERIFY(!Controls(w).BtnDialUp->isEnabled() && Controls(w).NCreateEntry->isEnabled());
    }

    void settingsDialogAppliesDialAtStart()
    {
        StoreUser(StoredUser(/*autodial=*/true));
        TFormMain &w = Start();
        QVERIFY(Settle());
        // After the start one control is off and the other on. Turning both off and then both on
        // means that each round has something to change.
        for (const bool dial : {false, true}) {
            // Has to be set up before the trigger, because the dialog is modal and the trigger
            // does not return until it has closed.
            WhenModal([dial, &w](QWidget *) {
                Controls(w.SettingsDialog()).cbAutoDialUp->setChecked(dial);
                Controls(w.SettingsDialog()).BtnApply->click();
            });
            Controls(w).NSettings->trigger();
            widgettest::DeliverPosted(w);
            QCOMPARE(Controls(w).BtnDialUp->isEnabled(), dial);
            QCOMPARE(Controls(w).NCreateEntry->isEnabled(), dial);
        }
    }

    // ---- Window commands ----

    void minimiseHidesToTheTray()
    {
        StoreUser(StoredUser());
        TFormMain &w = Start();
        QVERIFY(Settle());
        Controls(w).NShowWindow->trigger();
        QVERIFY(w.isVisible());
        w.showMinimized();
        QVERIFY(WaitFor([&w] { return !w.isVisible(); }));
        // Hidden but not left minimised, so that showing it from the tray brings back a normal
        // window and not an iconified one.
        QVERIFY(!w.isMinimized());
        QVERIFY(w.CoolTrayIcon1->IconVisible());
        QVERIFY(f->boxes.Boxes().empty());
    }

    void withoutATrayTheWindowIsTheWayIn()
    {
        f->params.Tray.TrayHostProbe = [] { return TTrayHost::None; };
        StoreUser(StoredUser());
        TFormMain &w = Start();
        // Two separate answers: the first is about a subscriber who must still enter settings, the
        // second also covers a desktop without a tray, where a hidden window could not be reached.
        QVERIFY(!w.ShowMainFormAtStart());
        QVERIFY(w.ShowWindowAtStart());
        QVERIFY(w.CoolTrayIcon1->IconVisible());
        // Without a tray the window needs its taskbar entry, which the Qt::Tool flag would take
        // away.
        QVERIFY(!w.windowFlags().testFlag(Qt::Tool));
        QVERIFY(Settle());
        w.show();
        w.showMinimized();
        QCoreApplication::processEvents();
        widgettest::DeliverPosted(w);
        // The reverse of the case with a tray: the window stays minimised and is not hidden.
        QVERIFY(w.isMinimized());
        QVERIFY(w.isVisible());
        QVERIFY(!w.windowFlags().testFlag(Qt::Tool));
        // Closing asks as it does with a tray.
        QSignalSpy end(&w, &TFormMain::ProgramEnd);
        f->boxes.Answer(TMsgResult::Cancel);
        w.close();
        QCOMPARE(f->boxes.Boxes().size(), size_t(1));
        QCOMPARE(f->boxes.Boxes()[0].Text, QStringLiteral("Вы действительно хотите выйти из Balvix?"));
        QCOMPARE(end.count(), 0);
    }

    void statusNotifierActivationShowsTheWindowAndASecondHidesIt()
    {
        f->params.Tray.TrayHostProbe = [] { return TTrayHost::StatusNotifier; };
        StoreUser(StoredUser());
        TFormMain &w = Start();
        QVERIFY(!w.ShowWindowAtStart());
        QVERIFY(Settle());
        QVERIFY(!w.isVisible());
        // The signal is raised on the Qt icon inside the tray object, since the offscreen platform
        // has no icon to click. With this kind of host a single activation switches the window;
        // under XEmbed it takes a double click.
        auto *icon = w.CoolTrayIcon1->findChild<QSystemTrayIcon *>();
        emit icon->activated(QSystemTrayIcon::Trigger);
        QVERIFY(w.isVisible());
        emit icon->activated(QSystemTrayIcon::Trigger);
        QVERIFY(!w.isVisible());
        emit icon->activated(QSystemTrayIcon::Trigger);
        QVERIFY(w.isVisible());
    }

    void exitChosenWhileTheCloseQuestionIsOpenLeavesTheQuestionInCharge()
    {
        StoreUser(StoredUser());
        TFormMain &w = Start();
        QVERIFY(Settle());
        QSignalSpy end(&w, &TFormMain::ProgramEnd);
        w.show();
        bool exitChosen = false;
        f->boxes.SetOnBox([&](const TMessageBoxRequest &) {
            // The handler also runs for the second question further down, and the flag keeps it
            // from choosing Exit again there.
            if (!exitChosen) {
                exitChosen = true;
                Controls(w).NExit->trigger();
            }
        });
        f->boxes.Answer(TMsgResult::Cancel);
        w.close();
        QVERIFY(exitChosen);
        // Exit alone ends the program without asking. Chosen while the question is open it ends
        // nothing, and the Cancel given to the question decides.
        QCOMPARE(end.count(), 0);
        QVERIFY(w.isVisible());
        // The next close asks again.
        f->boxes.Answer(TMsgResult::Cancel);
        w.close();
        // The first question left no state behind that would let this close pass unasked or be
        // ignored.
        QCOMPARE(f->boxes.Boxes().size(), size_t(2));
        QCOMPARE(end.count(), 0);
        QVERIFY(w.isVisible());
    }

    void closeAsksFirst_data()
    {
        QTest::addColumn<TMsgResult>("answer");
        QTest::addColumn<bool>("ends");
        QTest::newRow("OK") << TMsgResult::Ok << true;
        QTest::newRow("Cancel") << TMsgResult::Cancel << false;
    }
    void closeAsksFirst()
    {
        QFETCH(TMsgResult, answer);
        QFETCH(bool, ends);
        StoreUser(StoredUser());
        TFormMain &w = Start();
        QVERIFY(Settle());
        QSignalSpy end(&w, &TFormMain::ProgramEnd);
        w.show();
        f->boxes.Answer(answer);
        w.close();
        QCOMPARE(f->boxes.Boxes().size(), size_t(1));
        QCOMPARE(f->boxes.Boxes()[0].Kind, TMsgKind::Confirmation);
        QCOMPARE(f->boxes.Boxes()[0].Buttons, TMsgButtons::OkCancel);
        QCOMPARE(f->boxes.Boxes()[0].Text, QStringLiteral("Вы действительно хотите выйти из Balvix?"));
        // OK ends the program once and takes away both window and icon; Cancel leaves all three as
        // they were.
        QCOMPARE(end.count(), ends ? 1 : 0);
        QCOMPARE(w.isVisible(), !ends);
        QCOMPARE(w.CoolTrayIcon1->IconVisible(), !ends);
    }

    void exitItemsDoNotAsk_data()
    {
        QTest::addColumn<QString>("item");
        QTest::addColumn<bool>("windowShown");
        QTest::newRow("Выход, window shown") << "N3" << true;
        QTest::newRow("Выйти из программы, in the tray") << "NExit" << false;
    }
    void exitItemsDoNotAsk()
    {
        QFETCH(QString, item);
        QFETCH(bool, windowShown);
        StoreUser(StoredUser());
        TFormMain &w = Start();
        QVERIFY(Settle());
        if (windowShown)
            w.show();
        QSignalSpy end(&w, &TFormMain::ProgramEnd);
        // Found by object name, since the two exit items belong to different menus and carry
        // different texts.
        w.findChild<QAction *>(item)->trigger();
        QCOMPARE(end.count(), 1);
        QVERIFY(f->boxes.Boxes().empty());
        QVERIFY(!w.isVisible());
    }

    void addressesGoToTheDesktop()
    {
        StoreUser(StoredUser());
        TFormMain &w = Start();
        QVERIFY(Settle());
        UrlRecorder recorder;
        // With a handler for each scheme the desktop opens nothing during the test. The file
        // scheme is there for the help page, which is a local file.
        for (const char *scheme : {"http", "https", "file"})
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &recorder, "Open");
        Controls(w).NGoToWeb->trigger();
        Controls(w).NGoToPrivate->trigger();
        Controls(w).NHelp->trigger();
        // Removed before the comparisons, because a failed one returns at once and the handlers
        // would then point at a recorder that no longer exists.
        for (const char *scheme : {"http", "https", "file"})
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
        QCOMPARE(recorder.urls.size(), 3);
        QCOMPARE(recorder.urls[0], QUrl(QStringLiteral("http://www.provider.test/")));
        QCOMPARE(recorder.urls[1], QUrl(QStringLiteral("https://my.provider.test/cabinet")));
        QCOMPARE(recorder.urls[2], QUrl::fromLocalFile(QString::fromStdString(InstallDir() + "help/help.html")));
    }

    void trayShowsTheWindow()
    {
        StoreUser(StoredUser());
        TFormMain &w = Start();
        QVERIFY(Settle());
        auto *tray = w.CoolTrayIcon1->findChild<QSystemTrayIcon *>();
        QVERIFY(tray);
        QCOMPARE(tray->contextMenu(), Controls(w).PopupMenu1);
        emit tray->activated(QSystemTrayIcon::Trigger);
        // Under XEmbed a single click does nothing, so it cannot get in the way of the double
        // click that shows the window.
        QVERIFY(!w.isVisible());
        emit tray->activated(QSystemTrayIcon::DoubleClick);
        QVERIFY(w.isVisible());
        w.CoolTrayIcon1->HideMainForm();
        QVERIFY(!w.isVisible());
        Controls(w).NShowWindow->trigger();
        QVERIFY(w.isVisible());
    }

    void refreshButtonActsThroughTheTrayItem()
    {
        StoreUser(StoredUser());
        TFormMain &w = Start();
        QVERIFY(Settle());
        MessageWatch watch(w);
        // The handler is called directly, which works whatever the state of the button. It
        // triggers the tray item, and a disabled QAction ignores a trigger, so no request is made.
        Controls(w).NAccountUpdate->setEnabled(false);
        w.BtnUpdateAccountClick();
        widgettest::DeliverPosted(w);
        QCOMPARE(watch.Count(kRefreshAsked), 0);
        Controls(w).NAccountUpdate->setEnabled(true);
        Controls(w).BtnUpdateAccount->click();
        widgettest::DeliverPosted(w);
        QCOMPARE(watch.Count(kRefreshAsked), 1);
        // Lets the refresh that was just asked for end while the watch still exists.
        QVERIFY(Settle());
    }

    void windowLayout()
    {
        StoreUser(StoredUser());
        TFormMain &w = Start();
        // Laid out when first shown.
        w.show();
        QCOMPARE(w.windowTitle(), QStringLiteral("Balvix - информация о балансе"));
        QCOMPARE(w.width(), 489);
        // The menu bar's height depends on the font and style, so it is taken off before the
        // comparison; 211 is the height of the rest.
        QCOMPARE(w.height() - Controls(w).MainMenu1->sizeHint().height(), 211);
        QVERIFY(!w.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
        QVERIFY(w.windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
        QCOMPARE(Controls(w).GroupBox1->geometry(), QRect(3, 5, 481, 153));
        QCOMPARE(Controls(w).BtnUpdateAccount->geometry(), QRect(176, 163, 142, 25));
        QCOMPARE(Controls(w).BtnDialUp->geometry(), QRect(340, 163, 143, 25));
        QVERIFY(Controls(w).LabelDeposit->font().bold() && Controls(w).LabelUID->font().bold());
        QVERIFY(!Controls(w).LabelFIO->font().bold() && !Controls(w).Label1->font().bold());
        // The start has not been waited for, so the panels still hold their bare labels.
        QCOMPARE(w.StatusText(0), QStringLiteral("Сведения о балансе:"));
        QCOMPARE(w.StatusText(1), QStringLiteral("Интернет:"));
        QStringList menu;
        // Separators have no text, so they are written as a dash and their places are compared
        // along with the items.
        for (QAction *a : Controls(w).N1->actions())
            menu << (a->isSeparator() ? QStringLiteral("-") : a->text());
        QCOMPARE(menu, (QStringList{QStringLiteral("Создать/исправить подключение к Интернету"),
                                    QStringLiteral("Обновить данные об учетной карточке"),
                                    QStringLiteral("История баланса"), QStringLiteral("-"),
                                    QStringLiteral("Настройки Balvix"), QStringLiteral("-"), QStringLiteral("Выход")}));
        QStringList popup;
        for (QAction *a : Controls(w).PopupMenu1->actions())
            popup << (a->isSeparator() ? QStringLiteral("-") : a->text());
        QCOMPARE(popup,
                 (QStringList{QStringLiteral("Перейти на сайт провайдера"), QStringLiteral("Перейти в личный кабинет"),
                              QStringLiteral("-"), QStringLiteral("Показать окно Balvix"),
                              QStringLiteral("Обновить данные об аккуанте"), QStringLiteral("История баланса"),
                              QStringLiteral("-"), QStringLiteral("Выйти из программы")}));
    }
};

// Supplies main with a QApplication and runs the private slots in order of declaration, with init
// and cleanup around each test and each data row.
QTEST_MAIN(MainWindowTest)

#include "MainWindowTest.moc"
