// The dial-up controller alone, in process: a window of the test's own that
// records what it is shown and asked, and a library table of the test's own
// that follows a script and logs every call. The runs through the simulated
// library and the real window stay in DialUpControllerTest.
#include <QCoreApplication>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "CoreApplication.h"
#include "FakeDialUpLibrary.h"
#include "TestEnv.h"
#include "WidgetTestSupport.h"
#include "client/core/Pondial.h"
#include "client/presentation/Presentation.h"
#include "client/control/DialUpController.h"
#include "client/control/LastingQueue.h"

namespace {

using namespace std::chrono_literals;
using namespace dialupfake;
using widgettest::WaitFor;

// Records the reports and questions in order; answers every question as told.
class FakeWindow : public TDialUpWindow {
public:
    void ShowReport(const TInternetReport &report) override
    {
        seen.push_back("report " + report.State.toStdString());
        if (!report.Balloon.Text.isEmpty())
            seen.push_back("balloon");
    }
    void SetDialUpButtonEnabled(bool enabled) override { seen.push_back(enabled ? "button on" : "button off"); }
    void Ask(const QString &text, TMsgKind, TMsgButtons, std::function<void(TMsgResult)> answered) override
    {
        seen.push_back("ask " + text.toStdString());
        answered(answer);
    }
    void DialUpBusy(bool busy) override { busyChanges.push_back(busy); }
    void DialUpFailed(const std::exception &error) override { seen.push_back(std::string("failed ") + error.what()); }
    TUiQueue &Replies() override { return *LastingQueue(&context_); }

    std::vector<std::string> seen;
    std::vector<bool> busyChanges;
    TMsgResult answer = TMsgResult::Yes;

private:
    QObject context_;
};

class DialUpAlone : public ::testing::Test {
protected:
    void SetUp() override
    {
        UseFakeLibrary();
        testsupport::WriteFile(std::filesystem::path(install_.path()) / "unchanged.ini",
                               widgettest::IniFor([](int) { return std::string("127.0.0.1:9"); }));
        widgettest::StoreUser(widgettest::StoredUser());
    }
    void TearDown() override { ReleaseDial(); }

    std::unique_ptr<TDialUpController> Controller(TDialUpParams params = TDialUpParams{0ms, 1h})
    {
        return std::make_unique<TDialUpController>(window_, params, install_.path().string() + "/",
                                                   platform::FileProtection());
    }

    testsupport::TestUser user_;
    testsupport::TempDir install_;
    FakeWindow window_;
};

struct ConnectCase {
    const char *name;
    FakeLibrary library;
    bool passwordUnreadable;
    std::vector<std::string> calls;
    std::vector<std::string> seen;
    int result;
    int monitors;
};

const std::string kCreate = "CreatePPPoEEntry " + kEntry + " subscriber1 secret77";
const std::string kIsActive = "EntryIsActive " + kEntry;
const std::string kIsPresent = "EntryIsPresent " + kEntry;
const std::string kDial = "DialUpRas " + kEntry;

class ConnectAlone : public DialUpAlone, public ::testing::WithParamInterface<ConnectCase> {
protected:
    void SetUp() override
    {
        DialUpAlone::SetUp();
        SetLibrary(GetParam().library);
        if (GetParam().passwordUnreadable)
            std::filesystem::remove(user_.dataHome() / "BalvixClient" / "protect.key");
    }
};

// The same calls in the same order, the same reports, the same result as when
// everything ran on the UI thread; the link just dialled gets its monitor.
TEST_P(ConnectAlone, AsksTheLibraryInOrderAndReportsEachStep)
{
    auto controller = Controller();
    int result = 1;
    bool done = false;
    controller->ConnectInternet([&](int r) {
        result = r;
        done = true;
    });
    ASSERT_TRUE(WaitFor([&] { return done && controller->Monitors() == GetParam().monitors; }));
    EXPECT_EQ(result, GetParam().result);
    EXPECT_EQ(LibraryNow().calls, GetParam().calls);
    EXPECT_EQ(window_.seen, GetParam().seen);
    EXPECT_EQ(window_.busyChanges, (std::vector<bool>{true, false}));
    EXPECT_FALSE(controller->Busy());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConnectAlone,
    ::testing::Values(
        ConnectCase{"AlreadyUp", Library(true, true), false, {kIsActive}, {"report подключено", "balloon"}, 0, 0},
        ConnectCase{"PresentButDown",
                    Library(false, true),
                    false,
                    {kIsActive, kIsPresent, kDial},
                    {"report идет подключение...", "balloon", "report подключено", "balloon"},
                    0,
                    1},
        ConnectCase{"MissingAndCreated",
                    Library(false, false),
                    false,
                    {kIsActive, kIsPresent, kCreate, kDial},
                    {"report идет подключение...", "balloon", "report подключено", "balloon"},
                    0,
                    1},
        ConnectCase{"CreationFails",
                    Library(false, false, 5),
                    false,
                    {kIsActive, kIsPresent, kCreate},
                    {"report ошибка создания подключения", "balloon"},
                    kCreationFailed,
                    0},
        ConnectCase{"DialFails",
                    Library(false, true, 0, 691),
                    false,
                    {kIsActive, kIsPresent, kDial},
                    {"report идет подключение...", "balloon", "report Ошибка: 691", "balloon"},
                    691,
                    0},
        // Without the password no entry is made: that would store an empty one.
        ConnectCase{"MissingWithoutThePassword",
                    Library(false, false),
                    true,
                    {kIsActive, kIsPresent},
                    {"report ошибка создания подключения", "balloon"},
                    kCreationFailed,
                    0},
        // A present entry holds its own password: dialling it needs none.
        ConnectCase{"PresentWithoutThePassword",
                    Library(false, true),
                    true,
                    {kIsActive, kIsPresent, kDial},
                    {"report идет подключение...", "balloon", "report подключено", "balloon"},
                    0,
                    1}),
    [](const auto &info) { return std::string(info.param.name); });

// A dial that takes long holds nothing: the window's events go on, the
// controls stay off until it ends, and a second request meanwhile runs nothing.
TEST_F(DialUpAlone, ADialUnderWayLeavesTheWindowFreeAndTakesNoSecondRequest)
{
    FakeLibrary library = Library(false, true);
    library.dialHeld = true;
    SetLibrary(library);
    auto controller = Controller();
    bool done = false;
    controller->ConnectInternet([&](int) { done = true; });
    ASSERT_TRUE(WaitFor([] { return LibraryNow().calls.size() == 3; })) << "the dial did not start";
    bool timerRan = false;
    QTimer::singleShot(0, [&] { timerRan = true; });
    EXPECT_TRUE(WaitFor([&] { return timerRan; }));
    EXPECT_TRUE(controller->Busy());
    EXPECT_EQ(window_.busyChanges, std::vector<bool>{true});
    EXPECT_EQ(window_.seen, (std::vector<std::string>{"report идет подключение...", "balloon"}));

    controller->ConnectInternet([](int) { ADD_FAILURE() << "a second sequence ran"; });
    controller->CreateEntry();

    ReleaseDial();
    ASSERT_TRUE(WaitFor([&] { return done; }));
    EXPECT_EQ(LibraryNow().calls.size(), 3u);
    EXPECT_EQ(window_.busyChanges, (std::vector<bool>{true, false}));
}

// The pause after an error is a timer: the report is shown, the window's
// events go on, and the sequence ends only when the pause is over.
TEST_F(DialUpAlone, ThePauseAfterADialErrorDelaysTheEndWithoutHoldingTheWindow)
{
    SetLibrary(Library(false, true, 0, 691));
    auto controller = Controller(TDialUpParams{1h, 1h});
    bool done = false;
    controller->ConnectInternet([&](int) { done = true; });
    ASSERT_TRUE(WaitFor([&] { return window_.seen.size() == 4; }));
    bool timerRan = false;
    QTimer::singleShot(0, [&] { timerRan = true; });
    EXPECT_TRUE(WaitFor([&] { return timerRan; }));
    EXPECT_FALSE(done);
    EXPECT_TRUE(controller->Busy());
}

// The link dropped: the report at once, the button only after the pause.
TEST_F(DialUpAlone, ADroppedLinkIsReportedAtOnceAndTheButtonComesBackAfterThePause)
{
    FakeLibrary library = Library(false, true);
    library.handle = 0;
    SetLibrary(library);
    auto controller = Controller(TDialUpParams{30ms, 1h});
    controller->LinkUp();
    ASSERT_TRUE(WaitFor([&] { return !window_.seen.empty(); }));
    EXPECT_EQ(window_.seen, (std::vector<std::string>{"report соединение разорвано", "balloon"}));
    ASSERT_TRUE(WaitFor([&] { return window_.seen.size() == 3; }));
    EXPECT_EQ(window_.seen.back(), "button on");
    EXPECT_EQ(controller->Monitors(), 0);
}

// The start-up dial is quiet: its reports bring no balloon and no box.
TEST_F(DialUpAlone, TheStartUpDialShowsNoBalloon)
{
    SetLibrary(Library(false, true, 0, 691));
    auto controller = Controller();
    bool done = false;
    controller->ConnectInternet([&](int) { done = true; }, true);
    ASSERT_TRUE(WaitFor([&] { return done; }));
    EXPECT_EQ(window_.seen, (std::vector<std::string>{"report идет подключение...", "report Ошибка: 691"}));
}

// The program ends while a dial is under way: nothing waits for the dial,
// and its result never reaches the controller that is gone.
TEST_F(DialUpAlone, AControllerThatGoesDuringADialIsNeverCalledBack)
{
    FakeLibrary library = Library(false, true);
    library.dialHeld = true;
    SetLibrary(library);
    auto controller = Controller();
    controller->ConnectInternet([](int) { ADD_FAILURE() << "called back after the controller went"; });
    ASSERT_TRUE(WaitFor([] { return LibraryNow().calls.size() == 3; }));
    controller.reset();
    const size_t seen = window_.seen.size();
    ReleaseDial();
    // The worker's answer comes and is dropped; nothing more is shown.
    bool timerRan = false;
    QTimer::singleShot(50, [&] { timerRan = true; });
    ASSERT_TRUE(WaitFor([&] { return timerRan; }));
    EXPECT_EQ(window_.seen.size(), seen);
}

// The create/repair flow in order: the same questions at the same points.
TEST_F(DialUpAlone, TheCreateFlowAsksInOrderAndStoresTheAutodialAnswer)
{
    FakeLibrary library = Library(true, true);
    SetLibrary(library);
    auto controller = Controller();
    controller->CreateEntry();
    ASSERT_TRUE(WaitFor([&] { return !controller->Busy() && window_.busyChanges.size() == 2; }));
    const std::string entry = kEntry;
    EXPECT_EQ(LibraryNow().calls, (std::vector<std::string>{kIsActive, "GetActiveEntryHandle " + entry,
                                                            "RasHangUpConnect 7", kCreate, kIsActive}));
    EXPECT_EQ(window_.seen.front().rfind("ask Извините, но соединение Test Inet", 0), 0u) << window_.seen.front();
    EXPECT_EQ(window_.seen.back(),
              "ask Соединение было успешно активировано. Хотите чтобы программа активировала его при своем запуске?");
}

} // namespace

// The controller's answers come back through the event loop.
const ::testing::Environment *const kApplication =
    ::testing::AddGlobalTestEnvironment(new dialupfake::CoreApplication("dialup-alone"));
