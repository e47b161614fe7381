// The client's binding of the dial-up library, and the link monitor.
#include "Subprocess.h"
#include "TestEnv.h"
#include "WaitUntil.h"

#include "client/core/Auxiliary.h"
#include "client/core/Pondial.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The main window as the monitor sees it: somewhere to post messages.
class Window final : public TMessageTarget {
public:
    struct Message {
        unsigned message;
        intptr_t wParam, lParam;
        bool operator==(const Message &) const = default;
    };

    void PostMessage(unsigned message, intptr_t wParam, intptr_t lParam) override
    {
        std::lock_guard lock(mutex_);
        messages_.push_back({message, wParam, lParam});
        arrived_.notify_all();
    }

    // Waits until `count` messages have come; false if they do not come
    // within a minute (a safety net, not a speed requirement).
    bool WaitFor(size_t count)
    {
        std::unique_lock lock(mutex_);
        return arrived_.wait_for(lock, 60s, [&] { return messages_.size() >= count; });
    }

    std::vector<Message> messages()
    {
        std::lock_guard lock(mutex_);
        return messages_;
    }

private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<Message> messages_;
};

const Window::Message kLinkDown{WM_LINKDOWN, 0, 0};

TEST(PondialBinding, AMissingLibraryIsNamedInTheError)
{
    testsupport::TempDir dir;
    testsupport::WriteFile(dir.path() / "not-a-library.so", "just text\n");
    const std::string cases[] = {
        (dir.path() / "libpondial.so").string(),    // no such file
        (dir.path() / "not-a-library.so").string(), // not a library at all
    };
    for (const auto &file : cases) {
        std::string error = BindPondialFile(file);
        EXPECT_NE(error.find("Не удалось загрузить библиотеку подключения к Интернету " + file), std::string::npos)
            << error;
    }
}

TEST(PondialBinding, TheProgramLooksForTheLibraryBesideItself)
{
    // The test program's folder holds no libpondial.so.
    std::string error = BindPondial(ExeDir());
    EXPECT_NE(error.find(ExeDir() + "libpondial.so"), std::string::npos) << error;
}

TEST(PondialBinding, ALibraryWithoutSomeOperationsIsRefusedByTheirNames)
{
    const fs::path partial = fs::read_symlink("/proc/self/exe").parent_path() / "libpondial_partial.so";
    std::string error = BindPondialFile(partial.string());
    EXPECT_EQ(error, "В библиотеке подключения к Интернету " + partial.string() +
                         " нет функций: GetActiveEntryHandle, RasHangUpConnect");
}

TEST(PondialBinding, BothBuildsOfTheLibraryBind)
{
    for (const char *name : {"libpondial.so", "libpondial-sim.so"})
        EXPECT_EQ(BindPondialFile((testsupport::BinDir() / name).string()), "") << name;
}

// A library whose connection is there for a number of polls, then gone.
std::atomic<int> gPollsLeft{0};
std::atomic<int> gPolls{0};
std::string gPolledEntry; // written before the monitor starts, read by it

uint32_t CountedHandle(const char *entry)
{
    if (gPolls++ == 0)
        gPolledEntry = entry;
    return gPollsLeft-- > 0 ? 7 : 0;
}

TEST(PondialMonitor, PostsLinkDownOnceWhenAPollFindsNoConnection)
{
    TPondialApi api{};
    api.GetActiveEntryHandle = CountedHandle;
    SetPondialApi(api);
    for (int up : {0, 1, 4}) {
        SCOPED_TRACE(up);
        gPollsLeft = up;
        gPolls = 0;
        Window window;
        // An interval of an hour: the first poll must come without a wait.
        std::chrono::milliseconds interval = up == 0 ? 1h : 1ms;
        std::thread monitor(RasMonitor, TRasMonParam{&window, "Norvane Inet"}, interval);
        monitor.join();
        EXPECT_EQ(window.messages(), std::vector<Window::Message>{kLinkDown});
        EXPECT_EQ(gPolls, up + 1);
        EXPECT_EQ(gPolledEntry, "Norvane Inet");
    }
}

TEST(PondialMonitor, DetachedMonitorsEachReportTheDropOfTheSimulatedLink)
{
    testsupport::TestUser user;
    const fs::path folder = user.root() / "sim";
    user.env().set("PONDIAL_SIM_DIR", folder.string());
    ASSERT_EQ(BindPondialFile((testsupport::BinDir() / "libpondial-sim.so").string()), "");
    ASSERT_EQ(testsupport::RunSimCtl({"up", "Norvane Inet"}).status, 0);

    Window window;
    {
        TRasMonParam param{&window, "Norvane Inet"};
        StartRasMonitor(param, 5ms);
        StartRasMonitor(param, 5ms);
    } // the monitors hold copies of their own

    // Both are watching once each has polled.
    auto pollsSoFar = [&] {
        if (!fs::exists(folder / "calls.log"))
            return size_t(0);
        auto log = testsupport::ReadFile(folder / "calls.log");
        size_t count = 0;
        for (size_t at = log.find("GetActiveEntryHandle"); at != std::string::npos;
             at = log.find("GetActiveEntryHandle", at + 1))
            ++count;
        return count;
    };
    ASSERT_TRUE(testsupport::WaitUntil([&] { return pollsSoFar() >= 2; }));
    EXPECT_TRUE(window.messages().empty());

    ASSERT_EQ(testsupport::RunSimCtl({"drop"}).status, 0);

    ASSERT_TRUE(window.WaitFor(2));
    EXPECT_EQ(window.messages(), (std::vector<Window::Message>{kLinkDown, kLinkDown}));
    // Each monitor ended with the poll that found nothing.
    auto log = testsupport::ReadFile(folder / "calls.log");
    size_t gone = 0;
    for (size_t at = log.find("-> 0\n"); at != std::string::npos; at = log.find("-> 0\n", at + 1))
        ++gone;
    EXPECT_EQ(gone, 2u);
}

} // namespace
