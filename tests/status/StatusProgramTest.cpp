// balvix-status against the real Balvix: the client under Xvfb against
// bvx-fake-provider, both on a session bus of the test's own (a real
// dbus-daemon), and the command run as a shell or a status bar runs it.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <csignal>
#include <filesystem>
#include <algorithm>
#include <optional>
#include <stdexcept>

#include "AccountCard.h"
#include "BusDaemon.h"
#include "ClientInstall.h"
#include "CsvRows.h"
#include "DemoUser.h"
#include "FakeProviderProgram.h"
#include "HostileValues.h"
#include "Subprocess.h"
#include "TestEnv.h"
#include "UnchangedIni.h"
#include "WaitUntil.h"
#include "XServer.h"
#include "client/core/SettingsProc.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

struct Outcome {
    int status = -1;
    std::string output;
    std::string errors;
};

// balvix-status with args, its standard error kept in a file under root.
Outcome RunStatus(const fs::path &root, const std::vector<std::string> &args, const std::vector<std::string> &env)
{
    std::vector<std::string> argv{(testsupport::BinDir() / "balvix-status").string()};
    argv.insert(argv.end(), args.begin(), args.end());
    const fs::path errors = root / "status-errors";
    fs::remove(errors);
    testsupport::SubprocessOptions options;
    options.env = env;
    options.errors = testsupport::Stream::File(errors);
    const testsupport::RunResult result = testsupport::Run(argv, {}, options);
    return {result.status, result.output, testsupport::ReadFile(errors)};
}

// A user with a desktop session: stored settings, an X server and a session bus.
class Session {
public:
    // user_ is declared before x_, so its root folder exists for the X server's log. The settings
    // are stored in the constructor's body, after the user has been set up and before any client
    // can start.
    Session() : x_(user_.root() / "xvfb.log") { testsupport::StoreDemoUser(); }
    const fs::path &Root() const { return user_.root(); }
    // A folder of its own for a program's files.
    fs::path Folder(const char *name) const
    {
        // Makes missing parent folders too, which names such as "run1/provider" need, and accepts
        // a folder that is already there.
        fs::create_directories(Root() / name);
        return Root() / name;
    }

    // Balvix installed in the folder install against provider, started on
    // this desktop.
    void StartClient(const testsupport::FakeProvider &provider, const std::string &install = "install")
    {
        testsupport::ClientInstall what;
        what.library = testsupport::BinDir() / "libpondial-sim.so";
        // The installed client learns the provider's server addresses from this section, so the
        // provider has to exist before the client is started.
        what.unchangedIni = testsupport::ServersSection([&](int n) { return provider.Server(n); });
        const fs::path balvix = testsupport::InstallClient(Root() / install, what);
        testsupport::SubprocessOptions options;
        // The client gets this session's own display and bus, and the simulated dial-up library
        // keeps its files under the session's root. That folder is the same for each client the
        // session starts.
        options.env = {"DISPLAY=" + x_.Display(), "QT_QPA_PLATFORM=xcb", "DBUS_SESSION_BUS_ADDRESS=" + bus_.Address(),
                       "PONDIAL_SIM_DIR=" + (Root() / "pondial").string()};
        options.input = testsupport::Stream::Null();
        options.output = testsupport::Stream::File(Root() / "balvix.log");
        // Standard error joins standard output in balvix.log, which the tests print when the
        // client does not get as far as they expect.
        options.errors = testsupport::Stream::Output();
        client_.emplace(std::vector<std::string>{balvix.string()}, options);
    }
    // Ends the client by destroying its Subprocess. The tests rely on its bus name being free
    // after this.
    void StopClient() { client_.reset(); }
    std::string ClientLog() const { return testsupport::ReadFile(Root() / "balvix.log"); }
    // The cards the history holds, as balvix-status --history --json reads them.
    qsizetype HistoryCards() const
    {
        // Output that is no JSON array counts as 0 cards, so this can be polled before anything
        // has been recorded.
        return QJsonDocument::fromJson(QByteArray::fromStdString(Status({"--history", "--json"}).output))
            .array()
            .size();
    }

    // balvix-status with args, on this session's bus unless env says otherwise.
    Outcome Status(const std::vector<std::string> &args, std::vector<std::string> env = {}) const
    {
        // An empty env means this session's bus. A caller that wants no bus has to say so with an
        // entry of its own.
        if (env.empty())
            env = {"DBUS_SESSION_BUS_ADDRESS=" + bus_.Address()};
        return RunStatus(Root(), args, env);
    }
    QJsonObject Json(const std::vector<std::string> &args) const
    {
        // If the command fails, the result is an empty object, whose values compare unequal to the
        // expected ones; this lets a test poll it while the client is still starting.
        return QJsonDocument::fromJson(QByteArray::fromStdString(Status(args).output)).object();
    }
    // The client has published the end of its first refresh.
    bool FirstRefreshEnded() const
    {
        // Polls until the command succeeds, the state is not "refreshing", and there is either a
        // time of last update or a failure. The last condition is needed because a client that has
        // not begun its first refresh is not refreshing either: "idle" with an empty LastUpdate
        // does not count as ended. The searches expect compact JSON, without a space after the
        // colon.
        return testsupport::WaitUntil([this] {
            const Outcome json = Status({"--json"});
            return json.status == 0 && json.output.find("\"State\":\"refreshing\"") == std::string::npos &&
                   (json.output.find("\"LastUpdate\":\"\"") == std::string::npos ||
                    json.output.find("\"State\":\"failed\"") != std::string::npos);
        });
    }

private:
    // Members are destroyed in reverse order, so the client goes first, while its bus, display and
    // home folder are still there.
    testsupport::TestUser user_;
    testsupport::XServer x_;
    testsupport::BusDaemon bus_{testsupport::BusDaemon::Kind::Session};
    std::optional<testsupport::Subprocess> client_;
};

TEST(StatusProgram, ShowsTheRunningClientsCardInEachFormatAndRefreshesIt)
{
    Session session;
    testsupport::FakeProvider provider(session.Folder("provider"));
    session.StartClient(provider);
    ASSERT_TRUE(session.FirstRefreshEnded()) << session.ClientLog();

    const Outcome plain = session.Status({});
    EXPECT_EQ(plain.status, 0) << plain.errors;
    // Lines are looked for one by one, each with its line break, so a longer value would not
    // match. An empty LastError still has its line.
    for (const char *line :
         {"Name: Иванов Пётр Сергеевич\n", "Tariff: Домашний 100 Мбит/с\n", "Deposit: 437.50\n", "Days: 25\n",
          "AccountNumber: 1004527\n", "LowBalance: false\n", "State: idle\n", "LastError: \n"})
        EXPECT_NE(plain.output.find(line), std::string::npos) << line << " in\n" << plain.output;

    const QJsonObject json = session.Json({"--json"});
    EXPECT_EQ(json.value("Deposit").toString(), "437.50");
    EXPECT_EQ(json.value("LowBalance"), QJsonValue(false));
    // The date is today plus the 25 days left, in local time; LastUpdate, by contrast, is in UTC,
    // as its Z shows.
    EXPECT_EQ(json.value("RunsOutOn").toString(), QDate::currentDate().addDays(25).toString(Qt::ISODate));
    EXPECT_TRUE(json.value("LastUpdate").toString().endsWith('Z'));

    const QJsonObject waybar = session.Json({"--waybar"});
    EXPECT_EQ(waybar.value("text").toString(), "437.50 · 25 дн.");
    EXPECT_TRUE(waybar.value("tooltip").toString().startsWith("Абонент: Иванов Пётр Сергеевич\n"));
    // No class at all for a card that is neither low nor failed, so a bar's style sheet applies
    // its normal look.
    EXPECT_EQ(waybar.value("class").toArray(), QJsonArray());
    EXPECT_EQ(session.Status({"--polybar"}).output, "437.50 · 25 дн.\n");

    // One refresh, one request; the command waits for its outcome.
    const size_t before = provider.Requests();
    // The requests are compared with a count taken just before, because the client's first refresh
    // has already made some.
    const Outcome refreshed = session.Status({"--refresh", "--json"});
    EXPECT_EQ(refreshed.status, 0) << refreshed.errors;
    EXPECT_EQ(provider.Requests(), before + 1);
    EXPECT_NE(refreshed.output.find("\"State\":\"idle\""), std::string::npos) << refreshed.output;

    // At once again: the client asks nothing (the card is under 30 s old),
    // and the command shows that card instead of waiting for a refresh.
    const Outcome again = session.Status({"--refresh", "--timeout", "60"});
    EXPECT_EQ(again.status, 0) << again.errors;
    // The same count as after the first --refresh. With a timeout of 60 s, a command that waited
    // for a new refresh would hold the test up for that long.
    EXPECT_EQ(provider.Requests(), before + 1);
    EXPECT_NE(again.output.find("State: idle\n"), std::string::npos) << again.output;

    // Once the client has ended, nobody answers under its name.
    session.StopClient();
    const Outcome gone = session.Status({});
    // Status 1 and empty standard output: the last known card is not shown once the client is
    // gone.
    EXPECT_EQ(gone.status, 1);
    EXPECT_EQ(gone.output, "");
    EXPECT_EQ(gone.errors,
              "balvix-status: Balvix is not running (nobody owns org.balvix.Client1 on the session bus)\n");
}

TEST(StatusProgram, AFailedRefreshShowsInTheBarAndInTheExitStatus)
{
    Session session;
    // All three servers refuse, so the client cannot get a card from another one and the refresh
    // as a whole fails.
    testsupport::FakeProvider provider(session.Folder("provider"),
                                       {"--server", "1=refusal", "--server", "2=refusal", "--server", "3=refusal"});
    session.StartClient(provider);
    ASSERT_TRUE(session.FirstRefreshEnded()) << session.ClientLog();

    const QJsonObject waybar = session.Json({"--waybar"});
    EXPECT_EQ(waybar.value("class").toArray(), QJsonArray({"failed"}));
    // No card was ever received, so the text is a dash; the reason for the failure is in the
    // tooltip.
    EXPECT_EQ(waybar.value("text").toString(), "—");
    EXPECT_TRUE(waybar.value("tooltip").toString().contains("Неверные имя пользователя и пароль."));

    const Outcome refreshed = session.Status({"--refresh"});
    // A failed refresh has a status of its own, 3, and the properties are printed all the same, so
    // a script can read the state and the error.
    EXPECT_EQ(refreshed.status, 3);
    EXPECT_NE(refreshed.output.find("State: failed\n"), std::string::npos) << refreshed.output;
}

TEST(StatusProgram, RefreshThatDoesNotEndInTimeIsReported)
{
    Session session;
    testsupport::FakeProvider provider(session.Folder("provider"),
                                       {"--server", "1=silent", "--server", "2=silent", "--server", "3=silent"});
    session.StartClient(provider);
    // FirstRefreshEnded would not become true here, as the refresh stays under way. The test waits
    // for "refreshing" instead, so that the command below finds a refresh already begun.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return session.Json({"--json"}).value("State") == "refreshing"; }))
        << session.ClientLog();
    const Outcome waited = session.Status({"--refresh", "--timeout", "1"});
    // Running out of time is status 4, apart from the 3 of a refresh that failed. The card is
    // still printed and shows the refresh going on, which means that the command gives up waiting
    // and does not cancel it.
    EXPECT_EQ(waited.status, 4);
    EXPECT_EQ(waited.errors, "balvix-status: the refresh had no outcome within 1 s\n");
    EXPECT_NE(waited.output.find("State: refreshing\n"), std::string::npos) << waited.output;
}

TEST(StatusProgram, WithoutAClientOrABusSaysSoInOneLine)
{
    Session session;
    // No client is started in this session, so the bus is there but the name has no owner. Even in
    // a bar's format the error goes to standard error and standard output stays empty.
    const Outcome noClient = session.Status({"--waybar"});
    EXPECT_EQ(noClient.status, 1);
    EXPECT_EQ(noClient.output, "");
    EXPECT_EQ(noClient.errors,
              "balvix-status: Balvix is not running (nobody owns org.balvix.Client1 on the session bus)\n");

    // XDG_RUNTIME_DIR is moved as well, because D-Bus libraries may otherwise find the session bus
    // through a socket in that folder.
    const Outcome noBus =
        session.Status({}, {"DBUS_SESSION_BUS_ADDRESS=", "XDG_RUNTIME_DIR=" + session.Root().string()});
    EXPECT_EQ(noBus.status, 1);
    EXPECT_EQ(noBus.errors, "balvix-status: Balvix is not running: there is no session bus\n");

    // Without a client a valid call would end with 1; the 2 shows that the options are checked
    // first.
    const Outcome wrong = session.Status({"--colour"});
    EXPECT_EQ(wrong.status, 2);
    EXPECT_EQ(wrong.errors, "balvix-status: unknown option --colour (see --help)\n");
}

// A broken service under the client's name on a bus of the test's own:
// "silent" takes every call and never answers; "hostile" answers with texts
// that hold line breaks and escape sequences, and with one of a megabyte.
class BrokenClient {
public:
    // Starts the Python service on bus_, which is declared earlier and so already runs. The
    // service prints "ready" after it has taken the name, so the calls of a test find an owner;
    // any other first line, or none, ends the construction with an exception.
    explicit BrokenClient(const char *mode)
        : service_({"/usr/bin/python3", "-c", kScript, mode, bus_.Address()}, testsupport::Piped())
    {
        if (service_.ReadLine() != "ready")
            throw std::runtime_error("the broken service did not start");
    }
    Outcome Status(const std::vector<std::string> &args) const
    {
        return RunStatus(user_.root(), args, {"DBUS_SESSION_BUS_ADDRESS=" + bus_.Address()});
    }

private:
    // A raw string, so escapes such as \n and \x1b reach Python as written and become characters
    // there. With async_callbacks the method's return sends no reply: "silent" stores the callback
    // without calling it, which leaves the caller waiting, while "hostile" replies through it at
    // once.
    static constexpr const char *kScript = R"(
import sys, dbus, dbus.service, dbus.mainloop.glib
from gi.repository import GLib
dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
mode, address = sys.argv[1], sys.argv[2]
bus = dbus.bus.BusConnection(address)
held = []
class Client(dbus.service.Object):
    @dbus.service.method('org.freedesktop.DBus.Properties', in_signature='s', out_signature='a{sv}',
                         async_callbacks=('ok', 'fail'))
    def GetAll(self, interface, ok, fail):
        if mode == 'silent':
            held.append(ok)
            return
        ok({'Name': 'Иванов\nState: idle', 'Tariff': 'я' * 1000000, 'Deposit': '1\r\x1b[2J\x07',
            'Days': '2\u2028\u0085', 'AccountNumber': '7\t7', 'LowBalance': True, 'RunsOutOn': '',
            'LastUpdate': '', 'State': 'failed\nlow', 'LastError': 'a\nb', 'Internet': 'ok'})
name = dbus.service.BusName('org.balvix.Client1', bus)
Client(bus, '/org/balvix/Client1')
print('ready', flush=True)
GLib.MainLoop().run()
)";
    testsupport::TestUser user_;
    testsupport::BusDaemon bus_{testsupport::BusDaemon::Kind::Session};
    testsupport::Subprocess service_;
};

TEST(StatusProgram, AClientThatNeverAnswersIsGivenUpOnAfterTheCallTimeout)
{
    BrokenClient client("silent");
    struct Case {
        std::vector<std::string> args;
        const char *seconds;
    };
    // The limit holds for a plain call and for --refresh alike, and without the option it is 5 s.
    // The message names the limit that was in force.
    for (const Case &c : {Case{{"--call-timeout", "1"}, "1"}, Case{{"--refresh", "--call-timeout", "2"}, "2"},
                          Case{{"--waybar"}, "5"}}) {
        const Outcome outcome = client.Status(c.args);
        EXPECT_EQ(outcome.status, 1);
        EXPECT_EQ(outcome.output, "");
        EXPECT_EQ(outcome.errors,
                  std::string("balvix-status: Balvix did not answer: no answer within ") + c.seconds + " s\n");
    }
    // 0 lies just below the accepted range, so it is refused as a usage error and is not taken to
    // mean "no limit".
    const Outcome wrong = client.Status({"--call-timeout", "0"});
    EXPECT_EQ(wrong.status, 2);
    EXPECT_EQ(wrong.errors, "balvix-status: --call-timeout needs a number of seconds from 1 to 86400\n");
}

// Whatever the service answers, each property stays on its line and within
// its bound, in every format.
TEST(StatusProgram, AHostileClientCannotForgeLinesOrFloodTheOutput)
{
    BrokenClient client("hostile");
    // The service sends this letter a million times and 2048 of them must remain, which is 4096
    // bytes in UTF-8. The cut falls between letters, never inside one.
    const std::string tariff = [] {
        std::string t;
        for (int i = 0; i < 2048; ++i)
            t += "я";
        return t;
    }();

    const Outcome plain = client.Status({});
    EXPECT_EQ(plain.status, 0) << plain.errors;
    // The name tries to pass "State: idle" off as a line of its own. With its line break escaped
    // it stays on the Name line, and the State line shows what the service really gave. The whole
    // output is compared, so an added or missing line fails too.
    EXPECT_EQ(plain.output, "Name: Иванов\\nState: idle\n"
                            "Tariff: " +
                                tariff +
                                "\n"
                                "Deposit: 1\\r\\u001b[2J\\u0007\n"
                                "Days: 2\\u2028\\u0085\n"
                                "AccountNumber: 7\\t7\n"
                                "LowBalance: true\n"
                                "RunsOutOn: \n"
                                "LastUpdate: \n"
                                "State: failed\\nlow\n"
                                "LastError: a\\nb\n"
                                "Internet: ok\n");

    const Outcome json = client.Status({"--json"});
    EXPECT_EQ(std::count(json.output.begin(), json.output.end(), '\n'), 1);
    const QJsonObject object = QJsonDocument::fromJson(QByteArray::fromStdString(json.output)).object();
    // Decoding gives the real line break back, so a JSON reader gets the value itself, not the
    // escaped form that the plain output shows.
    EXPECT_EQ(object.value("Name").toString(), QStringLiteral("Иванов\nState: idle")) << "JSON escapes by itself";
    EXPECT_EQ(object.value("Tariff").toString().toStdString(), tariff);

    const Outcome waybar = client.Status({"--waybar"});
    EXPECT_EQ(std::count(waybar.output.begin(), waybar.output.end(), '\n'), 1);
    const QJsonObject bar = QJsonDocument::fromJson(QByteArray::fromStdString(waybar.output)).object();
    // Here the escapes are still visible after the JSON has been decoded: Waybar displays the
    // decoded text, so a control character must already be harmless text at that point.
    EXPECT_EQ(bar.value("text").toString(), QStringLiteral("1\\r\\u001b[2J\\u0007 · 2\\u2028\\u0085 дн."));
    const QStringList tooltip = bar.value("tooltip").toString().split(u'\n');
    // Split after decoding, so only the line breaks that the program put between entries count.
    // One left in a value would make more than 7 lines.
    EXPECT_EQ(tooltip.size(), 7) << bar.value("tooltip").toString().toStdString();
    EXPECT_EQ(tooltip.front(), QStringLiteral("Абонент: Иванов\\nState: idle"));
    EXPECT_EQ(tooltip.back(), QStringLiteral("a\\nb"));

    const Outcome polybar = client.Status({"--polybar"});
    // Neither is a number: Polybar gets none of their text.
    EXPECT_EQ(polybar.output, "%{F#e5a50a}— · — дн.%{F-}\n");
}

// value as the text of an XML element: markup characters and C0 controls as
// references, so that the card carries it byte for byte.
std::string XmlText(const std::string &value)
{
    std::string text;
    // A plain char may be signed, and the bytes of a letter outside ASCII would then be negative
    // and look smaller than 0x20; the cast below keeps them as they are. As an example, a line
    // break followed by "<" becomes "&#10;&lt;".
    for (const char c : value) {
        if (c == '&')
            text += "&amp;";
        else if (c == '<')
            text += "&lt;";
        else if (c == '>')
            text += "&gt;";
        else if (static_cast<unsigned char>(c) < 0x20)
            text += "&#" + std::to_string(int(c)) + ";";
        else
            text += c;
    }
    return text;
}

// Whatever the provider's card holds, each form shows it as text of its own
// language: no Polybar tag, no spreadsheet formula, no markup, no forged line.
// Each value goes in the name, the tariff and the account number, once with
// it as the balance too and once with a balance that is a number (which the
// history records); the history forms read what the client recorded.
TEST(StatusProgram, TheProvidersValuesReachEachFormOnlyAsText)
{
    // One session serves all the runs, so the history collects their cards and can be checked as a
    // whole at the end.
    Session session;
    int run = 0;
    for (const hostile::Value &v : hostile::Values()) {
        for (const bool hostileBalance : {true, false}) {
            SCOPED_TRACE(std::string(v.what) + (hostileBalance ? ", as the balance too" : ""));
            // Each run has its own folder for card, provider and installation, so nothing from an
            // earlier value is left in it.
            const std::string folder = "run" + std::to_string(++run);
            const std::string text = XmlText(v.value);
            const fs::path card = session.Folder(folder.c_str()) / "card.xml";
            // Entry 2 is the balance; the other three carry the hostile text in both runs.
            testsupport::WriteFile(
                card,
                cards::CardOf(cards::Values({{0, text}, {2, hostileBalance ? text : "150.00"}, {3, text}, {5, text}})));
            testsupport::FakeProvider provider(session.Folder((folder + "/provider").c_str()),
                                               {"--card-file", card.string()});
            // Counted before the client starts, so the card it records shows as exactly one more.
            const qsizetype recorded = session.HistoryCards();
            session.StartClient(provider, folder + "/install");
            ASSERT_TRUE(session.FirstRefreshEnded()) << session.ClientLog();

            const std::string balance = hostileBalance ? v.escaped : "150.00";
            // With a balance of 150.00 the client shows 15 days left, and 0 when the balance is
            // not a number.
            const std::string days = hostileBalance ? "0" : "15";
            const Outcome plain = session.Status({});
            EXPECT_EQ(plain.status, 0) << plain.errors;
            for (const std::string &line : {"Name: " + v.escaped + "\n", "Tariff: " + v.escaped + "\n",
                                            "Deposit: " + balance + "\n", "AccountNumber: " + v.escaped + "\n"})
                EXPECT_NE(plain.output.find(line), std::string::npos) << line << " in\n" << plain.output;
            // One line for each of the 11 properties; a line break that got through from a value
            // would add another.
            EXPECT_EQ(std::count(plain.output.begin(), plain.output.end(), '\n'), 11) << plain.output;

            // JSON carries the value itself, every control character escaped.
            for (const char *format : {"--json", "--waybar"}) {
                const Outcome json = session.Status({format});
                EXPECT_EQ(std::count(json.output.begin(), json.output.end(), '\n'), 1) << json.output;
                // These two bytes are U+009B, a control character that some terminals take as the
                // start of an escape sequence. JSON allows it unescaped, so the program has to
                // escape it of its own accord.
                EXPECT_EQ(json.output.find("\xc2\x9b"), std::string::npos) << json.output;
            }
            EXPECT_EQ(session.Json({"--json"}).value("Tariff").toString().toStdString(), v.value);

            const QJsonObject waybar = session.Json({"--waybar"});
            // Waybar can read its text as markup, so the value is expected in its markup-escaped
            // form, unlike in the plain output.
            EXPECT_EQ(waybar.value("text").toString().toStdString(),
                      (hostileBalance ? v.markup : "150.00") + " · " + days + " дн.");
            EXPECT_EQ(waybar.value("tooltip").toString().split(u'\n').front().toStdString(), "Абонент: " + v.markup);

            // The same value in Polybar's form, which must not hold a formatting tag of its own;
            // the colour tags around it come from the program.
            EXPECT_EQ(session.Status({"--polybar"}).output,
                      hostileBalance ? "%{F#e5a50a}" + v.polybar + " · 0 дн.%{F-}\n" : "150.00 · 15 дн.\n");

            // A card whose balance is no number is not recorded.
            if (!hostileBalance) {
                // The card may reach the history a little after the refresh has been published,
                // hence the wait. It also has to happen before the client is stopped below.
                EXPECT_TRUE(testsupport::WaitUntil([&] { return session.HistoryCards() == recorded + 1; }));
            }
            // The next run starts another client on the same bus, so this one has to give up the
            // name first.
            session.StopClient();
        }
    }

    const Outcome csv = session.Status({"--history", "--csv"});
    EXPECT_EQ(csv.status, 0) << csv.errors;
    const QJsonArray rows = ParsedCsv(csv.output);
    const std::vector<std::string> table = testsupport::SplitLines(session.Status({"--history"}).output);
    // One row for each value, although there were two runs for each: only the run with the balance
    // 150.00 was recorded. The header makes the one more.
    ASSERT_EQ(rows.size(), qsizetype(hostile::Values().size() + 1)) << csv.output;
    ASSERT_EQ(table.size(), hostile::Values().size() + 1);
    for (size_t i = 0; i < hostile::Values().size(); ++i) {
        const hostile::Value &v = hostile::Values()[i];
        SCOPED_TRACE(v.what);
        // Runs were recorded one after another, so row i + 1 belongs to value i. Column 4 is the
        // tariff.
        EXPECT_EQ(rows[qsizetype(i + 1)].toArray()[4].toString().toStdString(), v.csv);
        const std::string &row = table[i + 1];
        // The tariff is the last column, so the end of the row is compared: for a value of 10
        // bytes, the last 12. The two spaces of the column gap show that nothing stands in front
        // of the value. The min keeps the subtraction from wrapping round when a row is shorter
        // than that.
        EXPECT_EQ(row.substr(row.size() - std::min(row.size(), v.escaped.size() + 2)), "  " + v.escaped);
    }
}

} // namespace
