// The main window's dial-up controller against the simulated dial-up library
// in the test's own install folder: the connect sequence, its reports, the
// create/repair flow, the link monitor and the dial-up controls, checked by
// what the user is shown and in which order.
#include <QApplication>
#include <QCoreApplication>

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <mutex>
#include <optional>

#include "DialUpKit.h"
#include "TestEnv.h"
#include "UnchangedIni.h"
#include "WidgetTestSupport.h"
#include "client/core/Auxiliary.h"
#include "client/ui/Main.h"
#include "client/core/Pondial.h"
#include "client/core/SettingsProc.h"

using namespace dialuptest;
using namespace std::chrono_literals;
using widgettest::Controls;
using widgettest::WaitFor;

namespace {

// The journal checks compare whole strings, so a changed wording in the window fails here until
// the text is changed in step.
const std::string kDialing = "Идет подключение к Интернету.";
const std::string kConnected = "Интернет сейчас подключен";
const std::string kDropped = "Соединение с Интернетом было разорвано.";

// Closes a creation or dial error text. Suffix("none") gives "(телефон техподдержки none)", which
// is what the window shows when the configuration names no telephone. The text of a dropped link
// goes without it.
std::string Suffix(const std::string &phone)
{
    return "(телефон техподдержки " + phone + ")";
}
std::string CreationFailed(const std::string &phone = kPhone)
{
    return "Извините, соединение создать не удалось. " + Suffix(phone);
}
// The code is passed as text and shown unaltered, sign included: "678" yields "... Ошибка: 678
// (телефон ...)", and "-2147483648" keeps its minus.
std::string DialFailed(const std::string &code, const std::string &phone = kPhone)
{
    return "Извините, не удалось подключится к Интернету. Ошибка: " + code + " " + Suffix(phone);
}

// Expected journal lines, built with the same helpers for every table below. Namespace-scope
// objects of one source file are initialised from top to bottom, so these strings must stay above
// kHangUpAndCreate and kConnects, which copy them.
const std::string kIsActive = Call("EntryIsActive");
const std::string kIsPresent = Call("EntryIsPresent");
const std::string kCreate = Call("CreatePPPoEEntry", kEntry + ", " + kLogin);
const std::string kDial = Call("DialUpRas");
const std::string kHangUpQuestion =
    Box(TMsgKind::Warning, TMsgButtons::YesNo,
        "Извините, но соединение Test Inet в данный момент активно. Хотите отключить его перед тем как "
        "пересоздавать?.");
const std::string kNotRecreated =
    Box(TMsgKind::Information, TMsgButtons::Ok, "Соединение Test Inet не будет пересоздано.");
const std::string kActivateQuestion = Box(TMsgKind::Confirmation, TMsgButtons::YesNo,
                                          "Соединение было успешно создано. Желаете активировать его сейчас?");
const std::string kAutodialQuestion =
    Box(TMsgKind::Confirmation, TMsgButtons::YesNo,
        "Соединение было успешно активировано. Хотите чтобы программа активировала его при своем запуске?");

// The smallest configuration these tests need: a server, the support telephone and the entry name.
// With withPhone false the key is left out altogether, which the error texts then show as "none".
std::string Ini(bool withPhone = true)
{
    return testsupport::ServersSection("127.0.0.1:9") + "[iis]\n" +
           (withPhone ? "phonesupport=" + kPhone + "\n" : std::string()) + "[ras]\nentryname=" + kEntry + "\n";
}

// The Internet line of the hint before any report: empty, as the start's
// refresh (which finds no server) composed the hint.
const std::string kNothingSaid;
// The state before any report: nothing said yet, both dial-up controls on.
const Shown kUntouched{kNothingSaid, "Интернет:", true, true};
// The usual state after a report: the hint carries the bare text and the panel the same text
// behind "Интернет: ". After("подключено", false) is hint "подключено", panel "Интернет:
// подключено", button off, menu item on. A state with the menu item off has to be written out as a
// Shown.
Shown After(const std::string &state, bool button)
{
    return {state, "Интернет: " + state, button, true};
}

// Asks the simulated library itself and not the window, so it still works once the window is gone.
// The tab after the name ends the match, so a longer entry name that starts with kEntry does not
// count.
bool LinkIsUp()
{
    return Sim({"show"}).find("up\t" + kEntry + "\t") != std::string::npos;
}

} // namespace

// Shared fixture. A test prepares the library, the configuration and params first, then calls Open
// or Construct, since the window is built from what is there at that moment. SetUp gives defaults
// that a test may overwrite before that call.
class DialUp : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The log is emptied for each test, because the tests and TearDown search it as a whole: a
        // line left by an earlier test would satisfy or break a later check.
        Sim({"reset"});
        Sim({"clear-log"});
        widgettest::WriteUnchangedIni(Ini());
        widgettest::StoreUser(widgettest::StoredUser(false));
    }

    void TearDown() override
    {
        // Tests that destroy the window themselves, such as the one that exits during a dial, skip
        // this part, as there is no controller left to ask.
        if (form) {
            // Every monitor the window started ends before the next test.
            Sim({"drop"});
            EXPECT_TRUE(WaitFor([this] { return form->Controller().LinkMonitors() == 0; }))
                << "a link monitor did not end";
            // The password must not appear in anything the user was shown or in any recorded call.
            // The check on the library's log below runs even for a test without a window.
            for (const auto &entry : Entries())
                EXPECT_EQ(entry.find(kPassword), std::string::npos) << entry;
        }
        EXPECT_EQ(SimLog().find(kPassword), std::string::npos);
        // The journal was built on the window, so it is let go first. The library hook is cleared
        // last, as a test may have set one that refers to its own local variables.
        journal.reset();
        form.reset();
        SetOnLibraryCall({});
    }

    // The window as the program makes it, with what its start posted
    // delivered; the account refresh that a start without dialling asks for
    // finds no server (it is not what these tests are about) and is over.
    TFormMain &Construct()
    {
        form = std::make_unique<TFormMain>(params);
        widgettest::DeliverPosted(*form);
        // The first delivery lets the start's posted work run, and the second picks up what was
        // posted while the refresh was ending. Without it those messages could arrive later, in
        // the middle of a test's own steps.
        EXPECT_TRUE(WaitFor([this] { return !form->Controller().RefreshRunning(); }));
        widgettest::DeliverPosted(*form);
        return *form;
    }

    // A window whose dial-up controls are on (as after the settings dialog
    // enabled dialling), shown or in the tray, with a journal from now on.
    TFormMain &Open(bool visible, bool withState = false)
    {
        Construct();
        // The change of the controls is delivered before the journal exists, so neither it nor
        // anything from the start shows up among the entries a test compares.
        form->Controller().SetDialControlsEnabled(true);
        widgettest::DeliverPosted(*form);
        if (visible)
            form->show();
        journal = std::make_unique<Journal>(*form, boxes, withState);
        return *form;
    }

    // Brings the window up to date with messages already posted to it. It does not wait for work
    // still running; Idle and Monitors do that.
    void Deliver() { widgettest::DeliverPosted(*form); }
    // Waits until the running connect sequence or create/repair flow has ended.
    void Idle()
    {
        ASSERT_TRUE(WaitFor([this] { return !form->Controller().DialUpBusy(); }))
            << "the dial-up operation did not end";
    }
    // The connect sequence run to its end; its result.
    int ConnectAndWait()
    {
        // The outcome comes through a callback, so it is kept as an optional until it arrives.
        // INT_MAX stands for no answer and is expected by no case, so a timeout also fails the
        // caller's comparison.
        std::optional<int> result;
        form->Controller().ConnectInternet([&result](int r) { result = r; });
        EXPECT_TRUE(WaitFor([&] { return result.has_value(); })) << "the connect sequence did not end";
        return result.value_or(INT_MAX);
    }
    // Waits until as many link monitors watch.
    bool Monitors(int count)
    {
        // Waits for an exact number. Monitors(0) returns at once when nothing watches, so after a
        // drop it should follow a check that a monitor was there, as the link tests do with
        // Monitors(1).
        return WaitFor([this, count] { return form->Controller().LinkMonitors() == count; });
    }
    // Returns a copy, and an empty list for tests that call Construct without Open and so have no
    // journal.
    std::vector<std::string> Entries() const { return journal ? journal->entries : std::vector<std::string>{}; }

    testsupport::TestUser user;
    widgettest::BoxRecorder boxes;
    // Short waits: dialling here fails or connects at once.
    TFormMainParams params = [] {
        TFormMainParams p = widgettest::WindowParams();
        p.DialUp.DialErrorPause = 1ms;
        p.DialUp.LinkPollInterval = 5ms;
        return p;
    }();
    // Members are destroyed in reverse order, so the journal goes before the window, and the
    // window before the box recorder, even if TearDown was cut short.
    std::unique_ptr<TFormMain> form;
    std::unique_ptr<Journal> journal;
};

// ---- The connect sequence ---------------------------------------------------

struct ConnectCase {
    const char *name;
    std::vector<std::vector<std::string>> sim; // the library's state before the dial
    std::optional<std::string> ini;            // unchanged.ini; none when empty
    std::vector<std::string> journal;          // calls and balloons, in order
    std::string errorBox;                      // the error box's text, shown only with the window
    int result;
    std::string state; // the Internet text afterwards
    int linkUps;       // monitors watching afterwards
};

// The table for the connect sequence. It asks whether the link is up, then whether the entry
// exists, creates it if missing, announces the dial and dials. Each case stops at the first step
// that settles the outcome, so its journal also proves that the later steps were not taken.
std::vector<ConnectCase> ConnectCases()
{
    // Builds a case with an existing entry whose dial ends with the given code. These cases share
    // the same calls and differ in the final message, result and state. The configuration gets a
    // telephone line unless the phone passed differs from kPhone, as "none" does.
    const auto dialFails = [](const std::string &code, const std::string &message, int result, const std::string &state,
                              const std::string &phone = kPhone) {
        return ConnectCase{"",
                           {{"entry", kEntry}, {"dial", code}},
                           Ini(phone == kPhone),
                           {kIsActive, kIsPresent, InfoBalloon(kDialing), kDial, ErrorBalloon(message)},
                           message,
                           result,
                           state,
                           0};
    };
    std::vector<ConnectCase> cases = {
        {"AlreadyUp", {{"up", kEntry}}, Ini(), {kIsActive, InfoBalloon(kConnected)}, "", 0, "подключено", 0},
        {"PresentButDown",
         {{"entry", kEntry}},
         Ini(),
         {kIsActive, kIsPresent, InfoBalloon(kDialing), kDial, InfoBalloon(kConnected)},
         "",
         0,
         "подключено",
         1},
        {"MissingAndCreated",
         {},
         Ini(),
         {kIsActive, kIsPresent, kCreate, InfoBalloon(kDialing), kDial, InfoBalloon(kConnected)},
         "",
         0,
         "подключено",
         1},
        {"CreationFails",
         {{"create", "5"}},
         Ini(),
         {kIsActive, kIsPresent, kCreate, ErrorBalloon(CreationFailed())},
         CreationFailed(),
         -1,
         "ошибка создания подключения",
         0},
        {"CreatedThenDialFails",
         {{"dial", "678"}},
         Ini(),
         {kIsActive, kIsPresent, kCreate, InfoBalloon(kDialing), kDial, ErrorBalloon(DialFailed("678"))},
         DialFailed("678"),
         678,
         "Ошибка: 678",
         0},
        // Without a configuration file the entry name is empty and goes to
        // the library as it is; the telephone is "none".
        {"NoConfigurationFile",
         {{"create", "5"}},
         std::nullopt,
         {Call("EntryIsActive", ""), Call("EntryIsPresent", ""), Call("CreatePPPoEEntry", ", " + kLogin),
          ErrorBalloon(CreationFailed("none"))},
         CreationFailed("none"),
         -1,
         "ошибка создания подключения",
         0},
    };
    // Only what differs between the failed dials. code is what the library is told to answer, as
    // text, and result is the number the sequence must hand on unchanged.
    struct Failure {
        const char *name;
        std::string code, message;
        int result;
        std::string state, phone;
    };
    const Failure failures[] = {
        {"DialFails691", "691", DialFailed("691"), 691, "Ошибка: 691", kPhone},
        {"DialFailsWithoutSupportPhone", "651", DialFailed("651", "none"), 651, "Ошибка: 651", "none"},
        // The report knows codes by value alone: -1 and -2 from the library
        // read as a failed creation and a dropped link.
        {"DialReturnsMinusOne", "-1", CreationFailed(), -1, "ошибка создания подключения", kPhone},
        {"DialReturnsMinusTwo", "-2", kDropped, -2, "соединение разорвано", kPhone},
        {"DialReturnsOtherNegative", "-2147483648", DialFailed("-2147483648"), INT_MIN, "Ошибка: -2147483648", kPhone},
    };
    for (const auto &failure : failures) {
        ConnectCase c = dialFails(failure.code, failure.message, failure.result, failure.state, failure.phone);
        // The lambda leaves the name empty. It has to be filled in, because the test names are
        // made from it and must differ from one another.
        c.name = failure.name;
        cases.push_back(c);
    }
    return cases;
}

// Each of the 11 cases runs twice, with the window shown and in the tray, which makes 22 tests.
class Connect : public DialUp, public ::testing::WithParamInterface<std::tuple<ConnectCase, bool>> {};

TEST_P(Connect, ShowsEachStepAndReturnsTheOutcome)
{
    const auto &[c, visible] = GetParam();
    for (const auto &command : c.sim)
        Sim(command);
    // SetUp has already written a configuration, so the case without one has to remove the file
    // before the window is made.
    if (c.ini)
        widgettest::WriteUnchangedIni(*c.ini);
    else
        std::filesystem::remove(widgettest::InstallDir() + "unchanged.ini");
    Open(visible);

    EXPECT_EQ(ConnectAndWait(), c.result);

    std::vector<std::string> expected = c.journal;
    // The table holds what both runs have in common. The error box is added for a shown window and
    // comes after the balloon; in the tray the balloon is the last entry.
    if (visible && !c.errorBox.empty())
        expected.push_back(ErrorBox(c.errorBox));
    EXPECT_EQ(journal->entries, expected);
    // The button is expected off after every outcome, failures included. In these tests it is a
    // reported drop of the link that turns it on again.
    EXPECT_EQ(ShownBy(*form), After(c.state, false));
    // The start's refresh found no server: the balance is unknown.
    EXPECT_EQ(form->CoolTrayIcon1->Hint().toStdString(),
              "Balvix - просмотр баланса\n\r- на счету: неизвестно\n\r- осталось дней: неизвестно\n\r- интернет: " +
                  c.state);
    EXPECT_TRUE(Monitors(c.linkUps));
    // LinkIsUp looks for kEntry, a name the window knows from the configuration file, so the check
    // makes sense only when the case has one.
    if (c.result == 0 && c.ini) {
        EXPECT_TRUE(LinkIsUp());
    }
}

// The names become AlreadyUp_Shown, AlreadyUp_InTheTray and so on. Google Test wants them unique
// and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, Connect, ::testing::Combine(::testing::ValuesIn(ConnectCases()), ::testing::Bool()),
                         [](const auto &info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) ? "_Shown" : "_InTheTray");
                         });

// No entry is set up, so the sequence has to create one. The password is compared inside the
// simulated library by password-is, since it must not stand in the log; the log line is searched
// for the entry and the user name alone.
TEST_F(DialUp, ACreatedEntryCarriesTheStoredUserNameAndPassword)
{
    Open(false);
    ASSERT_EQ(ConnectAndWait(), 0);
    EXPECT_EQ(SimStatus({"password-is", kEntry}, kPassword), 0);
    EXPECT_NE(SimLog().find("CreatePPPoEEntry\t" + kEntry + "\t" + kLogin + "\t-> 0"), std::string::npos) << SimLog();
}

TEST_F(DialUp, TheDialUpButtonRunsTheConnectSequence)
{
    Sim({"entry", kEntry});
    Open(true);
    Controls(form).BtnDialUp->click();
    // While it runs, the controls that would start another are off.
    EXPECT_EQ(ShownBy(*form), (Shown{kNothingSaid, "Интернет:", false, false}));
    Idle();
    EXPECT_EQ(journal->entries,
              (std::vector<std::string>{kIsActive, kIsPresent, InfoBalloon(kDialing), kDial, InfoBalloon(kConnected)}));
    EXPECT_EQ(ShownBy(*form), After("подключено", false));
    // A disabled button does nothing.
    journal->entries.clear();
    Controls(form).BtnDialUp->click();
    EXPECT_EQ(journal->entries, std::vector<std::string>{});
}

// The program ends while a dial is under way: the window goes at once, the
// dial's answer is dropped, and the link is left as the library leaves it.
TEST_F(DialUp, ExitDuringADialDoesNotWaitForIt)
{
    Sim({"entry", kEntry});
    Sim({"dial", "0", "3000"});
    Open(true);
    form->Controller().ConnectInternet();
    // Exits once the dial has been journalled and not earlier, otherwise the window might close
    // before the library was called and the test would prove nothing.
    ASSERT_TRUE(WaitFor([this] {
        const auto entries = journal->entries;
        return std::find(entries.begin(), entries.end(), kDial) != entries.end();
    }));
    bool ended = false;
    QObject::connect(form.get(), &TFormMain::ProgramEnd, [&ended] { ended = true; });
    Controls(form).NExit->trigger();
    // The signal has to come during trigger() itself, as no events are processed between the two
    // lines.
    EXPECT_TRUE(ended);
    journal.reset();
    form.reset();
    // The log gets its "-> 0" line when the dial returns. Its absence here shows that the window
    // was destroyed while the dial was still running; the wait below then sees the line appear.
    EXPECT_EQ(SimLog().find("DialUpRas\t" + kEntry + "\t-> 0"), std::string::npos) << "the window waited for the dial";
    // The dial ends on its own; nothing is left to answer it.
    ASSERT_TRUE(WaitFor([] { return SimLog().find("DialUpRas\t" + kEntry + "\t-> 0") != std::string::npos; }));
    EXPECT_TRUE(LinkIsUp());
}

// ---- The order within a report ------------------------------------------------

struct ReportCase {
    const char *name;
    std::function<void(TFormMain &)> report;
    bool buttonBefore;
    std::vector<std::string> journal; // with the shown state at each balloon and box
    Shown after;
};

class Report : public DialUp, public ::testing::WithParamInterface<ReportCase> {};

// The order is read from the state noted with each entry. For 734 the balloon sees the new hint
// but still "Интернет:" and an enabled button, so the hint came before it and the panel after. The
// box sees the new panel and a disabled button, so it came last.
TEST_P(Report, SetsHintThenBalloonThenPanelAndButtonThenBox)
{
    const ReportCase &c = GetParam();
    Open(true, true);
    // Set directly after Open, so that the tables can show whether a report changes the button.
    // The dialling report is run from both states and must leave each as it was; the others start
    // with the button on and must turn it off.
    form->Controller().SetDialUpButtonEnabled(c.buttonBefore);
    c.report(*form);
    EXPECT_EQ(journal->entries, c.journal);
    EXPECT_EQ(ShownBy(*form), c.after);
}

INSTANTIATE_TEST_SUITE_P(
    Reports, Report,
    ::testing::Values(
        ReportCase{"DialingKeepsAnEnabledButton",
                   [](TFormMain &f) { f.Controller().DialUp().ReportDialing(); },
                   true,
                   {InfoBalloon(kDialing) + " [hint=идет подключение...; panel=Интернет:; button=on; item=on]"},
                   After("идет подключение...", true)},
        ReportCase{"DialingKeepsADisabledButton",
                   [](TFormMain &f) { f.Controller().DialUp().ReportDialing(); },
                   false,
                   {InfoBalloon(kDialing) + " [hint=идет подключение...; panel=Интернет:; button=off; item=on]"},
                   After("идет подключение...", false)},
        ReportCase{"Connected",
                   [](TFormMain &f) { f.Controller().DialUp().ReportConnected(); },
                   true,
                   {InfoBalloon(kConnected) + " [hint=подключено; panel=Интернет:; button=on; item=on]"},
                   After("подключено", false)},
        ReportCase{
            "DialError",
            [](TFormMain &f) { f.Controller().DialUp().ReportDialError(734); },
            true,
            {ErrorBalloon(DialFailed("734")) + " [hint=Ошибка: 734; panel=Интернет:; button=on; item=on]",
             ErrorBox(DialFailed("734")) + " [hint=Ошибка: 734; panel=Интернет: Ошибка: 734; button=off; item=on]"},
            After("Ошибка: 734", false)},
        ReportCase{"CreationError",
                   [](TFormMain &f) { f.Controller().DialUp().ReportDialError(-1); },
                   true,
                   {ErrorBalloon(CreationFailed()) +
                        " [hint=ошибка создания подключения; panel=Интернет:; button=on; item=on]",
                    ErrorBox(CreationFailed()) +
                        " [hint=ошибка создания подключения; panel=Интернет: ошибка создания подключения; button=off; "
                        "item=on]"},
                   After("ошибка создания подключения", false)},
        ReportCase{"DroppedLink",
                   [](TFormMain &f) { f.Controller().DialUp().ReportDialError(-2); },
                   true,
                   {ErrorBalloon(kDropped) + " [hint=соединение разорвано; panel=Интернет:; button=on; item=on]",
                    ErrorBox(kDropped) +
                        " [hint=соединение разорвано; panel=Интернет: соединение разорвано; button=off; "
                        "item=on]"},
                   After("соединение разорвано", false)}),
    [](const auto &info) { return std::string(info.param.name); });

// The same window makes both reports and the file is rewritten between them. A telephone
// remembered from the start or from the first report would show up in the second balloon, which
// must say "none".
TEST_F(DialUp, TheSupportTelephoneIsReadAtEveryReport)
{
    Open(false);
    form->Controller().DialUp().ReportDialError(691);
    widgettest::WriteUnchangedIni(Ini(false));
    form->Controller().DialUp().ReportDialError(691);
    EXPECT_EQ(journal->entries,
              (std::vector<std::string>{ErrorBalloon(DialFailed("691")), ErrorBalloon(DialFailed("691", "none"))}));
}

// ---- The create/repair flow ------------------------------------------------------

struct RepairCase {
    const char *name;
    std::vector<std::vector<std::string>> sim;
    std::vector<TMsgResult> answers; // unanswered questions get Yes
    std::vector<std::string> journal;
    bool autodial; // stored afterwards; false before
    bool linkUp;   // afterwards
    int linkUps;   // monitors asked for
    Shown after;
};

class Repair : public DialUp, public ::testing::WithParamInterface<RepairCase> {};

TEST_P(Repair, AsksAndActsInOrder)
{
    const RepairCase &c = GetParam();
    for (const auto &command : c.sim)
        Sim(command);
    Open(true);
    // The answers are queued before the menu item is triggered, because the first question may
    // already open inside trigger().
    for (TMsgResult answer : c.answers)
        boxes.Answer(answer);

    Controls(form).NCreateEntry->trigger();
    Idle();

    EXPECT_EQ(journal->entries, c.journal);
    TSettings S;
    // The settings are read back from the install folder, so the check covers what was saved and
    // not just what the window holds in memory.
    LoadSettings(S, widgettest::InstallDir(), platform::FileProtection());
    EXPECT_EQ(S.Autodial, c.autodial);
    EXPECT_EQ(LinkIsUp(), c.linkUp);
    EXPECT_EQ(ShownBy(*form), c.after);
    EXPECT_TRUE(Monitors(c.linkUps));
}

// The opening of the flow for an active link that the user agrees to hang up. The creation follows
// without asking whether the entry exists, unlike in the connect sequence.
const std::vector<std::string> kHangUpAndCreate = {kIsActive, kHangUpQuestion, Call("GetActiveEntryHandle"),
                                                   Call("RasHangUpConnect", "the active handle"), kCreate};
// The connect sequence as run after a successful creation. It starts from the beginning, so
// EntryIsActive appears a second time in a full flow, and as the entry now exists it goes on to
// dial without creating it again.
const std::vector<std::string> kConnects = {kIsActive, kIsPresent, InfoBalloon(kDialing), kDial,
                                            InfoBalloon(kConnected)};

// Puts pieces of a flow together in the order given. A single line has to be wrapped in braces, as
// in {kActivateQuestion}, to become a list of one.
std::vector<std::string> Joined(std::initializer_list<std::vector<std::string>> parts)
{
    std::vector<std::string> all;
    for (const auto &part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

INSTANTIATE_TEST_SUITE_P(
    Flows, Repair,
    ::testing::Values(RepairCase{"UpAndYesToEverything",
                                 {{"up", kEntry}},
                                 {},
                                 Joined({kHangUpAndCreate, {kActivateQuestion}, kConnects, {kAutodialQuestion}}),
                                 true,
                                 true,
                                 1,
                                 After("подключено", false)},
                      RepairCase{"UpAndNoToHangingUp",
                                 {{"up", kEntry}},
                                 {TMsgResult::No},
                                 {kIsActive, kHangUpQuestion, kNotRecreated},
                                 false,
                                 true,
                                 0,
                                 kUntouched},
                      // Only No refuses: a box closed any other way agrees.
                      RepairCase{"UpAndOtherAnswersAgree",
                                 {{"up", kEntry}},
                                 {TMsgResult::Cancel, TMsgResult::Ok, TMsgResult::Cancel},
                                 Joined({kHangUpAndCreate, {kActivateQuestion}, kConnects, {kAutodialQuestion}}),
                                 true,
                                 true,
                                 1,
                                 After("подключено", false)},
                      RepairCase{"DownIsRecreatedWithoutAsking",
                                 {{"entry", kEntry}},
                                 {},
                                 Joined({{kIsActive, kCreate, kActivateQuestion}, kConnects, {kAutodialQuestion}}),
                                 true,
                                 true,
                                 1,
                                 After("подключено", false)},
                      RepairCase{"MissingAndNoToDiallingAtStart",
                                 {},
                                 {TMsgResult::Yes, TMsgResult::No},
                                 Joined({{kIsActive, kCreate, kActivateQuestion}, kConnects, {kAutodialQuestion}}),
                                 false,
                                 true,
                                 1,
                                 After("подключено", false)},
                      RepairCase{"NoToActivating",
                                 {{"entry", kEntry}},
                                 {TMsgResult::No},
                                 {kIsActive, kCreate, kActivateQuestion},
                                 false,
                                 false,
                                 0,
                                 kUntouched},
                      RepairCase{
                          "CreationFailsAfterHangingUp",
                          {{"up", kEntry}, {"create", "5"}},
                          {},
                          Joined({kHangUpAndCreate, {ErrorBalloon(CreationFailed()), ErrorBox(CreationFailed())}}),
                          false,
                          false,
                          0,
                          After("ошибка создания подключения", false)},
                      RepairCase{"DialFailsAndNothingIsAsked",
                                 {{"entry", kEntry}, {"dial", "691"}},
                                 {},
                                 {kIsActive, kCreate, kActivateQuestion, kIsActive, kIsPresent, InfoBalloon(kDialing),
                                  kDial, ErrorBalloon(DialFailed("691")), ErrorBox(DialFailed("691"))},
                                 false,
                                 false,
                                 0,
                                 After("Ошибка: 691", false)}),
    [](const auto &info) { return std::string(info.param.name); });

// Hanging up a watched link looks like a drop to its monitor, so the user is told of it in the
// middle of the repair. The test finds that report, checks its place and takes it out; what
// remains must be the ordinary repair flow.
TEST_F(DialUp, RepairingAWatchedLinkReportsItsDropOverTheOpenQuestion)
{
    Sim({"entry", kEntry});
    Open(true);
    ASSERT_EQ(ConnectAndWait(), 0);
    ASSERT_TRUE(Monitors(1));
    journal->entries.clear();

    // The old monitor reports the hang-up at its next poll: at the latest
    // while the question is open, before the link is dialled again.
    journal->onBox = [this](const TMessageBoxRequest &request) {
        // Holding the question open until the old monitor has ended fixes the order. Without the
        // wait the dial could start first, and a count of one monitor could no longer be read as
        // the new link's own.
        if (Box(request.Kind, request.Buttons, request.Text.toStdString()) == kActivateQuestion) {
            EXPECT_TRUE(WaitFor([this] { return form->Controller().LinkMonitors() == 0; }));
        }
    };
    Controls(form).NCreateEntry->trigger();
    Idle();

    std::vector<std::string> flow = journal->entries;
    const auto drop = std::find(flow.begin(), flow.end(), ErrorBalloon(kDropped));
    ASSERT_NE(drop, flow.end());
    // Both iterators are checked with ASSERT before the next line reads from them, as a report
    // without its box would otherwise mean reading past the end.
    ASSERT_NE(drop + 1, flow.end());
    EXPECT_EQ(*(drop + 1), ErrorBox(kDropped));
    EXPECT_LT(std::find(flow.begin(), flow.end(), Call("RasHangUpConnect", "the active handle")), drop);
    EXPECT_LT(drop, std::find(flow.begin(), flow.end(), kDial));
    // Removes the balloon and the box together. It comes after the order checks because erasing
    // invalidates drop.
    flow.erase(drop, drop + 2);
    EXPECT_EQ(flow, Joined({kHangUpAndCreate, {kActivateQuestion}, kConnects, {kAutodialQuestion}}));
    EXPECT_EQ(ShownBy(*form), After("подключено", false));
    // The new link has a monitor of its own, which reports its drop.
    ASSERT_TRUE(Monitors(1));
    journal->entries.clear();
    Sim({"drop"});
    ASSERT_TRUE(Monitors(0));
    // The button comes on last, after the box, so waiting for it means that the whole report has
    // been made before the journal is compared.
    ASSERT_TRUE(WaitFor([this] { return ShownBy(*form).button; }));
    EXPECT_EQ(journal->entries, (std::vector<std::string>{ErrorBalloon(kDropped), ErrorBox(kDropped)}));
    EXPECT_EQ(ShownBy(*form), After("соединение разорвано", true));
}

// ---- The link monitor and the link messages -----------------------------------------

class LinkDrop : public DialUp, public ::testing::WithParamInterface<bool> {};

// The full life of a watched link: dialled with the button, watched, dropped by the library and
// reported. In the tray the balloon stands alone; with the window shown the box follows.
TEST_P(LinkDrop, IsReportedAndTheButtonComesBackAfterTheBox)
{
    const bool visible = GetParam();
    Sim({"entry", kEntry});
    Open(visible, true);
    Controls(form).BtnDialUp->click();
    Idle();
    ASSERT_TRUE(Monitors(1));
    // The monitor watches the entry of the settings.
    ASSERT_TRUE(
        WaitFor([] { return SimLog().find("GetActiveEntryHandle\t" + kEntry + "\t-> ") != std::string::npos; }));
    journal->entries.clear();

    Sim({"drop", kEntry});
    ASSERT_TRUE(Monitors(0));
    // The button comes back after the pause.
    ASSERT_TRUE(WaitFor([this] { return ShownBy(*form).button; }));

    // The balloon still sees the panel say "подключено" beside the new hint, which is the order
    // the report tests demand. The button is off in both entries, so it can have come back only
    // after the box.
    std::vector<std::string> expected{ErrorBalloon(kDropped) +
                                      " [hint=соединение разорвано; panel=Интернет: подключено; button=off; item=on]"};
    if (visible)
        expected.push_back(ErrorBox(kDropped) +
                           " [hint=соединение разорвано; panel=Интернет: соединение разорвано; button=off; item=on]");
    EXPECT_EQ(journal->entries, expected);
    EXPECT_EQ(ShownBy(*form), After("соединение разорвано", true));
}

INSTANTIATE_TEST_SUITE_P(Window, LinkDrop, ::testing::Bool(),
                         [](const auto &info) { return info.param ? "Shown" : "InTheTray"; });

TEST_F(DialUp, AMonitorFindingNoLinkReportsAtItsFirstPoll)
{
    // With an hour between polls, only the first one can find the link gone.
    bool reported = false;
    {
        // Has to precede Open, which builds the window from params.
        params.DialUp.LinkPollInterval = 1h;
        Open(false);
        // Starts a monitor directly although no link was dialled, so its first look finds a zero
        // handle. The newline in the log search below ends the match right after the 0.
        form->Controller().DialUp().LinkUp();
        reported = WaitFor([this] { return ShownBy(*form) == After("соединение разорвано", true); });
    }
    ASSERT_TRUE(reported);
    EXPECT_NE(SimLog().find("GetActiveEntryHandle\t" + kEntry + "\t-> 0\n"), std::string::npos) << SimLog();
    EXPECT_EQ(journal->entries, std::vector<std::string>{ErrorBalloon(kDropped)});
    EXPECT_EQ(ShownBy(*form), After("соединение разорвано", true));
}

TEST_F(DialUp, LinkDownEnablesTheButtonAloneAfterTheControlsWereTurnedOff)
{
    Open(false);
    form->Controller().SetDialControlsEnabled(false);
    Deliver();
    EXPECT_EQ(ShownBy(*form), (Shown{kNothingSaid, "Интернет:", false, false}));
    // The button is expected back on while the menu item stays off. A change that simply turned
    // both dial-up controls on would fail the comparison below.
    form->Controller().DialUp().LinkDown();
    ASSERT_TRUE(WaitFor([this] { return ShownBy(*form).button; }));
    EXPECT_EQ(ShownBy(*form), (Shown{"соединение разорвано", "Интернет: соединение разорвано", true, false}));
}

TEST_F(DialUp, DialControlsSetBothControls)
{
    Open(false);
    struct Row {
        bool button, item;
        intptr_t wParam;
    };
    // The two mixed starting states are each tried with both requests, so setting cannot be
    // mistaken for toggling: from button off and item on, a request for on must give on and on,
    // where a toggle would give on and off.
    const Row rows[] = {{true, true, 0},  {false, false, 1}, {false, true, 1},
                        {true, false, 0}, {false, true, 0},  {true, false, 1}};
    for (const Row &row : rows) {
        Controls(form).BtnDialUp->setEnabled(row.button);
        Controls(form).NCreateEntry->setEnabled(row.item);
        form->Controller().SetDialControlsEnabled(row.wParam != 0);
        Deliver();
        EXPECT_EQ(Controls(form).BtnDialUp->isEnabled(), row.wParam == 1) << row.button << row.item << row.wParam;
        EXPECT_EQ(Controls(form).NCreateEntry->isEnabled(), row.wParam == 1) << row.button << row.item << row.wParam;
    }
    EXPECT_EQ(journal->entries, std::vector<std::string>{});
}

// ---- Dialling at start-up ---------------------------------------------------------

struct StartCase {
    const char *name;
    std::vector<std::vector<std::string>> sim;
    std::vector<std::string> calls;
    Shown after;
    int linkUps;
};

// Dialling at start-up, with the stored user set to dial. The expected calls are bare operation
// names without arguments, as the library hook passes them.
class Startup : public DialUp, public ::testing::WithParamInterface<StartCase> {};

// The dial at start does not hold the start: the tray icon is up when the
// window is made, and the dial's reports go to the hint and the panel alone,
// without a balloon or a box.
TEST_P(Startup, DialsAfterTheTrayIconIsUpAndShowsNoBalloon)
{
    const StartCase &c = GetParam();
    for (const auto &command : c.sim)
        Sim(command);
    widgettest::StoreUser(widgettest::StoredUser(true));
    std::mutex callsMutex;
    std::vector<std::string> calls;
    // Installed before Construct, since the dial begins with the window's start. The mutex guards
    // the list should a call be reported from another thread than the test's.
    SetOnLibraryCall([&](const std::string &operation) {
        std::lock_guard lock(callsMutex);
        calls.push_back(operation);
    });

    Construct();
    EXPECT_TRUE(form->CoolTrayIcon1->IconVisible());
    EXPECT_FALSE(form->ShowMainFormAtStart());
    std::vector<QString> balloons;
    QObject watch; // goes before balloons
    QObject::connect(form->CoolTrayIcon1, &TTrayIcon::BalloonShownSignal, &watch,
                     [&balloons](const QString &, const QString &text) { balloons.push_back(text); });
    Idle();
    ASSERT_TRUE(Monitors(c.linkUps));
    // Cleared before calls is read without the lock, and before the locals that the hook refers to
    // go out of scope.
    SetOnLibraryCall({});
    // The refresh that follows the dial fails here (no servers): its own
    // report puts the Internet line back into the hint.
    EXPECT_TRUE(WaitFor([&] { return ShownBy(*form) == c.after; })) << testing::PrintToString(ShownBy(*form));

    EXPECT_EQ(calls, c.calls);
    EXPECT_TRUE(boxes.Boxes().empty());
    // Balloons as such are not forbidden, as the refresh may show its own. What must not appear is
    // the dialling text, the connected text or the failure code 651.
    for (const QString &text : balloons)
        for (const std::string &dial : {kDialing, kConnected, std::string("651")})
            EXPECT_FALSE(text.contains(QString::fromStdString(dial))) << text.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Autodial, Startup,
    ::testing::Values(StartCase{"Connects",
                                {{"entry", kEntry}},
                                {"EntryIsActive", "EntryIsPresent", "DialUpRas"},
                                After("подключено", false),
                                1},
                      StartCase{"AlreadyUp", {{"up", kEntry}}, {"EntryIsActive"}, After("подключено", false), 0},
                      StartCase{"Fails",
                                {{"entry", kEntry}, {"dial", "651"}},
                                {"EntryIsActive", "EntryIsPresent", "DialUpRas"},
                                After("Ошибка: 651", false),
                                0}),
    [](const auto &info) { return std::string(info.param.name); });

// SetUp stored a user who does not dial at start, so the library must not be called at all and
// both controls must stay off, in contrast to the start-up cases, which end with the menu item on.
TEST_F(DialUp, WithoutDiallingAtStartBothControlsStartDisabled)
{
    std::vector<std::string> calls;
    SetOnLibraryCall([&calls](const std::string &operation) { calls.push_back(operation); });
    Construct();
    Deliver();
    EXPECT_EQ(calls, std::vector<std::string>{});
    EXPECT_EQ(ShownBy(*form), (Shown{kNothingSaid, "Интернет:", false, false}));
}

namespace {

// The application the windows need, and the simulated dial-up library bound
// through the test's watch, for the whole test program.
class DesktopWithSimulatedLibrary : public ::testing::Environment {
public:
    void SetUp() override
    {
        app_ = std::make_unique<QApplication>(argc_, argv_);
        // An empty string means success; otherwise the returned text is shown as the reason for
        // the failure.
        const std::string error = InstallSimulatedLibrary((simFolder_.path() / "sim").string());
        ASSERT_TRUE(error.empty()) << error;
    }
    void TearDown() override { app_.reset(); }

private:
    // QApplication takes argc by reference and requires it and argv to stay valid for its whole
    // life, so they are members declared before app_. argv is not const, hence the writable array
    // for the name, and it ends with a null pointer as for main.
    int argc_ = 1;
    char name_[16] = "dialup_test";
    char *argv_[2] = {name_, nullptr};
    std::unique_ptr<QApplication> app_;
    testsupport::TempDir simFolder_;
};

// The constant exists for the sake of the call, which registers the environment during static
// initialisation and so before the tests are run. Google Test takes ownership of the object, so it
// must not be deleted here.
const ::testing::Environment *const kDesktop = ::testing::AddGlobalTestEnvironment(new DesktopWithSimulatedLibrary);

} // namespace
