// The client's binding of the dial-up library, and the worker that calls it.
#include "Subprocess.h"
#include "TestEnv.h"
#include "WaitUntil.h"

#include "client/core/Auxiliary.h"
#include "client/core/DialUpWorker.h"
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

// The dial-up worker's answers, as the window's queue would take them.
class Replies final : public TUiQueue {
public:
    void Post(std::function<void()> task) override
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
        arrived_.notify_all();
    }

    // Runs the answers that came, as the UI thread would; waits until count
    // have come (within a minute: a safety net, not a speed requirement).
    bool RunUntil(size_t count)
    {
        std::unique_lock lock(mutex_);
        if (!arrived_.wait_for(lock, 60s, [&] { return ran_ + tasks_.size() >= count; }))
            return false;
        while (!tasks_.empty()) {
            auto task = std::move(tasks_.front());
            tasks_.erase(tasks_.begin());
            ++ran_;
            lock.unlock();
            task();
            lock.lock();
        }
        return true;
    }

private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<std::function<void()>> tasks_;
    size_t ran_ = 0;
};

TEST(DialUpWorker, RunsTheCallsInOrderOnOneThreadAndAnswersThroughTheQueue)
{
    Replies replies;
    TDialUpWorker worker(replies);
    std::vector<int> answers;
    std::vector<std::thread::id> threads(3);
    for (int n = 0; n < 3; ++n)
        worker.Run(
            [n, &threads] {
                threads[n] = std::this_thread::get_id();
                return n * 10;
            },
            [&answers](int result) { answers.push_back(result); });
    ASSERT_TRUE(replies.RunUntil(3));
    EXPECT_EQ(answers, (std::vector<int>{0, 10, 20}));
    EXPECT_EQ(threads[0], threads[1]);
    EXPECT_EQ(threads[1], threads[2]);
    EXPECT_NE(threads[0], std::this_thread::get_id());
}

TEST(DialUpWorker, GoingAwayDoesNotWaitForACallUnderWayAndDropsThoseNotStarted)
{
    // Lasting, as the window's queue is: the call under way answers into it.
    static Replies &replies = *new Replies;
    std::mutex gate;
    std::unique_lock held(gate);
    std::atomic<bool> started{false};
    std::atomic<bool> secondRan{false};
    {
        TDialUpWorker worker(replies);
        worker.Run(
            [&] {
                started = true;
                std::lock_guard wait(gate); // a dial that does not end yet
                return 1;
            },
            [](int) {});
        worker.Run(
            [&] {
                secondRan = true;
                return 2;
            },
            [](int) {});
        ASSERT_TRUE(testsupport::WaitUntil([&] { return started.load(); }));
    } // gone while the first call runs
    held.unlock();
    ASSERT_TRUE(replies.RunUntil(1));
    EXPECT_FALSE(secondRan);
}

} // namespace
