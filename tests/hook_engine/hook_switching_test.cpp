// Switching hooks while other threads run: queued changes go live in one stop of the threads,
// and a thread standing on the patched bytes is moved so it keeps running correctly.
#include <atomic>
#include <cstdint>

#include <windows.h>

#include <gtest/gtest.h>

#include "tests/hook_engine/hook_targets.hpp"
#include "tests/hook_engine/minhook_session.hpp"

namespace {

TEST_F(MinHookSession, QueuedHooksGoLiveTogetherInOneRound) {
    void* first = as_code(tvq_mh_plain_prologue);
    void* second = as_code(tvq_mh_jcc_short);
    ASSERT_EQ(MH_CreateHook(first, as_code(counting_detour), nullptr), MH_OK);
    ASSERT_EQ(MH_CreateHook(second, as_code(counting_detour), nullptr), MH_OK);

    ASSERT_EQ(MH_QueueEnableHook(first), MH_OK);
    ASSERT_EQ(MH_QueueEnableHook(second), MH_OK);
    EXPECT_EQ(tvq_mh_plain_prologue(1), 7) << "queued, not yet applied";
    EXPECT_EQ(tvq_mh_jcc_short(1), 2);

    const unsigned rounds_before = minhook_patch_round_count();
    ASSERT_EQ(MH_ApplyQueued(), MH_OK);
    EXPECT_EQ(minhook_patch_round_count(), rounds_before + 1) << "both written in one stop of the threads";
    EXPECT_EQ(tvq_mh_plain_prologue(1), 1 + detour_offset);
    EXPECT_EQ(tvq_mh_jcc_short(1), 1 + detour_offset);

    ASSERT_EQ(MH_ApplyQueued(), MH_OK);
    EXPECT_EQ(minhook_patch_round_count(), rounds_before + 1) << "nothing left to apply";

    ASSERT_EQ(MH_QueueDisableHook(MH_ALL_HOOKS), MH_OK);
    ASSERT_EQ(MH_ApplyQueued(), MH_OK);
    EXPECT_EQ(minhook_patch_round_count(), rounds_before + 2);
    EXPECT_EQ(tvq_mh_plain_prologue(1), 7);
    EXPECT_EQ(tvq_mh_jcc_short(1), 2);
}

TEST_F(MinHookSession, DirectSwitchOverridesAQueuedChange) {
    void* target = as_code(tvq_mh_plain_prologue);
    ASSERT_EQ(MH_CreateHook(target, as_code(counting_detour), nullptr), MH_OK);
    ASSERT_EQ(MH_QueueEnableHook(target), MH_OK);
    ASSERT_EQ(MH_EnableHook(target), MH_OK);
    ASSERT_EQ(MH_DisableHook(target), MH_OK);
    ASSERT_EQ(MH_ApplyQueued(), MH_OK);
    EXPECT_EQ(tvq_mh_plain_prologue(1), 7) << "the queued enable was consumed by the direct switch";
}

// A thread stopped inside tvq_mh_park, later sent to a chosen instruction of a hooked function.
struct ParkedThread {
    HANDLE handle = nullptr;
    std::atomic<bool> running{false};
    std::int64_t result = 0;
};

DWORD WINAPI park_then_store_result(void* parameter) {
    auto* parked = static_cast<ParkedThread*>(parameter);
    parked->running = true;
    parked->result = tvq_mh_park(41);
    return 0;
}

bool is_inside_park(DWORD64 rip) {
    return rip >= reinterpret_cast<DWORD64>(tvq_mh_park) && rip < reinterpret_cast<DWORD64>(tvq_mh_park_end);
}

// Suspends the thread once it is spinning inside tvq_mh_park.
void suspend_inside_park(HANDLE thread, CONTEXT& context) {
    for (;;) {
        SuspendThread(thread);
        context.ContextFlags = CONTEXT_FULL;
        if (GetThreadContext(thread, &context) && is_inside_park(context.Rip)) return;
        ResumeThread(thread);
        SwitchToThread();
    }
}

DWORD64 instruction_pointer(HANDLE thread) {
    alignas(16) CONTEXT context{};
    context.ContextFlags = CONTEXT_CONTROL;
    EXPECT_TRUE(GetThreadContext(thread, &context));
    return context.Rip;
}

class ThreadOnPatchedBytes : public MinHookSession, public testing::WithParamInterface<int> {};

// tvq_mh_moved_target starts js rel8 (offset 0), pause (2), lea (4): the jump grows in the
// trampoline, so the copies sit at other offsets than the originals.
TEST_P(ThreadOnPatchedBytes, IsMovedToTheTrampolineAndBackAndFinishesTheOriginalCall) {
    const int offset = GetParam();
    const auto target = reinterpret_cast<DWORD64>(tvq_mh_moved_target);
    tvq_mh_park_release = 0;
    ParkedThread parked;
    parked.handle = CreateThread(nullptr, 0, park_then_store_result, &parked, 0, nullptr);
    ASSERT_NE(parked.handle, nullptr);
    while (!parked.running) SwitchToThread();

    alignas(16) CONTEXT context{};
    suspend_inside_park(parked.handle, context);
    // Resume inside tvq_mh_moved_target as if it had been called with 41 (RCX, return address
    // and stack are tvq_mh_park's) and had run up to `offset`, with the sign flag clear.
    context.Rip = target + offset;
    context.EFlags &= ~DWORD{0x80};
    ASSERT_TRUE(SetThreadContext(parked.handle, &context));

    void* original = nullptr;
    ASSERT_EQ(MH_CreateHook(as_code(tvq_mh_moved_target), as_code(counting_detour), &original), MH_OK);
    const auto trampoline = reinterpret_cast<DWORD64>(original);

    ASSERT_EQ(MH_EnableHook(as_code(tvq_mh_moved_target)), MH_OK);
    DWORD64 rip = instruction_pointer(parked.handle);
    EXPECT_TRUE(rip >= trampoline && rip < trampoline + 64) << "moved into the trampoline";
    const DWORD64 moved_to = rip;

    ASSERT_EQ(MH_DisableHook(as_code(tvq_mh_moved_target)), MH_OK);
    EXPECT_EQ(instruction_pointer(parked.handle), target + offset) << "moved back to the same instruction";

    ASSERT_EQ(MH_EnableHook(as_code(tvq_mh_moved_target)), MH_OK);
    EXPECT_EQ(instruction_pointer(parked.handle), moved_to);

    ResumeThread(parked.handle);
    ASSERT_EQ(WaitForSingleObject(parked.handle, INFINITE), WAIT_OBJECT_0);
    CloseHandle(parked.handle);
    EXPECT_EQ(parked.result, 42) << "the interrupted call completed as the original";
    EXPECT_EQ(counting_detour_calls, 0);
    EXPECT_EQ(tvq_mh_moved_target(1), 1 + detour_offset) << "new calls take the detour";
}

INSTANTIATE_TEST_SUITE_P(MinHook, ThreadOnPatchedBytes, testing::Values(0, 2, 4));

// A worker calling the hooked function in a loop while the hook is switched on and off.
std::atomic<bool> stop_spinning{false};
std::atomic<long> original_results{0};
std::atomic<long> detour_results{0};
std::atomic<long> wrong_results{0};
void* spin_trampoline = nullptr;

std::int64_t spin_detour(std::int64_t a) {
    return reinterpret_cast<TargetFunction>(spin_trampoline)(a) + detour_offset;
}

DWORD WINAPI call_target_until_stopped(void*) {
    for (std::int64_t i = 0; !stop_spinning; i = (i + 1) % 1000) {
        const std::int64_t result = tvq_mh_moved_target(i);
        if (result == i + 1) {
            ++original_results;
        } else if (result == i + 1 + detour_offset) {
            ++detour_results;
        } else {
            ++wrong_results;
        }
    }
    return 0;
}

// Waits (without a time limit) until the worker has produced another result of that kind; false
// as soon as it has produced a wrong one.
bool wait_for_next(const std::atomic<long>& results) {
    const long seen = results;
    while (results == seen && wrong_results == 0) SwitchToThread();
    return wrong_results == 0;
}

struct StoppedAtExit {
    HANDLE worker;
    ~StoppedAtExit() {
        stop_spinning = true;
        WaitForSingleObject(worker, INFINITE);
        CloseHandle(worker);
    }
};

TEST_F(MinHookSession, SpinningThreadKeepsRunningWhileTheHookIsSwitched) {
    ASSERT_EQ(MH_CreateHook(as_code(tvq_mh_moved_target), as_code(spin_detour), &spin_trampoline), MH_OK);
    stop_spinning = false;
    original_results = 0;
    detour_results = 0;
    wrong_results = 0;
    HANDLE worker = CreateThread(nullptr, 0, call_target_until_stopped, nullptr, 0, nullptr);
    ASSERT_NE(worker, nullptr);
    {
        const StoppedAtExit stopper{worker};
        for (int cycle = 0; cycle < 100; ++cycle) {
            if (cycle % 2 == 0) {
                ASSERT_EQ(MH_EnableHook(as_code(tvq_mh_moved_target)), MH_OK);
            } else {
                ASSERT_EQ(MH_QueueEnableHook(as_code(tvq_mh_moved_target)), MH_OK);
                ASSERT_EQ(MH_ApplyQueued(), MH_OK);
            }
            ASSERT_TRUE(wait_for_next(detour_results)) << "cycle " << cycle;
            ASSERT_EQ(MH_DisableHook(as_code(tvq_mh_moved_target)), MH_OK);
            ASSERT_TRUE(wait_for_next(original_results)) << "cycle " << cycle;
        }
    }
    EXPECT_EQ(wrong_results, 0);
    EXPECT_GE(detour_results, 100);
    EXPECT_GE(original_results, 100);
}

}  // namespace
