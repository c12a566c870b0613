// The test-only switch: an armed call fails with the chosen status and changes nothing.
#include <gtest/gtest.h>

#include "tests/hook_engine/hook_targets.hpp"
#include "tests/hook_engine/minhook_session.hpp"

namespace {

void* const first = as_code(tvq_mh_plain_prologue);
void* const second = as_code(tvq_mh_rip_lea);
void* const detour = as_code(counting_detour);

// Enabled hooks return argument + detour_offset, so one call with 1 shows whether the target is
// detoured.
bool is_detoured(void* target) {
    return reinterpret_cast<TargetFunction>(target)(1) == 1 + detour_offset;
}

// A plain test, since the MinHookSession fixture initializes the library itself.
TEST(MinHookFaultInjection, InitializeFailsWithoutInitializing) {
    minhook_clear_injected_failures();
    minhook_fail_nth_call(MinHookCall::initialize, 1, MH_ERROR_MEMORY_ALLOC);
    EXPECT_EQ(MH_Initialize(), MH_ERROR_MEMORY_ALLOC);
    // NOT_INITIALIZED shows that the failed initialize left no state behind.
    EXPECT_EQ(MH_CreateHook(first, detour, nullptr), MH_ERROR_NOT_INITIALIZED);
    // The armed failure fires on one call only, so the next initialize succeeds.
    EXPECT_EQ(MH_Initialize(), MH_OK) << "fails once only";
    EXPECT_EQ(MH_Uninitialize(), MH_OK);
}

TEST_F(MinHookSession, NthCreateHookFailsAndCreatesNothing) {
    // Counting starts at arming, so the first create succeeds and the second gets the chosen
    // status, even one that a new target would not normally produce.
    minhook_fail_nth_call(MinHookCall::create_hook, 2, MH_ERROR_ALREADY_CREATED);
    const CodeSnapshot second_bytes = snapshot_of(second);
    void* original = nullptr;
    EXPECT_EQ(MH_CreateHook(first, detour, nullptr), MH_OK);
    EXPECT_EQ(MH_CreateHook(second, detour, &original), MH_ERROR_ALREADY_CREATED);
    EXPECT_EQ(original, nullptr) << "no trampoline handed out";
    EXPECT_EQ(snapshot_of(second), second_bytes);
    // NOT_CREATED shows the failed create recorded nothing, and the retry below succeeds because
    // the failure has already fired.
    EXPECT_EQ(MH_EnableHook(second), MH_ERROR_NOT_CREATED);
    EXPECT_EQ(MH_CreateHook(second, detour, &original), MH_OK);
    EXPECT_NE(original, nullptr);
}

TEST_F(MinHookSession, CallsThatFailForOtherReasonsCountTowardsN) {
    minhook_fail_nth_call(MinHookCall::create_hook, 2, MH_ERROR_MEMORY_ALLOC);
    // This natural refusal still counts as call one, so the injected status lands on the next
    // create.
    EXPECT_EQ(MH_CreateHook(as_code(tvq_mh_tiny_return), detour, nullptr), MH_ERROR_UNSUPPORTED_FUNCTION);
    EXPECT_EQ(MH_CreateHook(first, detour, nullptr), MH_ERROR_MEMORY_ALLOC);
}

TEST_F(MinHookSession, QueueEnableHookFailsWithoutQueueing) {
    ASSERT_EQ(MH_CreateHook(first, detour, nullptr), MH_OK);
    minhook_fail_nth_call(MinHookCall::queue_enable_hook, 1, MH_UNKNOWN);
    EXPECT_EQ(MH_QueueEnableHook(first), MH_UNKNOWN);
    // The failed queue call left nothing queued, so applying succeeds and changes nothing.
    EXPECT_EQ(MH_ApplyQueued(), MH_OK);
    EXPECT_FALSE(is_detoured(first));
}

TEST_F(MinHookSession, ApplyQueuedFailsWithoutApplyingAndKeepsTheQueue) {
    ASSERT_EQ(MH_CreateHook(first, detour, nullptr), MH_OK);
    ASSERT_EQ(MH_CreateHook(second, detour, nullptr), MH_OK);
    ASSERT_EQ(MH_QueueEnableHook(first), MH_OK);
    ASSERT_EQ(MH_QueueEnableHook(second), MH_OK);
    minhook_fail_nth_call(MinHookCall::apply_queued, 1, MH_ERROR_MEMORY_PROTECT);
    EXPECT_EQ(MH_ApplyQueued(), MH_ERROR_MEMORY_PROTECT);
    EXPECT_FALSE(is_detoured(first));
    EXPECT_FALSE(is_detoured(second));
    // The failed apply kept both entries queued, so this apply enables both.
    EXPECT_EQ(MH_ApplyQueued(), MH_OK);
    EXPECT_TRUE(is_detoured(first));
    EXPECT_TRUE(is_detoured(second));
}

TEST_F(MinHookSession, DisableHookFailsAndTheHookStaysEnabled) {
    ASSERT_EQ(MH_CreateHook(first, detour, nullptr), MH_OK);
    ASSERT_EQ(MH_EnableHook(first), MH_OK);
    minhook_fail_nth_call(MinHookCall::disable_hook, 1, MH_ERROR_MEMORY_PROTECT);
    EXPECT_EQ(MH_DisableHook(first), MH_ERROR_MEMORY_PROTECT);
    EXPECT_TRUE(is_detoured(first));
    EXPECT_EQ(MH_DisableHook(first), MH_OK);
    EXPECT_FALSE(is_detoured(first));
}

TEST_F(MinHookSession, RemoveHookFailsAndTheHookRemains) {
    ASSERT_EQ(MH_CreateHook(first, detour, nullptr), MH_OK);
    ASSERT_EQ(MH_EnableHook(first), MH_OK);
    minhook_fail_nth_call(MinHookCall::remove_hook, 1, MH_ERROR_NOT_CREATED);
    EXPECT_EQ(MH_RemoveHook(first), MH_ERROR_NOT_CREATED);
    EXPECT_TRUE(is_detoured(first));
    // ALREADY_CREATED shows that the hook is still registered after the failed removal.
    EXPECT_EQ(MH_CreateHook(first, detour, nullptr), MH_ERROR_ALREADY_CREATED);
    EXPECT_EQ(MH_RemoveHook(first), MH_OK);
    EXPECT_FALSE(is_detoured(first));
}

TEST_F(MinHookSession, UninitializeFailsAndTheLibraryStaysUp) {
    ASSERT_EQ(MH_CreateHook(first, detour, nullptr), MH_OK);
    ASSERT_EQ(MH_EnableHook(first), MH_OK);
    minhook_fail_nth_call(MinHookCall::uninitialize, 1, MH_UNKNOWN);
    EXPECT_EQ(MH_Uninitialize(), MH_UNKNOWN);
    EXPECT_TRUE(is_detoured(first));
    // ALREADY_INITIALIZED shows the library is still up after the failed uninitialize.
    EXPECT_EQ(MH_Initialize(), MH_ERROR_ALREADY_INITIALIZED);
    // The fixture's own MH_Uninitialize then succeeds.
}

TEST_F(MinHookSession, ClearingAndRearmingDisarm) {
    minhook_fail_nth_call(MinHookCall::create_hook, 1, MH_ERROR_MEMORY_ALLOC);
    minhook_clear_injected_failures();
    EXPECT_EQ(MH_CreateHook(first, detour, nullptr), MH_OK);

    minhook_fail_nth_call(MinHookCall::remove_hook, 1, MH_UNKNOWN);
    // A count of 0 replaces the earlier arming for remove_hook and disarms it, so the removal
    // below succeeds.
    minhook_fail_nth_call(MinHookCall::remove_hook, 0, MH_UNKNOWN);
    EXPECT_EQ(MH_RemoveHook(first), MH_OK);
}

}  // namespace
