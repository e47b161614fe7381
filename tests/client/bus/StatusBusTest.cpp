// The client's status service on a session bus of the test's own (a real
// dbus-daemon), with the main window against the fake account service, and
// its wake watch on a system bus of the test's own: against logind and
// NetworkManager mocked with python-dbusmock, and against the real
// NetworkManager in a network namespace of its own (as root). The test talks
// to the client over its own connection, as any program on the desktop does.
// GLib's headers first: they name a member after Qt's signals keyword.
#include "RealNm.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QDomDocument>
#include <QSignalSpy>
#include <QTest>

#include <memory>
#include <optional>

#include "AccountCard.h"
#include "BusDaemon.h"
#include "Subprocess.h"
#include "TestEnv.h"
#include "WidgetTestSupport.h"
#include "client/app/BusWiring.h"
#include "client/ui/Main.h"
#include "client/presentation/Presentation.h"
#include "client/bus/StatusService.h"
#include "tools/FakeAccountService.h"

using namespace widgettest;
using namespace std::chrono_literals;

namespace {

// The test uses this interface both ways: GetAll reads the properties on request, and
// PropertiesChanged reports each change to the recorders.
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
const QString kMockInterface = QStringLiteral("org.freedesktop.DBus.Mock");

// Opens a new connection on each call. connectToBus hands back the existing connection when a name
// is already in use, so the counter gives each call its own name (status-test-1, status-test-2 and
// so on) and thus its own unique address on the bus. It is static, so names are not reused from
// one test to the next.
QDBusConnection Connect(const std::string &address)
{
    static int serial = 0;
    return QDBusConnection::connectToBus(QString::fromStdString(address),
                                         QStringLiteral("status-test-%1").arg(++serial));
}

// A call whose answer may need this thread's event loop (the client runs here).
QDBusMessage Call(QDBusConnection &bus, const QDBusMessage &message)
{
    // The call is asynchronous because the client that must answer lives on this same thread: a
    // blocking call would hold up the very event loop that has to produce the reply. If no answer
    // comes in time, the caller gets a made-up error message, so a check for ReplyMessage fails
    // instead of hanging.
    QDBusPendingCall pending = bus.asyncCall(message);
    if (!WaitFor([&] { return pending.isFinished(); }, 60000))
        return QDBusMessage::createError(QStringLiteral("test.Timeout"), QStringLiteral("no answer"));
    return pending.reply();
}

// The PropertiesChanged signals of the client's interface from every sender
// on the bus, and the test's markers, in order of arrival.
class SpeakerRecorder : public QObject {
    Q_OBJECT
public:
    explicit SpeakerRecorder(QDBusConnection &bus)
    {
        // The empty service name matches every sender, unlike ChangeRecorder, which listens to the
        // owner of the client's name alone. The trailing QDBusMessage in the slot's signature
        // makes Qt pass the message itself, from which the sender's unique name is taken.
        bus.connect(QString(), kStatusObjectPath, kProperties, QStringLiteral("PropertiesChanged"), this,
                    SLOT(Changed(QString, QVariantMap, QStringList, QDBusMessage)));
        bus.connect(QString(), kMarkerPath, kMarkerInterface, QStringLiteral("Marker"), this,
                    SLOT(Marker(QDBusMessage)));
    }
    static inline const QString kMarkerPath = QStringLiteral("/org/balvix/test");
    static inline const QString kMarkerInterface = QStringLiteral("org.balvix.Test");
    // Sends a marker from connection: once it has arrived, everything that
    // connection sent before it has arrived too.
    static void Mark(QDBusConnection &connection)
    {
        // D-Bus keeps the order of messages between one sender and one receiver, but not across
        // senders, so a marker vouches only for the connection it was sent from.
        connection.send(QDBusMessage::createSignal(kMarkerPath, kMarkerInterface, QStringLiteral("Marker")));
    }
    // The unique names of the senders, one per signal.
    QStringList speakers;
    QStringList markers;

public slots:
    void Changed(const QString &interface, const QVariantMap &, const QStringList &, const QDBusMessage &message)
    {
        // PropertiesChanged names the interface it is about in its first argument, and an object
        // can carry several, so signals for other interfaces are dropped here.
        if (interface == kStatusInterface)
            speakers << message.service();
    }
    void Marker(const QDBusMessage &message) { markers << message.service(); }
};

// The PropertiesChanged signals of the client, in order of arrival.
class ChangeRecorder : public QObject {
    Q_OBJECT
public:
    explicit ChangeRecorder(QDBusConnection &bus)
    {
        // Matching on the well-known name limits the recording to whichever connection owns it.
        // The match starts here, so a test that wants the start-up's changes builds the recorder
        // before Start, and one that doesn't builds it after Idle.
        bus.connect(kStatusServiceName, kStatusObjectPath, kProperties, QStringLiteral("PropertiesChanged"), this,
                    SLOT(Changed(QString, QVariantMap, QStringList)));
    }
    // One map per signal, holding only the properties that signal changed; a missing key means no
    // change, not an empty value.
    std::vector<QVariantMap> changes;
    // The values State took, in order.
    QStringList States() const
    {
        // A change without State adds nothing. For example {State: refreshing}, {Internet: ...},
        // {State: idle, Deposit: ...} gives refreshing, idle.
        QStringList states;
        for (const QVariantMap &change : changes)
            if (change.contains(QStringLiteral("State")))
                states << change.value(QStringLiteral("State")).toString();
        return states;
    }

public slots:
    void Changed(const QString &interface, const QVariantMap &changed, const QStringList &)
    {
        if (interface == kStatusInterface)
            changes.push_back(changed);
    }
};

// A python-dbusmock template serving on the test's system bus.
class Mock {
public:
    // Returns only once the mock owns its name on the bus; without the wait, a client started next
    // could look for the service before it is there. The connection is used just for that question
    // and must be on the same bus as address.
    Mock(const std::string &address, QDBusConnection &connection, const char *templateName, const QString &name)
        : process_({"/usr/bin/python3", "-m", "dbusmock", "--system", "--template", templateName}, Options(address))
    {
        if (!WaitFor([&] { return connection.interface()->isServiceRegistered(name).value(); }, 60000))
            throw std::runtime_error(std::string("dbusmock did not bring up ") + templateName);
    }

private:
    static testsupport::SubprocessOptions Options(const std::string &address)
    {
        testsupport::SubprocessOptions options;
        // dbusmock's --system option connects to the system bus, and this variable decides which
        // one that is: the test's own daemon instead of the machine's.
        options.env = {"DBUS_SYSTEM_BUS_ADDRESS=" + address};
        options.input = testsupport::Stream::Null();
        options.output = testsupport::Stream::Null();
        return options;
    }
    testsupport::Subprocess process_;
};

} // namespace

// Runs the client, its buses and the fake provider inside one process and thread, so each wait has
// to let events through. init() builds a fresh Fixture, a test changes the waits in it and the
// servers' behaviour, then Start() or StartWatchingWakes() brings up the window and the bus
// wiring. The waits are read at that moment, so a later change of them has no effect. cleanup()
// takes everything down from the users to what they use.
class StatusBusTest : public QObject {
    Q_OBJECT

    struct Fixture {
        // The order of these members matters: the session daemon must exist before the two
        // connections ask for its address, and destruction in reverse order drops the connections
        // before their daemon goes.
        testsupport::TestUser user;
        fake::FakeAccountService service{cards::SubscriberCard("437.50", "17.50")};
        BoxRecorder boxes;
        testsupport::BusDaemon session{testsupport::BusDaemon::Kind::Session};
        // Two connections, so that the client and the test are separate parties on the bus
        // although they share a process.
        QDBusConnection clientBus = Connect(session.Address());
        QDBusConnection testBus = Connect(session.Address());
        // What a test changes of the client's waits, for that test alone.
        TFormMainParams params = WindowParams();
        std::chrono::milliseconds wakeSpacing = kWakeRefreshSpacing;
        // Most wake tests wake right after the start's refresh: unspaced from it.
        std::chrono::milliseconds refreshSpacing = 0ms;
        std::chrono::milliseconds networkWait = kResumeNetworkWait;
        // Most tests ask for more than one refresh over the bus: unspaced.
        std::chrono::milliseconds busSpacing = 0ms;
        // A QDBusConnection is only a handle: Qt keeps a named connection open in its own registry
        // until it is disconnected by name, so destroying the members alone would leave both
        // connections open.
        ~Fixture()
        {
            QDBusConnection::disconnectFromBus(clientBus.name());
            QDBusConnection::disconnectFromBus(testBus.name());
        }
    };
    // The system bus and its mocks, for the wake tests: logind, and
    // NetworkManager unless the test goes without.
    struct System {
        // By the time this body runs, bus, connection and the logind mock are already built in the
        // order of their declaration; NetworkManager's mock comes last and is optional. Keep the
        // bus first, since the others take its address.
        explicit System(bool withNetworkManager = true)
        {
            if (withNetworkManager)
                networkManager.emplace(bus.Address(), connection, "networkmanager",
                                       QStringLiteral("org.freedesktop.NetworkManager"));
        }
        testsupport::BusDaemon bus{testsupport::BusDaemon::Kind::System};
        QDBusConnection connection = Connect(bus.Address());
        Mock logind{bus.Address(), connection, "logind", QStringLiteral("org.freedesktop.login1")};
        std::optional<Mock> networkManager;
        ~System() { QDBusConnection::disconnectFromBus(connection.name()); }
    };
    // The real NetworkManager on its own system bus, logind mocked beside it.
    struct RealSystem {
        // Declared first because both the connection and the logind mock need the address of the
        // bus it brings along.
        pondialtest::RealNm nm;
        QDBusConnection connection = Connect(nm.busAddress());
        Mock logind{nm.busAddress(), connection, "logind", QStringLiteral("org.freedesktop.login1")};
        ~RealSystem() { QDBusConnection::disconnectFromBus(connection.name()); }
    };
    // Each of these is filled only when a test needs it. At most one of sys and realSys is set in
    // a test, and MockCall picks its connection by that.
    std::unique_ptr<Fixture> f;
    std::unique_ptr<System> sys;
    std::unique_ptr<RealSystem> realSys;
    std::unique_ptr<TFormMain> form;
    std::unique_ptr<TBusWiring> desktop;

    // Every server gets the same behaviour, so the outcome does not depend on which of them the
    // client asks. Servers are numbered from 1.
    void ServeEverywhere(const fake::AccountBehaviour &behaviour)
    {
        for (int n = 1; n <= fake::kAccountServers; ++n)
            f->service.SetBehaviour(n, behaviour);
    }
    // The client as main() starts it: the window, then the buses. Without
    // stored settings it is a first run.
    void Start(const QDBusConnection &sessionBus, const QDBusConnection &systemBus = QDBusConnection(QString()),
               const std::optional<TSettings> &stored = StoredUser())
    {
        // The settings must be stored before the window is built, so that the client finds them at
        // its start. With nullopt nothing is written.
        if (stored)
            StoreUser(*stored);
        // Copied here because the window receives its waits through params, while the wiring below
        // takes its own as arguments.
        f->params.WakeAfterRefreshSpacing = f->refreshSpacing;
        form = std::make_unique<TFormMain>(f->params);
        desktop =
            std::make_unique<TBusWiring>(*form, sessionBus, systemBus, f->wakeSpacing, f->networkWait, f->busSpacing);
    }
    // The client started on system, its start-up over; then its wake watch
    // watched: the wakes it sees, the refreshes it asks for, and the
    // provider's requests until then.
    std::optional<QSignalSpy> seen, asked;
    // The provider's request count once start-up is over; the wake tests compare against it, so
    // the start's own requests don't enter their sums.
    size_t requestsBefore = 0;
    bool StartWatchingWakes(const QDBusConnection &system, const std::optional<TSettings> &stored = StoredUser())
    {
        Start(f->clientBus, system, stored);
        // The spies go on after the start-up refresh has ended, so their counts start at zero for
        // the test's own wakes. The connectivity may still be unknown on return, as it arrives
        // over the bus; tests that depend on it wait for Connectivity() first.
        if (!Idle())
            return false;
        seen.emplace(&desktop->Wake(), &TWakeWatch::WakeSeen);
        asked.emplace(&desktop->Wake(), &TWakeWatch::RefreshAsked);
        requestsBefore = f->service.Log().Count();
        return true;
    }
    // Lets the posted messages run (the start-up's refresh among them) and the
    // refresh they started end.
    bool Idle()
    {
        // The delivery has to come first. A refresh that is still only posted has not changed the
        // state yet, so the wait below would find the client idle at once and return before the
        // refresh began.
        widgettest::DeliverPosted(*form);
        return WaitFor([this] { return form->Controller().Board().Status().State != kStateRefreshing; });
    }
    // Reads the properties as another program would, over the bus and not from the board. An error
    // or an empty answer gives an empty map, so a comparison with a real value then fails.
    QVariantMap Properties()
    {
        QDBusMessage get = QDBusMessage::createMethodCall(kStatusServiceName, kStatusObjectPath, kProperties,
                                                          QStringLiteral("GetAll"));
        get << kStatusInterface;
        const QDBusMessage reply = Call(f->testBus, get);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return {};
        // The a{sv} dictionary arrives as a QDBusArgument still to be unpacked, hence qdbus_cast
        // and not a plain toMap().
        return qdbus_cast<QVariantMap>(reply.arguments().at(0));
    }
    // A ReplyMessage here means only that the call was answered. Refresh is answered in the same
    // way when it starts nothing, so tests look at the states or the provider's log to learn
    // whether a query ran.
    QDBusMessage Invoke(const QString &method)
    {
        return Call(f->testBus,
                    QDBusMessage::createMethodCall(kStatusServiceName, kStatusObjectPath, kStatusInterface, method));
    }
    // This call blocks, which is fine here: the bus daemon answers it, a process of its own, not
    // the client on this thread.
    bool Registered() { return f->testBus.interface()->isServiceRegistered(kStatusServiceName).value(); }
    // Calls a method of dbusmock's control interface on the service the path belongs to. The
    // blocking call works because the mocks are separate processes. Needs sys or realSys to be
    // set. On failure QVERIFY2 marks the test as failed but returns only from this helper.
    void MockCall(const QString &path, const QString &method, const QVariantList &args)
    {
        const QString service = path.contains(QLatin1String("login1"))
                                    ? QStringLiteral("org.freedesktop.login1")
                                    : QStringLiteral("org.freedesktop.NetworkManager");
        QDBusMessage call = QDBusMessage::createMethodCall(service, path, kMockInterface, method);
        call.setArguments(args);
        const QDBusMessage reply = (sys ? sys->connection : realSys->connection).call(call);
        QVERIFY2(reply.type() == QDBusMessage::ReplyMessage, qPrintable(reply.errorMessage()));
    }
    void PrepareForSleep(bool start)
    {
        // EmitSignal takes the signal's interface, name and signature, then a list of its
        // arguments; here that is a single boolean matching signature b. logind sends true before
        // the sleep and false after the resume.
        MockCall(QStringLiteral("/org/freedesktop/login1"), QStringLiteral("EmitSignal"),
                 {QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"),
                  QStringLiteral("b"), QVariant::fromValue(QVariantList{start})});
    }
    // nmcli against the real NetworkManager; false, with its log, when it fails.
    bool Nmcli(const std::vector<std::string> &args)
    {
        // args needs at least two words, the object and the command, since the failure message
        // reads both with at().
        std::vector<std::string> command{"/usr/bin/nmcli"};
        command.insert(command.end(), args.begin(), args.end());
        if (testsupport::Run(command).status == 0)
            return true;
        qWarning("nmcli %s %s failed; NetworkManager's log:\n%s", args.at(0).c_str(), args.at(1).c_str(),
                 realSys->nm.Log().c_str());
        return false;
    }
    // Sets NetworkManager's connectivity in the mock: the tests use 4 for full, 3 for limited, 2
    // for portal and 1 for none. The value must stay unsigned, as the property has D-Bus type u.
    void SetConnectivity(uint connectivity)
    {
        MockCall(QStringLiteral("/org/freedesktop/NetworkManager"), QStringLiteral("SetConnectivity"),
                 {QVariant::fromValue(connectivity)});
    }

private slots:
    void initTestCase()
    {
        // Windows come and go with each test in this one process; by default Qt would quit the
        // application when the last of them closes, and with it the event loop later tests rely
        // on.
        QApplication::setQuitOnLastWindowClosed(false);
        SetApplicationTitle(kAppTitle);
    }
    void init()
    {
        // A new user, provider and session bus for each test, so no settings, log counts or bus
        // names carry over.
        f = std::make_unique<Fixture>();
        QVERIFY(f->clientBus.isConnected());
        QVERIFY(f->testBus.isConnected());
        // Points the client at the fake provider's addresses. It has to be in place before Start()
        // builds the window.
        WriteUnchangedIni(IniFor([this](int n) { return f->service.Address(n); }));
    }
    void cleanup()
    {
        // A refresh still running is allowed to end before the window goes. There is no window
        // when a test stopped before Start().
        if (form)
            QVERIFY(Idle());
        // From here on the order is that of dependence: the spies watch the wake watch reached
        // through desktop, desktop refers to the window, and both use the buses and the provider,
        // which therefore go last.
        seen.reset();
        asked.reset();
        desktop.reset();
        form.reset();
        sys.reset();
        realSys.reset();
        f.reset();
    }

    void cardIsPublishedAsTheWindowShowsIt()
    {
        // Built before Start so that the first refreshing is caught as well; the expected list is
        // the whole history of the start.
        ChangeRecorder recorder(f->testBus);
        Start(f->clientBus);
        QVERIFY(desktop->Service().Published());
        QVERIFY(Registered());
        QVERIFY(WaitFor([&] { return recorder.States() == QStringList({"refreshing", "idle"}); }));

        // Values are compared with the window's labels and also with literals: the first shows
        // that bus and window agree, the second that they don't agree on something empty or wrong.
        const QVariantMap p = Properties();
        const MainWindowControls c = Controls(form);
        QCOMPARE(p.value("Name").toString(), c.LabelFIO->text());
        QCOMPARE(p.value("Name").toString(), QStringLiteral("Смирнова Анна Павловна"));
        QCOMPARE(p.value("Tariff").toString(), c.LabelRate->text());
        QCOMPARE(p.value("Deposit").toString(), QStringLiteral("437.50"));
        // The card is made with 437.50 and 17.50, and 437.50 / 17.50 = 25. RunsOutOn below is the
        // same 25 days counted from today.
        QCOMPARE(p.value("Days").toString(), QStringLiteral("25"));
        QCOMPARE(p.value("AccountNumber").toString(), c.LabelUID->text());
        QCOMPARE(p.value("LowBalance"), QVariant(false));
        QCOMPARE(p.value("State").toString(), kStateIdle);
        QCOMPARE(p.value("LastError").toString(), QString());
        QCOMPARE(p.value("Internet").toString(), QString());
        QCOMPARE(p.value("RunsOutOn").toString(), QDate::currentDate().addDays(25).toString(Qt::ISODate));
        // Qt parses an ISO string as UTC only when the string says so, with a trailing Z; without
        // it the time would be read as local and the timeSpec check would fail.
        const QDateTime updated = QDateTime::fromString(p.value("LastUpdate").toString(), Qt::ISODate);
        QVERIFY(updated.isValid());
        QCOMPARE(updated.timeSpec(), Qt::UTC);
        // The hour's margin leaves room for a slow run, yet a time shifted by a whole hour or
        // more, such as local time labelled as UTC, is caught.
        QVERIFY(qAbs(updated.secsTo(QDateTime::currentDateTimeUtc())) < 3600);
        // The change that brought the card carried it whole.
        QCOMPARE(recorder.changes.back().value("Deposit").toString(), QStringLiteral("437.50"));
        QCOMPARE(recorder.changes.back().value("LastUpdate"), p.value("LastUpdate"));
    }

    void lowBalanceFollowsTheWarningRule()
    {
        f->service.SetBehaviours({fake::CardBehaviour(cards::SubscriberCard("15.00", "10.00")),
                                  fake::CardBehaviour(cards::SubscriberCard("15.00", "10.00")),
                                  fake::CardBehaviour(cards::SubscriberCard("15.00", "10.00"))});
        Start(f->clientBus);
        // 15.00 / 10.00 is 1.5, shown as 1 whole day. Waiting for the days makes sure the card has
        // reached the board before LowBalance is read; the card of 25 days in the first test gives
        // false.
        QVERIFY(WaitFor([&] { return form->Controller().Board().Status().Days == "1"; }));
        QCOMPARE(Properties().value("LowBalance"), QVariant(true));
    }

    // Compares what the running client tells about its interface with the XML file, as sorted
    // lines of tag, name, type and access. Order and annotations don't count, and only direct
    // children are read, so arguments of methods are not compared.
    void interfaceMatchesTheIntrospectionFileInTheTree()
    {
        Start(f->clientBus);
        const QDBusMessage reply =
            Call(f->testBus, QDBusMessage::createMethodCall(kStatusServiceName, kStatusObjectPath,
                                                            QStringLiteral("org.freedesktop.DBus.Introspectable"),
                                                            QStringLiteral("Introspect")));
        QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
        const auto members = [](const QString &xml) {
            QDomDocument doc;
            doc.setContent(xml);
            QStringList found;
            const QDomNodeList interfaces = doc.elementsByTagName(QStringLiteral("interface"));
            for (int i = 0; i < interfaces.size(); ++i) {
                const QDomElement interface = interfaces.at(i).toElement();
                // The live answer also lists the standard interfaces Qt adds to each object, such
                // as Properties, which would otherwise show up as differences.
                if (interface.attribute("name") != kStatusInterface)
                    continue;
                for (QDomElement e = interface.firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
                    if (e.tagName() != QLatin1String("annotation"))
                        found << e.tagName() + ' ' + e.attribute("name") + ' ' + e.attribute("type") + ' ' +
                                     e.attribute("access");
            }
            found.sort();
            return found;
        };
        const QString file = QString::fromStdString(
            testsupport::ReadFile(testsupport::SourceDir() / "client" / "bus" / "org.balvix.Client1.xml"));
        QCOMPARE(members(reply.arguments().at(0).toString()), members(file));
        // Two empty lists would be equal too, so the size is fixed: 11 properties and the methods
        // Refresh and ShowWindow make 13. Adding a member to the interface means raising this
        // number.
        QCOMPARE(members(file).size(), 13);
    }

    void refusalIsPublishedAsFailedAndKeepsTheCard()
    {
        Start(f->clientBus);
        QVERIFY(Idle());
        ChangeRecorder recorder(f->testBus);
        // The provider answers, but with a refusal, which the client reports as ACC_BAD_LOGIN;
        // that differs from no server answering, tested below. The card from the start must stay
        // in the other properties.
        ServeEverywhere(fake::BodyBehaviour("0\r\n"));
        QCOMPARE(Invoke("Refresh").type(), QDBusMessage::ReplyMessage);
        QVERIFY2(WaitFor([&] {
                     return recorder.States() == QStringList({"refreshing", "failed"});
                 }),
                 qPrintable(recorder.States().join(',')));

        const QVariantMap p = Properties();
        QCOMPARE(p.value("State").toString(), kStateFailed);
        QCOMPARE(p.value("LastError").toString(), AccountErrorText(ACC_BAD_LOGIN).Message);
        QCOMPARE(p.value("Deposit").toString(), QStringLiteral("437.50"));
        QCOMPARE(p.value("Name").toString(), Controls(form).LabelFIO->text());

        // The next card clears the error.
        ServeEverywhere(fake::CardBehaviour(cards::SubscriberCard("437.50", "17.50")));
        QCOMPARE(Invoke("Refresh").type(), QDBusMessage::ReplyMessage);
        // The recorder still holds the earlier refreshing and failed, so only the end of the list
        // is checked.
        QVERIFY(WaitFor([&] { return recorder.States().endsWith("idle"); }));
        QCOMPARE(Properties().value("LastError").toString(), QString());
    }

    void noServerShowsTheStoredAccountNumber()
    {
        Start(f->clientBus);
        QVERIFY(Idle());
        // No server gives an answer (an empty body counts as none).
        ServeEverywhere(*fake::AccountBehaviourNamed("empty", cards::SubscriberCard("1", "1")));
        ChangeRecorder recorder(f->testBus);
        QCOMPARE(Invoke("Refresh").type(), QDBusMessage::ReplyMessage);
        QVERIFY(WaitFor([&] { return recorder.States().endsWith("failed"); }));
        const QVariantMap p = Properties();
        QCOMPARE(p.value("LastError").toString(), AccountErrorText(ACC_NO_SERVER).Message);
        QCOMPARE(p.value("AccountNumber").toString(), QStringLiteral("2048001"));
    }

    void refreshWhileAQueryRunsIsDropped()
    {
        Start(f->clientBus);
        QVERIFY(Idle());
        // A server that takes the request and says nothing keeps the query running for as long as
        // the test needs.
        ServeEverywhere(fake::SilentBehaviour());
        ChangeRecorder recorder(f->testBus);
        const size_t before = f->service.Log().Count();

        QCOMPARE(Invoke("Refresh").type(), QDBusMessage::ReplyMessage);
        QVERIFY(WaitFor([&] { return Properties().value("State") == kStateRefreshing; }));
        // Waits until the request is really at the server, so the two calls below fall into a
        // running query and not before it.
        QVERIFY(WaitFor([&] { return f->service.Log().Count() == before + 1; }));
        // Two more while it runs: both are answered and run nothing.
        QCOMPARE(Invoke("Refresh").type(), QDBusMessage::ReplyMessage);
        QCOMPARE(Invoke("Refresh").type(), QDBusMessage::ReplyMessage);
        // Were one of the two calls queued for later, it would run here and show itself in the
        // state or in the request count.
        widgettest::DeliverPosted(*form);
        QCOMPARE(Properties().value("State").toString(), kStateRefreshing);

        // The silent server lets go; the next one answers with the card.
        ServeEverywhere(fake::CardBehaviour(cards::SubscriberCard("400.00", "20.00")));
        // The behaviour was changed first, so the server tried next answers with the card. All
        // servers are dropped because the test does not ask which one holds the request.
        for (int n = 1; n <= fake::kAccountServers; ++n)
            f->service.DropConnections(n);
        QVERIFY(WaitFor([&] { return recorder.States() == QStringList({"refreshing", "idle"}); }));
        QCOMPARE(Properties().value("Deposit").toString(), QStringLiteral("400.00"));
        widgettest::DeliverPosted(*form);
        // One query: the silent attempt and the one that answered.
        QCOMPARE(f->service.Log().Count(), before + 2);
        QCOMPARE(recorder.States(), QStringList({"refreshing", "idle"}));
    }

    void busRefreshesAreSpacedAndOneAtATime()
    {
        // An hour outlasts the test, so at most one refresh over the bus can get through, whatever
        // the speed of the machine.
        f->busSpacing = std::chrono::hours(1);
        Start(f->clientBus);
        QVERIFY(Idle());

        // The tray's refresh is not limited; a call while it runs runs
        // nothing and takes no turn.
        ServeEverywhere(fake::SilentBehaviour());
        size_t before = f->service.Log().Count();
        form->NAccountUpdateClick();
        QVERIFY(WaitFor([&] { return f->service.Log().Count() == before + 1; }));
        QCOMPARE(Invoke("Refresh").type(), QDBusMessage::ReplyMessage);
        ServeEverywhere(fake::CardBehaviour(cards::SubscriberCard("437.50", "17.50")));
        for (int n = 1; n <= fake::kAccountServers; ++n)
            f->service.DropConnections(n);
        QVERIFY(Idle());
        QCOMPARE(f->service.Log().Count(), before + 2); // the silent attempt and the one that answered

        // Fifty calls in a row: one refresh, one request to the provider.
        before = f->service.Log().Count();
        // Each call lets events run, so the first call's query may well end during the loop; the
        // calls after that are held back by the spacing, not by a running query. The single
        // request also shows that neither the start's refresh nor the call made during the tray's
        // refresh used up the turn: otherwise there would be none.
        for (int call = 0; call < 50; ++call)
            QCOMPARE(Invoke("Refresh").type(), QDBusMessage::ReplyMessage);
        QVERIFY(Idle());
        QCOMPARE(f->service.Log().Count(), before + 1);

        // The window's own refresh still runs at once.
        form->NAccountUpdateClick();
        QVERIFY(WaitFor([&] { return f->service.Log().Count() == before + 2; }));
    }

    void showWindowShowsTheMainWindow()
    {
        Start(f->clientBus);
        QVERIFY(!form->isVisible());
        QCOMPARE(Invoke("ShowWindow").type(), QDBusMessage::ReplyMessage);
        // The reply does not promise that the window is already up, hence a wait and not a direct
        // check.
        QVERIFY(WaitFor([&] { return form->isVisible(); }));
    }

    void internetStateIsPublished()
    {
        f->params.DialUp.DialErrorPause = std::chrono::milliseconds(1);
        Start(f->clientBus);
        QVERIFY(Idle());
        ChangeRecorder recorder(f->testBus);
        // The error is reported straight to the dial-up part, so no connection is dialled. The
        // comparison of the whole map below shows that only Internet changed and no card field
        // came with it.
        form->Controller().DialUp().ReportDialError(kLinkDropped);
        QVERIFY(WaitFor([&] { return !recorder.changes.empty(); }));
        QCOMPARE(recorder.changes.back(), (QVariantMap{{"Internet", QStringLiteral("соединение разорвано")}}));
        QCOMPARE(Properties().value("Internet").toString(), QStringLiteral("соединение разорвано"));
    }

    void nameIsReleasedWhenTheClientEnds()
    {
        Start(f->clientBus);
        QVERIFY(Registered());
        // Only the wiring goes; the connection stays open. So the name is free because the client
        // gave it up, not because the bus dropped a closed connection.
        desktop.reset();
        QVERIFY(!Registered());
        // A client that takes the name later gets it.
        desktop = std::make_unique<TBusWiring>(*form, f->clientBus, QDBusConnection(QString()));
        QVERIFY(Registered());
    }

    void secondClientLeavesTheNameToTheFirstAndSaysNothing()
    {
        Start(f->clientBus);
        QVERIFY(Idle());
        SpeakerRecorder recorder(f->testBus);
        // Names on the bus belong to a connection, so the second client needs one of its own to
        // compete with the first.
        QDBusConnection other = Connect(f->session.Address());
        const QString owner = f->clientBus.baseService();
        const QString secondAddress = other.baseService();
        TStatusBoard board;
        {
            // The inner block ends the second service while the first still runs; the check after
            // it shows that this does not take the name from its owner.
            TStatusService second(board, {}, other);
            QVERIFY(!second.Published());
            QVERIFY(!second.Error().isEmpty());

            // Its board changes, and it says nothing of it.
            board.RefreshStarted();
            board.InternetShown(QStringLiteral("подключено"));
            // Silence can only be checked once it is certain that nothing is still on its way: the
            // marker follows the board's changes on the same connection, so a signal sent before
            // it would have been recorded by now.
            SpeakerRecorder::Mark(other);
            QVERIFY(WaitFor([&] { return recorder.markers.contains(secondAddress); }));
            QCOMPARE(recorder.speakers, QStringList());

            // Under its own address there is no object to ask.
            QDBusMessage get =
                QDBusMessage::createMethodCall(secondAddress, kStatusObjectPath, kProperties, QStringLiteral("GetAll"));
            get << kStatusInterface;
            const QDBusMessage reply = Call(f->testBus, get);
            // The connection itself is reachable, so this error comes from it and says that no
            // object is registered under the path, as opposed to no such address.
            QCOMPARE(reply.type(), QDBusMessage::ErrorMessage);
            QCOMPARE(reply.errorName(), QStringLiteral("org.freedesktop.DBus.Error.UnknownObject"));

            // The owner goes on answering and speaking.
            QCOMPARE(Properties().value("Name").toString(), QStringLiteral("Смирнова Анна Павловна"));
            QCOMPARE(Invoke("Refresh").type(), QDBusMessage::ReplyMessage);
            // One refresh gives at least two signals, refreshing and then its result; all of them
            // must come from the owner's unique address.
            QVERIFY(WaitFor([&] { return recorder.speakers.size() >= 2; }));
            QCOMPARE(recorder.speakers, QStringList(recorder.speakers.size(), owner));
        }
        QVERIFY(Registered());
        QDBusConnection::disconnectFromBus(other.name());
    }

    void withoutBusesTheClientRunsAsBefore()
    {
        // A QDBusConnection made from a name that was not connected is a disconnected one; it
        // stands for a desktop without buses. The window must still fetch and show the card.
        Start(QDBusConnection(QString()), QDBusConnection(QString()));
        QVERIFY(!desktop->Service().Published());
        QCOMPARE(desktop->Service().Error(), NoSessionBusText());
        QVERIFY(Idle());
        QCOMPARE(Controls(form).LabelDeposit->text(), QStringLiteral("437.50"));
        QCOMPARE(form->Controller().Board().Status().Deposit, QStringLiteral("437.50"));
        QVERIFY(!Registered());
    }

    // ---- Fresh after resume and reconnection ----

    void resumeRefreshesOnceTheNetworkIsBack()
    {
        f->networkWait = std::chrono::hours(1); // only NetworkManager's report lets it go
        sys = std::make_unique<System>();
        QVERIFY(StartWatchingWakes(sys->connection));
        // The wake watch learns the connectivity over the bus. Going on before it knows of 4 would
        // leave the later drop to 1 without a known state to drop from.
        QVERIFY(WaitFor([&] { return desktop->Wake().Connectivity() == 4; }));

        // The network goes with the sleep; the resume finds it still gone.
        PrepareForSleep(true);
        SetConnectivity(1);
        QVERIFY(WaitFor([&] { return desktop->Wake().Connectivity() == 1; }));
        PrepareForSleep(false);
        QVERIFY(WaitFor([&] { return seen->count() == 1; }));
        QCOMPARE(seen->at(0).at(0).toString(), QStringLiteral("resume"));
        // With the wait set to an hour, no timer can have asked; the refresh is owed until
        // NetworkManager reports full connectivity, and the 2 set next is not enough.
        QCOMPARE(asked->count(), 0);
        QVERIFY(desktop->Wake().RefreshOwed());
        SetConnectivity(2);
        QVERIFY(WaitFor([&] { return desktop->Wake().Connectivity() == 2; }));
        QCOMPARE(asked->count(), 0);

        // Full connectivity: the one refresh, and nothing owed after it.
        SetConnectivity(4);
        QVERIFY(WaitFor([&] { return asked->count() == 1; }));
        QVERIFY(WaitFor([&] { return f->service.Log().Count() == requestsBefore + 1; }));
        QVERIFY(Idle());
        QVERIFY(!desktop->Wake().RefreshOwed());
        // Checked again after the refresh has ended, so a second one started by the same wake
        // would be noticed.
        QCOMPARE(asked->count(), 1);
        QCOMPARE(form->Controller().Board().Status().State, kStateIdle);
        QCOMPARE(f->service.Log().Count(), requestsBefore + 1);
    }

    void resumeWithoutFullConnectivityRefreshesAfterTheNetworkWait_data()
    {
        QTest::addColumn<bool>("networkManager");
        QTest::newRow("limited connectivity") << true;
        QTest::newRow("no NetworkManager") << false;
    }
    void resumeWithoutFullConnectivityRefreshesAfterTheNetworkWait()
    {
        QFETCH(bool, networkManager);
        // Short enough to wait for, long enough to measure. Neither row reaches full connectivity,
        // so only this wait can let the refresh go.
        f->networkWait = 300ms;
        sys = std::make_unique<System>(networkManager);
        QVERIFY(StartWatchingWakes(sys->connection));
        if (networkManager) {
            SetConnectivity(3);
            QVERIFY(WaitFor([&] { return desktop->Wake().Connectivity() == 3; }));
        }

        // The refresh comes no sooner than the wait after the resume was seen.
        using Clock = std::chrono::steady_clock;
        // The slots run within the signal's own emission, as the spies do, so once asked counts 1
        // both times are set. A steady clock keeps changes of the system time out of the
        // difference.
        std::optional<Clock::time_point> seenAt, askedAt;
        connect(&desktop->Wake(), &TWakeWatch::WakeSeen, this, [&] { seenAt = Clock::now(); });
        connect(&desktop->Wake(), &TWakeWatch::RefreshAsked, this, [&] { askedAt = Clock::now(); });
        PrepareForSleep(false);
        QVERIFY(WaitFor([&] { return asked->count() == 1; }));
        QCOMPARE(seen->count(), 1);
        QVERIFY(*askedAt - *seenAt >= f->networkWait);
        QVERIFY(WaitFor([&] { return f->service.Log().Count() == requestsBefore + 1; }));
        QVERIFY(Idle());
        QVERIFY(!desktop->Wake().RefreshOwed());
    }

    void wakesRefreshOnlyWhereTheTimerDoes_data()
    {
        QTest::addColumn<bool>("firstRun");
        QTest::newRow("period 0") << false;
        QTest::newRow("first run with the default login") << true;
    }
    void wakesRefreshOnlyWhereTheTimerDoes()
    {
        QFETCH(bool, firstRun);
        // With so short a wait, a refresh that was going to come after the resume would come
        // during the test.
        f->networkWait = 1ms;
        sys = std::make_unique<System>();
        QVERIFY(StartWatchingWakes(sys->connection, firstRun ? std::nullopt : std::optional(StoredUser(false, 0))));
        QVERIFY(WaitFor([&] { return desktop->Wake().Connectivity() == 4; }));

        // A resume, then a connection lost and regained: seen, and nothing asked.
        PrepareForSleep(false);
        // Two wakes are expected: the resume, then the change from 1 to 4. Both are seen, but with
        // nothing asked or owed the client does not make up for them later.
        QVERIFY(WaitFor([&] { return seen->count() == 1; }));
        SetConnectivity(1);
        QVERIFY(WaitFor([&] { return desktop->Wake().Connectivity() == 1; }));
        SetConnectivity(4);
        QVERIFY(WaitFor([&] { return seen->count() == 2; }));
        QCOMPARE(seen->at(1).at(0).toString(), QStringLiteral("connectivity"));
        QCOMPARE(asked->count(), 0);
        QVERIFY(!desktop->Wake().RefreshOwed());
        QVERIFY(Idle());
        QCOMPARE(f->service.Log().Count(), requestsBefore);
    }

    void reconnectionAfterAFailedRefreshRefreshesAtOnceAndALaterWakeWaitsItsTurn()
    {
        // Must be long enough for the second pair of wakes to fall within it and short enough to
        // wait out.
        f->wakeSpacing = 500ms;
        // The start's refresh has to fail, so that the reconnection finds no good card; the
        // servers are set right only after the start is over.
        ServeEverywhere(fake::ErrorPageBehaviour(500));
        sys = std::make_unique<System>();
        QVERIFY(StartWatchingWakes(sys->connection));
        QVERIFY(WaitFor([&] { return desktop->Wake().Connectivity() == 4; }));
        ServeEverywhere(fake::CardBehaviour(cards::SubscriberCard("437.50", "17.50")));
        ChangeRecorder recorder(f->testBus);

        // Full while full is no reconnection; limited, then full again, is.
        SetConnectivity(4);
        SetConnectivity(3);
        SetConnectivity(4);
        // Of the three settings only the step from 3 to 4 counts, so one wake is seen. The request
        // is checked without a wait: the first wake has no earlier one to keep its distance from.
        QVERIFY(WaitFor([&] { return seen->count() == 1; }));
        QCOMPARE(asked->count(), 1);
        QVERIFY(WaitFor([&] { return recorder.States() == QStringList({"refreshing", "idle"}); }));

        // A resume right after, the network back at once: its refresh comes
        // once the spacing has passed.
        PrepareForSleep(false);
        QVERIFY(WaitFor([&] { return seen->count() == 2; }));
        SetConnectivity(1);
        SetConnectivity(4);
        QVERIFY(WaitFor([&] { return seen->count() == 3; }));
        // The resume and the reconnection after it are two wakes but share one refresh, so asked
        // goes from 1 to 2 while seen has reached 3. The states then read refreshing, idle,
        // refreshing, idle.
        QVERIFY(WaitFor([&] { return asked->count() == 2; }));
        QVERIFY(WaitFor([&] { return recorder.States().size() == 4 && recorder.States().endsWith("idle"); }));
        QVERIFY(!desktop->Wake().RefreshOwed());
    }

    // Every refresh counts: a wake right after the start's refresh, and a
    // connection regained while the card is good, refresh nothing.
    void wakesRightAfterAGoodRefreshRefreshNothing()
    {
        // Both waits of the wake watch are cut to almost nothing, and the client's real spacing
        // after a refresh is put back, so only that spacing can hold a refresh off.
        f->wakeSpacing = 1ms;
        f->networkWait = 1ms;
        f->refreshSpacing = kWakeAfterRefreshSpacing;
        sys = std::make_unique<System>();
        QVERIFY(StartWatchingWakes(sys->connection));
        QVERIFY(WaitFor([&] { return desktop->Wake().Connectivity() == 4; }));
        // Two signals share this name: the wake watch's tells of its wish, the controller's of a
        // refresh it takes up. Here the first is sent twice and the second not at all, as the
        // controller turns both wishes down.
        QSignalSpy refreshes(&form->Controller(), &TClientController::RefreshAsked);

        PrepareForSleep(false);
        QVERIFY(WaitFor([&] { return asked->count() == 1; }));
        SetConnectivity(3);
        SetConnectivity(4);
        QVERIFY(WaitFor([&] { return asked->count() == 2; }));
        widgettest::DeliverPosted(*form);
        QCOMPARE(refreshes.count(), 0);
        QVERIFY(!form->Controller().RefreshRunning());
        QCOMPARE(f->service.Log().Count(), requestsBefore);
    }

    void realNetworkManagerLetsTheResumeRefreshGo()
    {
        std::string why;
        // The namespace and the real service need rights and programs a machine may lack; the test
        // is then skipped with the reason, not failed.
        if (!pondialtest::RealNm::CanRun(why))
            QSKIP(why.c_str());
        f->networkWait = std::chrono::hours(1);
        realSys = std::make_unique<RealSystem>();
        // A wired connection of fixed address with a gateway: NetworkManager
        // reports full connectivity while it is up (its checks are off).
        QVERIFY(Nmcli({"connection", "add", "type", "ethernet", "ifname", "veth0", "con-name", "wired", "autoconnect",
                       "no", "ipv4.method", "manual", "ipv4.addresses", "10.77.0.2/24", "ipv4.gateway", "10.77.0.1",
                       "ipv6.method", "disabled"}));
        // The connection does not come up by itself (autoconnect is no), so each change of the
        // network below is made by the test.
        QVERIFY(Nmcli({"connection", "up", "wired"}));
        QVERIFY(StartWatchingWakes(realSys->connection));
        QVERIFY(WaitFor([&] { return desktop->Wake().Connectivity() == 4; }));

        // Sleep and resume come from the mocked logind, while the loss of the network is real:
        // taking the connection down brings NetworkManager's own report of 1.
        PrepareForSleep(true);
        QVERIFY(Nmcli({"connection", "down", "wired"}));
        QVERIFY(WaitFor([&] { return desktop->Wake().Connectivity() == 1; }));
        PrepareForSleep(false);
        QVERIFY(WaitFor([&] { return seen->count() == 1; }));
        QCOMPARE(asked->count(), 0);
        QVERIFY(desktop->Wake().RefreshOwed());

        QVERIFY(Nmcli({"connection", "up", "wired"}));
        QVERIFY(WaitFor([&] { return asked->count() == 1; }));
        QVERIFY(WaitFor([&] { return f->service.Log().Count() == requestsBefore + 1; }));
        QVERIFY(Idle());
        QVERIFY(!desktop->Wake().RefreshOwed());
        QCOMPARE(f->service.Log().Count(), requestsBefore + 1);
    }

    void wakeWatchWithoutLogindOrNetworkManagerStaysQuiet()
    {
        testsupport::BusDaemon emptySystem(testsupport::BusDaemon::Kind::System);
        QDBusConnection system = Connect(emptySystem.Address());
        Start(f->clientBus, system);
        QVERIFY(Idle());
        // 0 is the value while nobody has reported a connectivity; the client runs on and its card
        // arrives all the same.
        QCOMPARE(desktop->Wake().Connectivity(), 0u);
        QCOMPARE(Properties().value("State").toString(), kStateIdle);
        // The system daemon is a local of this test and is gone before cleanup() runs, so the
        // wiring that uses its bus has to be ended here.
        desktop.reset();
        QDBusConnection::disconnectFromBus(system.name());
    }
};

// The classes with Q_OBJECT are defined in this source file and not in a header, so moc's code for
// them is included below, after their definitions.
QTEST_MAIN(StatusBusTest)

#include "StatusBusTest.moc"
