// Status codes of calls made in the wrong order or on the wrong hook, as one script from a shut
// down library to a shut down library.
#include <functional>

#include <gtest/gtest.h>

#include "tests/hook_engine/hook_targets.hpp"
#include "tests/hook_engine/minhook_session.hpp"

namespace {

// One scripted call: a label shown on mismatch, the call wrapped so the script reads as data, and
// the status it must return.
struct Step {
    const char* call;
    std::function<MH_STATUS()> run;
    MH_STATUS expected;
};

// The plain target goes through create, enable, disable and remove in this one script, so its
// state at each step depends on every earlier step.
void* const plain = as_code(tvq_mh_plain_prologue);
void* const other = as_code(tvq_mh_jcc_short);
void* const detour = as_code(counting_detour);
// Writable data holding nop and ret bytes, with zeros after them. The script expects it to be
// refused with MH_ERROR_NOT_EXECUTABLE both as a target and as a detour.
std::uint8_t data_block[16] = {0x90, 0x90, 0x90, 0x90, 0x90, 0xC3};

// Uses no session fixture, because the script itself initializes and shuts down the library and
// checks the calls made outside that window.
TEST(MinHookStatus, FollowsTheCallOrder) {
    minhook_clear_injected_failures();
    // A new hook starts disabled, so disabling it reports MH_ERROR_DISABLED. A second CreateHook
    // of the same target fails whether or not the hook is enabled. MH_ALL_HOOKS with no hooks, and
    // ApplyQueued with an empty queue, both succeed. In tvq_mh_tiny_return the ret is byte 3,
    // inside the five bytes a patch would cover.
    const Step script[] = {
        {"CreateHook before Initialize", [] { return MH_CreateHook(plain, detour, nullptr); }, MH_ERROR_NOT_INITIALIZED},
        {"RemoveHook before Initialize", [] { return MH_RemoveHook(plain); }, MH_ERROR_NOT_INITIALIZED},
        {"EnableHook before Initialize", [] { return MH_EnableHook(plain); }, MH_ERROR_NOT_INITIALIZED},
        {"EnableHook(all) before Initialize", [] { return MH_EnableHook(MH_ALL_HOOKS); }, MH_ERROR_NOT_INITIALIZED},
        {"DisableHook before Initialize", [] { return MH_DisableHook(plain); }, MH_ERROR_NOT_INITIALIZED},
        {"QueueEnableHook before Initialize", [] { return MH_QueueEnableHook(plain); }, MH_ERROR_NOT_INITIALIZED},
        {"QueueDisableHook before Initialize", [] { return MH_QueueDisableHook(plain); }, MH_ERROR_NOT_INITIALIZED},
        {"ApplyQueued before Initialize", [] { return MH_ApplyQueued(); }, MH_ERROR_NOT_INITIALIZED},
        {"Uninitialize before Initialize", [] { return MH_Uninitialize(); }, MH_ERROR_NOT_INITIALIZED},
        {"Initialize", [] { return MH_Initialize(); }, MH_OK},
        {"Initialize again", [] { return MH_Initialize(); }, MH_ERROR_ALREADY_INITIALIZED},
        {"RemoveHook of no hook", [] { return MH_RemoveHook(plain); }, MH_ERROR_NOT_CREATED},
        {"EnableHook of no hook", [] { return MH_EnableHook(plain); }, MH_ERROR_NOT_CREATED},
        {"DisableHook of no hook", [] { return MH_DisableHook(plain); }, MH_ERROR_NOT_CREATED},
        {"QueueEnableHook of no hook", [] { return MH_QueueEnableHook(plain); }, MH_ERROR_NOT_CREATED},
        {"QueueDisableHook of no hook", [] { return MH_QueueDisableHook(plain); }, MH_ERROR_NOT_CREATED},
        {"EnableHook(all) with no hooks", [] { return MH_EnableHook(MH_ALL_HOOKS); }, MH_OK},
        {"ApplyQueued with nothing queued", [] { return MH_ApplyQueued(); }, MH_OK},
        {"CreateHook", [] { return MH_CreateHook(plain, detour, nullptr); }, MH_OK},
        {"CreateHook of the same target", [] { return MH_CreateHook(plain, detour, nullptr); }, MH_ERROR_ALREADY_CREATED},
        {"DisableHook of a new hook", [] { return MH_DisableHook(plain); }, MH_ERROR_DISABLED},
        {"EnableHook", [] { return MH_EnableHook(plain); }, MH_OK},
        {"EnableHook again", [] { return MH_EnableHook(plain); }, MH_ERROR_ENABLED},
        {"CreateHook of an enabled target", [] { return MH_CreateHook(plain, detour, nullptr); }, MH_ERROR_ALREADY_CREATED},
        {"DisableHook", [] { return MH_DisableHook(plain); }, MH_OK},
        {"DisableHook again", [] { return MH_DisableHook(plain); }, MH_ERROR_DISABLED},
        {"CreateHook of data", [] { return MH_CreateHook(data_block, detour, nullptr); }, MH_ERROR_NOT_EXECUTABLE},
        {"CreateHook to a data detour", [] { return MH_CreateHook(other, data_block, nullptr); }, MH_ERROR_NOT_EXECUTABLE},
        {"CreateHook of an unsupported start", [] { return MH_CreateHook(as_code(tvq_mh_tiny_return), detour, nullptr); },
         MH_ERROR_UNSUPPORTED_FUNCTION},
        {"RemoveHook", [] { return MH_RemoveHook(plain); }, MH_OK},
        {"RemoveHook again", [] { return MH_RemoveHook(plain); }, MH_ERROR_NOT_CREATED},
        {"Uninitialize", [] { return MH_Uninitialize(); }, MH_OK},
        {"Uninitialize again", [] { return MH_Uninitialize(); }, MH_ERROR_NOT_INITIALIZED},
        {"CreateHook after Uninitialize", [] { return MH_CreateHook(plain, detour, nullptr); }, MH_ERROR_NOT_INITIALIZED},
    };
    // EXPECT rather than ASSERT runs every step and names each mismatch by its label. A failed
    // Initialize would make the later steps report mismatches too.
    for (const Step& step : script) EXPECT_EQ(step.run(), step.expected) << step.call;
    // The result is 2 * 1 + 5 = 7, the original function's value, after RemoveHook and
    // Uninitialize.
    EXPECT_EQ(tvq_mh_plain_prologue(1), 7) << "left unhooked";
}

}  // namespace
