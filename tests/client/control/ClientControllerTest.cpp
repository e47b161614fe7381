// The client's controller without a widget or a display: a view of the
// test's own records every call in order, against the fake account service on
// loopback, a real hive and history file in a test user's folders, and a
// dial-up library table of the test's own. One table of scenarios, each with
// the exact sequence the view is shown.
#include <QCoreApplication>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <cctype>
#include <string>
#include <vector>

#include "AccountCard.h"
#include "CoreApplication.h"
#include "FakeDialUpLibrary.h"
#include "TestEnv.h"
#include "WidgetTestSupport.h"
#include "client/control/ClientController.h"
#include "client/control/LastingQueue.h"
#include "client/core/PasswordKey.h"
#include "client/core/ProviderDefaults.h"
#include "client/core/SettingsProc.h"
#include "platform/Hive.h"
#include "platform/KeyringNote.h"
#include "tools/FakeAccountService.h"

namespace {

using namespace std::chrono_literals;
using widgettest::WaitFor;
using namespace dialupfake;

std::string S(const QString &text)
{
    return text.toStdString();
}

// Records what the controller shows, one line a call.
class RecordingView final : public TClientView {
public:
    void Tell(const QString &text, TMsgKind) override { Note("tell " + S(text)); }
    void Ask(const QString &text, TMsgKind, TMsgButtons, std::function<void(TMsgResult)> answered) override
    {
        Note("ask " + S(text));
        if (answered)
            questions.push_back(std::move(answered));
    }
    void ShowErrorBox(TErrorBoxKind, const QString &text) override { Note("error box " + S(text)); }
    bool WindowShown() const override { return windowShown; }
    void ShowTrayIcon() override { Note("tray icon"); }
    void SetIconTurning(bool on) override { Note(on ? "icon turns" : "icon still"); }
    // The hint's lines on one line.
    void SetHint(const QString &hint) override
    {
        Note("hint " + S(QString(hint).replace(QStringLiteral("\n\r"), QStringLiteral(" | "))));
    }
    void ShowBalloon(const QString &title, const QString &text, TBalloonKind) override
    {
        Note("balloon " + S(title) + ": " + S(text));
    }
    void SetStatusText(int panel, const QString &text) override
    {
        Note("panel" + std::to_string(panel) + " " + S(text));
    }
    void SetRefreshCommandsEnabled(bool enabled) override { Note(enabled ? "refresh on" : "refresh off"); }
    void SetDialControlsEnabled(bool button, bool item) override
    {
        Note(std::string("dial button ") + (button ? "on" : "off") + ", item " + (item ? "on" : "off"));
    }
    void ShowCard(const TAccountShown &shown) override { Note("card " + S(shown.FIO) + " " + S(shown.Deposit)); }
    void ShowAccountNumber(const QString &number) override { Note("number " + S(number)); }
    void OpenNews(const QString &address) override { Note("news " + S(address)); }
    void ShowWindow() override { Note("window"); }
    void ShowSettings() override { Note("settings"); }
    TUiQueue &Replies() override { return *LastingQueue(&context_); }

    void Note(const std::string &line) { seen.push_back(line); }
    std::vector<std::string> Take()
    {
        std::vector<std::string> taken;
        taken.swap(seen);
        return taken;
    }

    bool windowShown = false;
    std::vector<std::string> seen;
    std::vector<std::function<void(TMsgResult)>> questions;

private:
    QObject context_;
};

// The controller at rest: nothing posted, running or being written.
bool AtRest(const TClientController &client)
{
    return client.StepsPosted() == 0 && !client.RefreshRunning() && !client.DialUpBusy() &&
           client.HistoryWritesPending() == 0;
}

// A line with the clock's time in it, with the time taken out.
std::string WithoutTime(std::string line)
{
    const auto digits = [&line](std::size_t at) {
        return at + 1 < line.size() && std::isdigit(static_cast<unsigned char>(line[at])) &&
               std::isdigit(static_cast<unsigned char>(line[at + 1]));
    };
    for (std::size_t at = 0; at + 5 <= line.size(); ++at) {
        if (!digits(at) || line[at + 2] != ':' || !digits(at + 3))
            continue;
        const std::size_t length = at + 8 <= line.size() && line[at + 5] == ':' && digits(at + 6) ? 8 : 5;
        line.replace(at, length, "HH:MM");
    }
    return line;
}

const std::string kCard = cards::SubscriberCard("437.50", "17.50");

class Client : public ::testing::Test {
protected:
    void SetUp() override
    {
        UseFakeLibrary();
        SetLibrary(Library(false, true));
        widgettest::StoreUser(widgettest::StoredUser(/*autodial=*/false, 1));
        for (int n = 1; n <= fake::kAccountServers; ++n)
            service_.SetBehaviour(n, fake::CardBehaviour(kCard));
        testsupport::WriteFile(install_.path() / "unchanged.ini",
                               widgettest::IniFor([this](int n) { return service_.Address(n); }));
        params_.InstallDir = install_.path().string() + "/";
        params_.DialUp = TDialUpParams{1ms, 1h};
        params_.HistoryFile = user_.stateHome() / "balvix" / "history.sqlite";
    }
    void TearDown() override { ReleaseDial(); }

    TClientController &Make()
    {
        controller_ = std::make_unique<TClientController>(view_, params_);
        return *controller_;
    }
    // Started and its work begun, with nothing of it still under way.
    TClientController &Started()
    {
        Make();
        EXPECT_FALSE(controller_->Start().Ended);
        controller_->BeginWork();
        EXPECT_TRUE(Settled());
        return *controller_;
    }
    bool Settled()
    {
        QCoreApplication::sendPostedEvents();
        return WaitFor([this] {
            QCoreApplication::sendPostedEvents();
            return AtRest(*controller_);
        });
    }
    std::vector<std::string> Seen()
    {
        std::vector<std::string> lines;
        for (const std::string &line : view_.Take())
            lines.push_back(WithoutTime(line));
        return lines;
    }

    testsupport::TestUser user_;
    testsupport::TempDir install_;
    fake::FakeAccountService service_{kCard};
    RecordingView view_;
    TClientParams params_;
    std::unique_ptr<TClientController> controller_;
};

} // namespace

namespace {

struct Scenario {
    const char *name;
    // Before the controller is made.
    std::function<void(fake::FakeAccountService &, TClientParams &, RecordingView &)> arrange;
    // What happens once the start has settled; the lines seen from then on.
    std::function<void(TClientController &, RecordingView &)> act;
    std::vector<std::string> start; // the lines of the start (before act)
    std::vector<std::string> after; // the lines of act
};

} // namespace

namespace {

using Lines = std::vector<std::string>;

Lines Joined(std::initializer_list<Lines> parts)
{
    Lines all;
    for (const auto &part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

std::string Hint(const std::string &deposit, const std::string &days, const std::string &internet)
{
    return "hint Balvix - просмотр баланса | - на счету: " + deposit + " | - осталось дней: " + days +
           " | - интернет: " + internet;
}

const std::string kNoServer = "Не удалось получить данные о вашей учетной карточке, т.к. сервер не был найден. "
                              "Возможно сервер в данный момент не доступен.";
const std::string kControlsOff = "dial button off, item off";

// The icon in the tray, and the dial-up controls off until the settings say.
const Lines kStartInTray = {"tray icon", kControlsOff};

// A refresh from its start to the card, the Internet line of the hint as
// the dial left it.
Lines GoodRefresh(const std::string &internet = "")
{
    return {"icon turns",
            "hint " + S(RefreshingHint()),
            "panel0 " + S(RefreshingPanel()),
            "refresh off",
            "refresh on",
            "card Смирнова Анна Павловна 437.50",
            "icon still",
            "panel0 Сведения о балансе: обновлено в HH:MM",
            Hint("437.50", "25", internet)};
}

// A refresh that no server answered; the box only over a shown window.
Lines FailedRefresh(bool windowShown)
{
    Lines lines = {
        "icon turns", "hint " + S(RefreshingHint()), "panel0 " + S(RefreshingPanel()), "refresh off", "refresh on",
        "number "};
    if (windowShown)
        lines.push_back("error box " + kNoServer);
    lines.insert(lines.end(), {"panel0 Сведения о балансе: не удалось связаться с сервером", "icon still",
                               "balloon Balvix - Ошибка: " + kNoServer, Hint("неизвестно", "неизвестно", "")});
    return lines;
}

// The dial at start: its reports go to the hint and the panel only.
const Lines kDialAtStart = {"tray icon",
                            kControlsOff,
                            Hint("", "", "идет подключение..."),
                            "panel1 Интернет: идет подключение...",
                            Hint("", "", "подключено"),
                            "panel1 Интернет: подключено",
                            kControlsOff,
                            "dial button off, item on"};

// The desktop's keyring as the test has it: a key it answers with, or what
// it answers instead; asked only when the test lets the worker run.
class TestKeyring final : public platform::TKeyStore {
public:
    TestKeyring(TFound found, std::string key) : found_(found), key_(std::move(key)) {}
    TFound Load(platform::TProtectionKey &key) override
    {
        if (found_ == TFound::Key)
            key = platform::TProtectionKey(std::string(key_));
        return found_;
    }
    platform::TProtectionKey Create() override { throw platform::ProtectionError("not in this test"); }
    void Forget() override { throw platform::ProtectionError("not in this test"); }
    std::string Place() const override { return "the test's keyring"; }

private:
    const TFound found_;
    const std::string key_;
};

// The key's workers, held until the test runs them.
std::vector<std::function<void()>> heldKeyWork;

// The stored user's key moved into a keyring that answers with found once
// the test lets it: the key file gone, the note beside it that says so.
void KeyInKeyring(TClientParams &params, platform::TKeyStore::TFound found)
{
    const std::filesystem::path keyFile = platform::DefaultProtectionKeyPath();
    platform::TProtectionKey key;
    ASSERT_EQ(platform::KeyFileStore(keyFile)->Load(key), platform::TKeyStore::TFound::Key);
    const std::string bytes(reinterpret_cast<const char *>(key.data()), platform::TProtectionKey::kSize);
    std::filesystem::remove(keyFile);
    testsupport::WriteFile(platform::KeyringNotePath(keyFile), "");
    heldKeyWork.clear();
    params.PasswordKey = std::make_shared<TPasswordKey>(
        keyFile, [found, bytes](const std::filesystem::path &) { return std::make_shared<TestKeyring>(found, bytes); },
        [](std::function<void()> work) { heldKeyWork.push_back(std::move(work)); });
}

// The keyring answers: the held worker runs.
void KeyringAnswers(TClientController &client)
{
    ASSERT_TRUE(client.KeyAwaited());
    ASSERT_EQ(heldKeyWork.size(), 1u);
    std::function<void()> work = std::move(heldKeyWork.front());
    heldKeyWork.clear();
    work();
    ASSERT_TRUE(WaitFor([&] { return !client.KeyAwaited(); }));
}

void RefusingServers(fake::FakeAccountService &service)
{
    for (int n = 1; n <= fake::kAccountServers; ++n)
        service.SetBehaviour(n, fake::RefusedBehaviour());
}

std::vector<Scenario> Scenarios()
{
    return {
        {"StartWithoutDialRefreshesTheCard", {}, {}, Joined({kStartInTray, GoodRefresh()}), {}},
        {"StartDialsFirstThenRefreshes",
         [](fake::FakeAccountService &, TClientParams &, RecordingView &) {
             widgettest::StoreUser(widgettest::StoredUser(/*autodial=*/true, 1));
         },
         {},
         Joined({kDialAtStart, GoodRefresh("подключено")}),
         {}},
        {"RefreshFailsWhileTheWindowIsShown",
         [](fake::FakeAccountService &service, TClientParams &, RecordingView &view) {
             RefusingServers(service);
             view.windowShown = true;
         },
         {},
         Joined({kStartInTray, FailedRefresh(true)}),
         {}},
        {"RefreshFailsInTheTray",
         [](fake::FakeAccountService &service, TClientParams &, RecordingView &) { RefusingServers(service); },
         {},
         Joined({kStartInTray, FailedRefresh(false)}),
         {}},
        // A question of the create/repair flow is open while a refresh ends:
        // the card is shown meanwhile, and the flow goes on when answered.
        {"ABoxOpenWhileARefreshEnds",
         [](fake::FakeAccountService &, TClientParams &, RecordingView &view) {
             SetLibrary(Library(true, true));
             view.windowShown = true;
         },
         [](TClientController &client, RecordingView &view) {
             client.CreateEntry();
             ASSERT_TRUE(WaitFor([&] { return view.questions.size() == 1; }));
             client.Refresh();
             ASSERT_TRUE(WaitFor([&] {
                 return client.StepsPosted() == 0 && !client.RefreshRunning() && client.HistoryWritesPending() == 0;
             }));
             view.Note("-- answered No");
             auto answer = std::move(view.questions.back());
             view.questions.pop_back();
             answer(TMsgResult::No);
             ASSERT_TRUE(WaitFor([&] { return view.questions.size() == 1; }));
             answer = std::move(view.questions.back());
             view.questions.pop_back();
             answer(TMsgResult::Ok);
             ASSERT_TRUE(WaitFor([&] { return !client.DialUpBusy(); }));
         },
         Joined({kStartInTray, GoodRefresh()}),
         Joined({{kControlsOff,
                  "ask Извините, но соединение Test Inet в данный момент активно. Хотите отключить его перед тем как "
                  "пересоздавать?."},
                 GoodRefresh(),
                 {"-- answered No", "ask Соединение Test Inet не будет пересоздано.", kControlsOff}})},
        {"TheLinkDrops",
         [](fake::FakeAccountService &, TClientParams &, RecordingView &view) {
             FakeLibrary library = Library(false, true);
             library.handle = 0;
             SetLibrary(library);
             view.windowShown = true;
         },
         [](TClientController &client, RecordingView &) {
             client.DialUp().LinkUp();
             ASSERT_TRUE(WaitFor([&] { return client.LinkMonitors() == 0 && client.Status().Internet.size() > 0; }));
         },
         Joined({kStartInTray, GoodRefresh()}),
         {Hint("437.50", "25", "соединение разорвано"),
          "balloon Balvix - Ошибка: Соединение с Интернетом было разорвано.", "panel1 Интернет: соединение разорвано",
          kControlsOff, "error box Соединение с Интернетом было разорвано."}},
        {"AResumeRefreshesOnceTheSpacingHasPassed",
         [](fake::FakeAccountService &, TClientParams &params, RecordingView &) {
             params.WakeAfterRefreshSpacing = 0ms;
         },
         [](TClientController &client, RecordingView &) { client.RefreshAfterWake(true); },
         Joined({kStartInTray, GoodRefresh()}), GoodRefresh()},
        {"AWakeWithinTheSpacingOfAnyRefreshRunsNothing",
         [](fake::FakeAccountService &, TClientParams &params, RecordingView &) {
             params.WakeAfterRefreshSpacing = 1h;
         },
         [](TClientController &client, RecordingView &) {
             client.RefreshAfterWake(true);
             client.RefreshAfterWake(false);
         },
         Joined({kStartInTray, GoodRefresh()}),
         {}},
        {"AConnectionRegainedAfterADialAndAGoodRefreshRunsNothing",
         [](fake::FakeAccountService &, TClientParams &params, RecordingView &) {
             params.WakeAfterRefreshSpacing = 0ms;
             widgettest::StoreUser(widgettest::StoredUser(/*autodial=*/true, 1));
         },
         [](TClientController &client, RecordingView &) { client.RefreshAfterWake(false); },
         Joined({kDialAtStart, GoodRefresh("подключено")}),
         {}},
        {"AConnectionRegainedAfterAFailedRefreshRefreshes",
         [](fake::FakeAccountService &service, TClientParams &params, RecordingView &) {
             params.WakeAfterRefreshSpacing = 0ms;
             RefusingServers(service);
         },
         [](TClientController &client, RecordingView &) { client.RefreshAfterWake(false); },
         Joined({kStartInTray, FailedRefresh(false)}), FailedRefresh(false)},
        // The keyring holds the key and answers after the start: the icon
        // is there meanwhile, a refresh asked for (by the bus) waits, and one
        // refresh follows the answer.
        {"AKeyringAnsweringLateBringsTheRefreshAfterIt",
         [](fake::FakeAccountService &, TClientParams &params, RecordingView &) {
             KeyInKeyring(params, platform::TKeyStore::TFound::Key);
         },
         [](TClientController &client, RecordingView &view) {
             client.Refresh();
             ASSERT_TRUE(WaitFor([&] { return client.StepsPosted() == 0; }));
             ASSERT_FALSE(client.RefreshRunning());
             view.Note("-- the keyring answers");
             KeyringAnswers(client);
             EXPECT_TRUE(client.SettingsApplied());
         },
         {"tray icon"},
         Joined({{"-- the keyring answers", kControlsOff}, GoodRefresh()})},
        // The keyring that held the key is gone (or refuses): the password
        // only is lost, said once, and the settings dialog asks for it.
        {"AKeyringGoneCostsThePasswordOnly",
         [](fake::FakeAccountService &, TClientParams &params, RecordingView &) {
             KeyInKeyring(params, platform::TKeyStore::TFound::Unreadable);
         },
         [](TClientController &client, RecordingView &) {
             KeyringAnswers(client);
             EXPECT_FALSE(client.SettingsApplied());
             const TSettings S = client.LoadedSettings();
             EXPECT_EQ(S.Login, "subscriber1");
             EXPECT_TRUE(S.PasswordUnreadable);
             EXPECT_EQ(S.AccountPeriodUpdate, 1);
         },
         {"tray icon"},
         {"ask " + S(UnreadablePasswordNotice(QStringLiteral("subscriber1"))), "settings", kControlsOff}},
        // A first run (no settings) while the keyring is still to answer:
        // the defaults are written once it has.
        {"AFirstRunWaitingForTheKeyringWritesTheDefaultsAfterIt",
         [](fake::FakeAccountService &, TClientParams &params, RecordingView &) {
             KeyInKeyring(params, platform::TKeyStore::TFound::Key);
             std::filesystem::remove(platform::DefaultHivePath());
         },
         [](TClientController &client, RecordingView &) {
             ASSERT_FALSE(SettingsExist());
             KeyringAnswers(client);
             const TSettings S = client.LoadedSettings();
             EXPECT_EQ(S.Login, kDefaultLogin);
             EXPECT_EQ(S.Password, kPlaceholderPassword);
         },
         {"tell " + S(FirstRunNotice()), "tray icon"},
         {}},
    };
}

class Flow : public Client, public ::testing::WithParamInterface<Scenario> {};

TEST_P(Flow, ShowsExactlyThisInThisOrder)
{
    const Scenario &scenario = GetParam();
    if (scenario.arrange)
        scenario.arrange(service_, params_, view_);
    Started();
    const std::vector<std::string> start = Seen();
    if (scenario.act) {
        scenario.act(*controller_, view_);
        ASSERT_TRUE(Settled());
    }
    const std::vector<std::string> after = Seen();
    EXPECT_EQ(start, scenario.start);
    EXPECT_EQ(after, scenario.after);
}

INSTANTIATE_TEST_SUITE_P(Scenarios, Flow, ::testing::ValuesIn(Scenarios()),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace

// The controller's answers come back through the event loop.
const ::testing::Environment *const kApplication =
    ::testing::AddGlobalTestEnvironment(new dialupfake::CoreApplication("client-control"));
