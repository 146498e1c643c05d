/*
 * Stands in for threads and time without starting a thread or waiting. CreateThread only records a
 * procedure, which a test later runs on its own thread with RunThread. Sleep moves the fake clock,
 * calls the test's hook and spends one sleep of the budget that RunFor set; when the budget is
 * used up it throws Stop, which RunFor catches. That is how a loop without an end can be tested.
 */
#include "platform/thread.h"

#include "platform/fake/state.h"

namespace {

using fake::detail::Device;

// The sleeps left to the body that runs on this thread (RunFor or RunThread); none
// outside them, where Sleep never stops anything.
thread_local std::optional<std::size_t> sleepsLeft;

// Gives a body its own budget and restores the enclosing one when the body is done.
class BudgetScope {
public:
    explicit BudgetScope(std::size_t sleeps) : saved_(sleepsLeft) { sleepsLeft = sleeps; }
    ~BudgetScope() { sleepsLeft = saved_; }
    BudgetScope(const BudgetScope&) = delete;
    BudgetScope& operator=(const BudgetScope&) = delete;

private:
    std::optional<std::size_t> saved_;
};

fake::detail::Thread& ThreadAt(Device& device, std::size_t index) {
    if (index >= device.threads.size()) fake::detail::Fail("no thread with this index");
    return device.threads[index];
}

}  // namespace

namespace fake::detail {

// A budget of 2 lets the first sleep pass and ends the body at the second. Budgets of 0 and 1 both
// end it at the first, and the count stays at 0 rather than wrapping.
bool SpendSleep() {
    if (!sleepsLeft) return false;
    if (*sleepsLeft > 0) --*sleepsLeft;
    return *sleepsLeft == 0;
}

}  // namespace fake::detail

namespace platform {

std::optional<ThreadId> CreateThread(std::function<void()> procedure) {
    auto lock = fake::detail::Lock();
    Device& device = fake::detail::State();
    if (device.createThreadFails) return std::nullopt;
    const std::size_t index = device.threads.size();
    fake::detail::Log(device, "CreateThread " + std::to_string(index));
    device.threads.push_back({std::move(procedure), 3});
    // Ids are the index plus one, so 0 never names a thread.
    return ThreadId{index + 1};
}

bool SetThreadPriority(ThreadId thread, int priority) {
    auto lock = fake::detail::Lock();
    Device& device = fake::detail::State();
    const std::uint64_t index = thread.value - 1;
    fake::detail::Log(device, "SetThreadPriority " + std::to_string(index) + " " + std::to_string(priority));
    if (thread.value == 0 || index >= device.threads.size() || priority < 0 || priority > 7) {
        return false;
    }
    device.threads[index].priority = priority;
    return true;
}

void Sleep(std::uint32_t milliseconds) {
    std::function<void(std::uint32_t)> hook;
    {
        auto lock = fake::detail::Lock();
        Device& device = fake::detail::State();
        device.now += milliseconds;
        device.sleeps.push_back(milliseconds);
        fake::detail::Log(device, "Sleep " + std::to_string(milliseconds));
        hook = device.onSleep;
    }
    // The lock is released by now, so the hook may call functions that take it. It runs before the
    // budget is spent and so sees the last sleep as well.
    if (hook) hook(milliseconds);
    if (fake::detail::SpendSleep()) throw fake::Stop{};
}

std::uint64_t GetTickCount64() {
    auto lock = fake::detail::Lock();
    return fake::detail::State().now;
}

}  // namespace platform

namespace fake {

// True when the budget stopped the body, false when it returned by itself. Other exceptions pass
// through, and the scope still restores the enclosing budget.
bool RunFor(const std::function<void()>& body, std::size_t sleeps) {
    BudgetScope scope(sleeps);
    try {
        body();
    } catch (const Stop&) {
        return true;
    }
    return false;
}

std::size_t ThreadCount() {
    auto lock = detail::Lock();
    return detail::State().threads.size();
}

bool RunThread(std::size_t index, std::size_t sleeps) {
    std::function<void()> procedure;
    {
        auto lock = detail::Lock();
        // Copied out, because the procedure runs without the lock that its own Sleep calls need;
        // it stays in the table and can be run again.
        procedure = ThreadAt(detail::State(), index).procedure;
    }
    return RunFor(procedure, sleeps);
}

int ThreadPriority(std::size_t index) {
    auto lock = detail::Lock();
    return ThreadAt(detail::State(), index).priority;
}

void SetCreateThreadFails(bool fails) {
    auto lock = detail::Lock();
    detail::State().createThreadFails = fails;
}

void OnSleep(std::function<void(std::uint32_t milliseconds)> hook) {
    auto lock = detail::Lock();
    detail::State().onSleep = std::move(hook);
}

std::vector<std::uint32_t> Sleeps() {
    auto lock = detail::Lock();
    return detail::State().sleeps;
}

std::uint64_t Now() {
    auto lock = detail::Lock();
    return detail::State().now;
}

}  // namespace fake
