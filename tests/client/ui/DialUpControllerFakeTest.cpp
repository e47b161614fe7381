// The dial-up controller alone, in process: a window of the test's own that
// records what it is shown and asked, and a library table of the test's own
// that follows a script and logs every call. The runs through the simulated
// library and the real window stay in DialUpControllerTest.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "TestEnv.h"
#include "WidgetTestSupport.h"
#include "client/core/Pondial.h"
#include "client/core/WindowMessages.h"
#include "client/presentation/Presentation.h"
#include "client/ui/DialUpController.h"

namespace {

using namespace std::chrono_literals;

// Must stay above kCreate, kIsActive, kIsPresent and kDial: constants of one source file are
// initialised in order, and those are built from this one.
const std::string kEntry = "Test Inet";

// What the library answers, and every call it received.
struct FakeLibrary {
    // The defaults describe a library with no entry and no link, where creating and dialling
    // succeed, as 0 is success for both.
    bool active = false;
    bool present = false;
    int32_t create = 0;
    int32_t dial = 0;
    uint32_t handle = 0;
    std::vector<std::string> calls;
};
// Global because the library table takes plain functions, which have no object to keep a script or
// a log in.
FakeLibrary gLibrary;

uint8_t FakeEntryIsActive(const char *entry)
{
    gLibrary.calls.push_back(std::string("EntryIsActive ") + entry);
    return gLibrary.active ? 1 : 0;
}
uint8_t FakeEntryIsPresent(const char *entry)
{
    gLibrary.calls.push_back(std::string("EntryIsPresent ") + entry);
    return gLibrary.present ? 1 : 0;
}
// The user name and password go into the log as received, so a case can prove that the stored
// credentials reach the library unchanged.
int32_t FakeCreatePPPoEEntry(const char *entry, const char *user, const char *password)
{
    gLibrary.calls.push_back(std::string("CreatePPPoEEntry ") + entry + " " + user + " " + password);
    return gLibrary.create;
}
// The handle is written before returning: 7 when the scripted result is 0, otherwise 0. A later
// hang-up with the handle from dialling would thus be logged as "RasHangUpConnect 7".
int32_t FakeDialUpRas(const char *entry, uint32_t *handle)
{
    gLibrary.calls.push_back(std::string("DialUpRas ") + entry);
    *handle = gLibrary.dial == 0 ? 7 : 0;
    return gLibrary.dial;
}
// Answers from the script and not from an earlier dial, so it stays 0 unless a case sets it.
uint32_t FakeGetActiveEntryHandle(const char *entry)
{
    gLibrary.calls.push_back(std::string("GetActiveEntryHandle ") + entry);
    return gLibrary.handle;
}
int32_t FakeRasHangUpConnect(uint32_t handle)
{
    gLibrary.calls.push_back("RasHangUpConnect " + std::to_string(handle));
    return 0;
}

// Records the reports and questions in order; answers every question as told.
class FakeWindow : public TDialUpWindow, public TMessageTarget {
public:
    // Only the state of a report is kept, which is enough to tell the steps apart; the balloon,
    // panel and button that go with it are checked in PresentationRulesTest.
    void ShowReport(const TInternetReport &report) override { seen.push_back("report " + report.State.toStdString()); }
    void SetDialUpButtonEnabled(bool enabled) override { seen.push_back(enabled ? "button on" : "button off"); }
    // The kind and the buttons of a question are ignored, and the answer is Yes unless a test sets
    // another. The question still lands in seen, so one that a case does not expect makes it fail.
    TMsgResult Ask(const QString &text, TMsgKind, TMsgButtons) override
    {
        seen.push_back("ask " + text.toStdString());
        return answer;
    }
    // The window is itself the message target, so what the controller posts to either handle
    // arrives in PostMessage below.
    HWND Handle() override { return this; }
    HWND LastingHandle() override { return this; }
    // Keeps the message number and drops both arguments. Nothing is delivered further, so no
    // handler runs and the controller is seen without the window's reaction.
    void PostMessage(unsigned message, intptr_t, intptr_t) override { posted.push_back(message); }

    std::vector<std::string> seen;
    std::vector<unsigned> posted;
    TMsgResult answer = TMsgResult::Yes;
};

// The first fields are the starting point: the library's script and whether the password can be
// read. The rest is what one ConnectInternet call must leave behind; calls, seen and posted are
// complete lists in order.
struct ConnectCase {
    const char *name;
    FakeLibrary library;
    bool passwordUnreadable;
    std::vector<std::string> calls;
    std::vector<std::string> seen;
    int result;
    std::vector<unsigned> posted;
};

const std::string kCreate = "CreatePPPoEEntry " + kEntry + " subscriber1 secret77";
const std::string kIsActive = "EntryIsActive " + kEntry;
const std::string kIsPresent = "EntryIsPresent " + kEntry;
const std::string kDial = "DialUpRas " + kEntry;

class ConnectAlone : public ::testing::TestWithParam<ConnectCase> {
protected:
    void SetUp() override
    {
        // Copying the whole script also empties the call log, so nothing from the case before can
        // leak into this one.
        gLibrary = GetParam().library;
        // The functions are matched by position. Two with the same signature, such as the first
        // two, could be swapped without a compiler error, and the logs would then name the wrong
        // call.
        SetPondialApi({FakeEntryIsActive, FakeEntryIsPresent, FakeCreatePPPoEEntry, FakeDialUpRas,
                       FakeGetActiveEntryHandle, FakeRasHangUpConnect});
        testsupport::WriteFile(std::filesystem::path(install_.path()) / "unchanged.ini",
                               widgettest::IniFor("127.0.0.1:9", "127.0.0.1:9", "127.0.0.1:9"));
        widgettest::StoreUser(widgettest::StoredUser());
        // The key goes only after the user has been stored: the record stays, but its password can
        // no longer be read back.
        if (GetParam().passwordUnreadable)
            std::filesystem::remove(user_.dataHome() / "BalvixClient" / "protect.key");
    }

    // GoogleTest builds a new fixture for each case, so both members exist before SetUp and no
    // case sees the files of another.
    testsupport::TestUser user_;
    testsupport::TempDir install_;
};

TEST_P(ConnectAlone, AsksTheLibraryInOrderAndReportsEachStep)
{
    // Declared before the controller, which is handed a reference to it, so the window is
    // destroyed last.
    FakeWindow window;
    TDialUpController controller(window, TDialUpParams{0ms, 1h}, install_.path().string() + "/");
    EXPECT_EQ(controller.ConnectInternet(), GetParam().result);
    // Whole lists are compared, so an additional, missing or reordered call fails, not just a
    // wrong one.
    EXPECT_EQ(gLibrary.calls, GetParam().calls);
    EXPECT_EQ(window.seen, GetParam().seen);
    EXPECT_EQ(window.posted, GetParam().posted);
}

// Names the four settings that the cases vary; the handle stays 0 and the log empty, as SetUp
// expects to copy them.
FakeLibrary Library(bool active, bool present, int32_t create = 0, int32_t dial = 0)
{
    FakeLibrary library;
    library.active = active;
    library.present = present;
    library.create = create;
    library.dial = dial;
    return library;
}

// Each step depends on the one before. An active entry ends the run with 0 and no message.
// Otherwise a present entry is dialled directly and a missing one is created first. A failed
// creation returns kCreationFailed and not the library's 5, and the dialling report does not
// appear; a failed dial returns the library's own 691. WM_LINKUP is posted only after a dial that
// succeeded.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConnectAlone,
    ::testing::Values(ConnectCase{"AlreadyUp", Library(true, true), false, {kIsActive}, {"report подключено"}, 0, {}},
                      ConnectCase{"PresentButDown",
                                  Library(false, true),
                                  false,
                                  {kIsActive, kIsPresent, kDial},
                                  {"report идет подключение...", "report подключено"},
                                  0,
                                  {WM_LINKUP}},
                      ConnectCase{"MissingAndCreated",
                                  Library(false, false),
                                  false,
                                  {kIsActive, kIsPresent, kCreate, kDial},
                                  {"report идет подключение...", "report подключено"},
                                  0,
                                  {WM_LINKUP}},
                      ConnectCase{"CreationFails",
                                  Library(false, false, 5),
                                  false,
                                  {kIsActive, kIsPresent, kCreate},
                                  {"report ошибка создания подключения"},
                                  kCreationFailed,
                                  {}},
                      ConnectCase{"DialFails",
                                  Library(false, true, 0, 691),
                                  false,
                                  {kIsActive, kIsPresent, kDial},
                                  {"report идет подключение...", "report Ошибка: 691"},
                                  691,
                                  {}},
                      // Without the password no entry is made: that would store an empty one.
                      ConnectCase{"MissingWithoutThePassword",
                                  Library(false, false),
                                  true,
                                  {kIsActive, kIsPresent},
                                  {"report ошибка создания подключения"},
                                  kCreationFailed,
                                  {}},
                      // A present entry holds its own password: dialling it needs none.
                      ConnectCase{"PresentWithoutThePassword",
                                  Library(false, true),
                                  true,
                                  {kIsActive, kIsPresent, kDial},
                                  {"report идет подключение...", "report подключено"},
                                  0,
                                  {WM_LINKUP}}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
