// Teardown's wait for the game's threads to leave the module: the count of calls inside, and where
// each other thread is about to execute while they all stand still.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <thread>

#include "game/exception_guard.hpp"
#include "module/calls_in_flight.hpp"
#include "module/suspended_threads.hpp"

namespace {

std::atomic<bool> g_spin{false};
std::atomic<long> g_spins{0};

// Module code a thread executes without being counted: what a thread between a hook's jump and the
// detour's count, or past the last decrement, is doing. Linked into this program, as the module's
// code is, so module_image() spans it.
TVQ_NOINLINE void spin_in_module_code() {
    while (g_spin.load()) g_spins.fetch_add(1);
}

// A thread that runs spin_in_module_code() for as long as it lives.
class ModuleCodeSpinner {
public:
    ModuleCodeSpinner() {
        g_spin.store(true);
        g_spins.store(0);
        thread_ = std::thread(&spin_in_module_code);
        // Once it counts, it is inside the loop.
        while (g_spins.load() == 0) SwitchToThread();
    }
    ~ModuleCodeSpinner() {
        g_spin.store(false);
        thread_.join();
    }
    ModuleCodeSpinner(const ModuleCodeSpinner&) = delete;
    ModuleCodeSpinner& operator=(const ModuleCodeSpinner&) = delete;

private:
    std::thread thread_;
};

// A thread inside a counted module call, blocked in the system until released.
class ThreadInsideCall {
public:
    ThreadInsideCall() : inside_(CreateEventW(nullptr, TRUE, FALSE, nullptr)), release_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
        thread_ = std::thread([this] {
            const ModuleCall call;
            SetEvent(inside_);
            WaitForSingleObject(release_, INFINITE);
        });
        WaitForSingleObject(inside_, INFINITE);
    }
    ~ThreadInsideCall() {
        release();
        CloseHandle(inside_);
        CloseHandle(release_);
    }
    ThreadInsideCall(const ThreadInsideCall&) = delete;
    ThreadInsideCall& operator=(const ThreadInsideCall&) = delete;
    void release() {
        SetEvent(release_);
        if (thread_.joinable()) thread_.join();
    }

private:
    HANDLE inside_;
    HANDLE release_;
    std::thread thread_;
};

bool always(const void*) { return true; }
bool never(const void*) { return false; }

constexpr uint32_t kShortBoundMs = 50;

TEST(SuspendedThreads, SeeAThreadExecutingInTheCodeRangeAndResumeIt) {
    const CodeRange code = module_image();
    ASSERT_TRUE(code.contains(reinterpret_cast<uintptr_t>(&spin_in_module_code)));
    ModuleCodeSpinner spinner;
    EXPECT_FALSE(holds_with_other_threads_outside(code, &always, nullptr));
    // Threads are resumed: the spinner goes on counting.
    const long before = g_spins.load();
    while (g_spins.load() == before) SwitchToThread();
    // Elsewhere than the range, it is no obstacle; the condition still decides.
    EXPECT_TRUE(holds_with_other_threads_outside(CodeRange{}, &always, nullptr));
    EXPECT_FALSE(holds_with_other_threads_outside(CodeRange{}, &never, nullptr));
}

TEST(SuspendedThreads, ClearOnceNoOtherThreadExecutesInTheRange) {
    { ModuleCodeSpinner spinner; }
    EXPECT_TRUE(holds_with_other_threads_outside(module_image(), &always, nullptr));
}

TEST(CallsInFlight, WaitEndsOnlyWhenTheOtherThreadHasLeftItsCall) {
    ThreadInsideCall other;
    EXPECT_TRUE(other_threads_inside());
    EXPECT_FALSE(wait_until_no_other_thread_inside(kShortBoundMs));
    other.release();
    EXPECT_FALSE(other_threads_inside());
    EXPECT_TRUE(wait_until_no_other_thread_inside(kShortBoundMs));
}

// The count is zero, but a thread is executing module code: it has jumped in and not yet counted
// itself, or has uncounted itself and not yet returned. Freeing the module now would crash it.
TEST(CallsInFlight, WaitAlsoCoversAThreadInModuleCodeOutsideACountedCall) {
    ModuleCodeSpinner spinner;
    EXPECT_FALSE(other_threads_inside());
    EXPECT_FALSE(wait_until_no_other_thread_inside(kShortBoundMs));
}

TEST(CallsInFlight, TheWaitingThreadsOwnCallsDoNotCount) {
    const ModuleCall outer;
    const ModuleCall inner;
    EXPECT_FALSE(other_threads_inside());
    EXPECT_TRUE(wait_until_no_other_thread_inside(kShortBoundMs));
}

}  // namespace
