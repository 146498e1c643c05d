/*
 * Checks thread creation, thread priorities and sleeping against the running kernel. The fixture
 * starts a worker that reports its kernel id through one promise and then blocks on another, so
 * that a test can look at a thread that is surely alive. Release lets the worker end, either
 * within the test or from TearDown. The sleep test needs no worker: it signals its own thread
 * while that thread sleeps.
 */
#include "platform/thread.h"

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <thread>

namespace {

// A thread made by CreateThread that tells its kernel id and waits until the test lets
// it end.
class WorkerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Shared, because std::function needs a callable that can be copied and a promise can only
        // be moved.
        auto tid = std::make_shared<std::promise<pid_t>>();
        tid_ = tid->get_future();
        id_ = platform::CreateThread([tid, released = std::shared_future<void>(release_.get_future())] {
            tid->set_value(::gettid());
            released.wait();
        });
        ASSERT_TRUE(id_);
    }
    void TearDown() override {
        // A second set_value on the same promise would throw, so a test that has already released
        // the worker is left alone here.
        if (!released_) Release();
    }
    void Release() {
        released_ = true;
        release_.set_value();
    }

    std::optional<platform::ThreadId> id_;
    std::future<pid_t> tid_;
    std::promise<void> release_;
    bool released_ = false;
};

TEST_F(WorkerTest, IdNamesTheThreadThatRunsTheProcedure) {
    EXPECT_EQ(id_->value, static_cast<std::uint64_t>(tid_.get()));
}

TEST_F(WorkerTest, BelowNormalLowersOnlyThatThread) {
    const int before = ::getpriority(PRIO_PROCESS, 0);
    ASSERT_TRUE(platform::SetThreadPriority(*id_, platform::THREAD_PRIORITY_BELOW_NORMAL));
    // Nice 5 belongs to level 4 of the table and nice 19 to level 7; going up in nice value needs
    // no privilege.
    EXPECT_EQ(::getpriority(PRIO_PROCESS, static_cast<id_t>(id_->value)), 5);
    EXPECT_EQ(::getpriority(PRIO_PROCESS, 0), before);
    ASSERT_TRUE(platform::SetThreadPriority(*id_, 7));
    EXPECT_EQ(::getpriority(PRIO_PROCESS, static_cast<id_t>(id_->value)), 19);
}

TEST_F(WorkerTest, LevelsOutsideTheScaleAreRefused) {
    EXPECT_FALSE(platform::SetThreadPriority(*id_, -1));
    EXPECT_FALSE(platform::SetThreadPriority(*id_, 8));
}

TEST_F(WorkerTest, EndedThreadIsNotReniced) {
    const auto task = std::filesystem::path("/proc/self/task") / std::to_string(id_->value);
    Release();
    // The thread is detached and cannot be joined, so its entry under /proc is polled for up to
    // 500 x 10 ms = 5 s.
    for (int i = 0; i < 500 && std::filesystem::exists(task); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_FALSE(std::filesystem::exists(task));
    EXPECT_FALSE(platform::SetThreadPriority(*id_, platform::THREAD_PRIORITY_BELOW_NORMAL));
}

// A signal that arrives during a sleep does not cut it short.
TEST(SleepTest, LastsItsFullTimeThroughASignal) {
    struct sigaction ignore {};
    // An empty handler rather than SIG_IGN: an ignored signal would not interrupt the sleep at
    // all.
    ignore.sa_handler = [](int) {};
    struct sigaction previous {};
    ASSERT_EQ(::sigaction(SIGUSR1, &ignore, &previous), 0);
    const pid_t sleeper = ::gettid();
    std::thread interrupter([sleeper] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ::tgkill(::getpid(), sleeper, SIGUSR1);
    });
    const auto start = platform::GetTickCount64();
    platform::Sleep(200);
    const auto slept = platform::GetTickCount64() - start;
    interrupter.join();
    ::sigaction(SIGUSR1, &previous, nullptr);
    EXPECT_GE(slept, 200u);
}

}  // namespace
