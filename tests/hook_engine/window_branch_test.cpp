// A hook overwrites 5 bytes; a branch elsewhere in the target's function that lands on bytes 1 to
// 4 would run the new jump's displacement as code. The function table tells where the function is.
#include <cstdint>
#include <ostream>

#include <gtest/gtest.h>

#include "hook_engine/src/code_slots.hpp"
#include "tests/hook_engine/minhook_session.hpp"
#include "tests/hook_engine/window_targets.hpp"

namespace {

// One parameterized case: a target whose code branches at or near its first five bytes, and the
// status MH_CreateHook must return for it. The form field is the case's printed name.
struct WindowCase {
    const char* form;
    void (*target)();
    MH_STATUS created;
};

// Google Test finds this overload by argument-dependent lookup and prints the form, so a failing
// case is named by its branch rather than by raw struct bytes.
void PrintTo(const WindowCase& c, std::ostream* out) { *out << c.form; }

// Refused rows branch into bytes 1 to 4. Accepted rows land on byte 0, or on byte 5, the first
// byte the five-byte jump leaves intact. The count loop takes and returns an int64, so it is cast
// to the table's void(*)() type; MH_CreateHook only needs its address.
const WindowCase window_cases[] = {
    {"jcc rel8 to byte 3", tvq_mh_window_jcc8_to_3, MH_ERROR_UNSUPPORTED_FUNCTION},
    {"jmp rel8 to byte 1", tvq_mh_window_jmp8_to_1, MH_ERROR_UNSUPPORTED_FUNCTION},
    {"jmp rel32 to byte 4", tvq_mh_window_jmp32_to_4, MH_ERROR_UNSUPPORTED_FUNCTION},
    {"call rel32 to byte 2", tvq_mh_window_call32_to_2, MH_ERROR_UNSUPPORTED_FUNCTION},
    {"jcc rel32 to byte 1", tvq_mh_window_jcc32_to_1, MH_ERROR_UNSUPPORTED_FUNCTION},
    {"loop to byte 2", tvq_mh_window_loop_to_2, MH_ERROR_UNSUPPORTED_FUNCTION},
    {"jrcxz to byte 4", tvq_mh_window_jrcxz_to_4, MH_ERROR_UNSUPPORTED_FUNCTION},
    {"xbegin to byte 3", tvq_mh_window_xbegin_to_3, MH_ERROR_UNSUPPORTED_FUNCTION},
    {"a back branch to byte 3", reinterpret_cast<void (*)()>(tvq_mh_count_loop_into_window),
     MH_ERROR_UNSUPPORTED_FUNCTION},
    {"a fragment whose primary function jumps to its byte 2", tvq_mh_chained_fragment, MH_ERROR_UNSUPPORTED_FUNCTION},
    // A branch to the first byte takes the hook, as a call does.
    {"jmp rel32 to byte 0", tvq_mh_window_jmp32_to_0, MH_OK},
    {"jmp rel32 to byte 5", tvq_mh_window_jmp32_to_5, MH_OK},
    {"the primary function, whose own window nothing enters", tvq_mh_chained_primary, MH_OK},
    // Without a table entry the function's extent is unknown: only the moved bytes are checked.
    {"jmp rel8 to byte 2 without a table entry", tvq_mh_window_jmp8_to_2_no_table_entry, MH_OK},
};

// Runs each table row as a separate test on top of the session fixture.
class WindowBranch : public MinHookSession, public testing::WithParamInterface<WindowCase> {};

TEST_P(WindowBranch, DecidesWhetherTheHookIsCreated) {
    const WindowCase& c = GetParam();
    void* target = as_code(c.target);
    // Taken before creation so the comparison afterwards shows that neither a created nor a
    // refused hook wrote to the target; MinHook writes the jump only when a hook is enabled.
    const CodeSnapshot original_bytes = snapshot_of(target);
    void* original = nullptr;
    EXPECT_EQ(MH_CreateHook(target, as_code(counting_detour), &original), c.created);
    EXPECT_EQ(snapshot_of(target), original_bytes);
    // A created hook must hand back a trampoline, and it is removed again so the next row starts
    // with no hook on any target.
    if (c.created == MH_OK) {
        EXPECT_NE(original, nullptr);
        EXPECT_EQ(MH_RemoveHook(target), MH_OK);
    } else {
        EXPECT_EQ(original, nullptr);
        // A refusal must also give back any code slot it took, leaving no allocated block.
        EXPECT_EQ(hook_engine::code_slot_block_count(), 0u) << "no memory kept for a refused hook";
    }
}

INSTANTIATE_TEST_SUITE_P(MinHook, WindowBranch, testing::ValuesIn(window_cases));

// The back branch lands on byte 5, outside the window, so the hook is allowed. The trampoline
// holds the copied mov and two-byte nop, then jumps back to byte 5, where the loop runs in place.
TEST_F(MinHookSession, LoopPastTheWindowRunsThroughItsTrampoline) {
    void* target = as_code(tvq_mh_count_loop_past_window);
    void* original = nullptr;
    ASSERT_EQ(MH_CreateHook(target, as_code(counting_detour), &original), MH_OK);
    ASSERT_EQ(MH_EnableHook(target), MH_OK);
    const auto trampoline = reinterpret_cast<std::int64_t (*)(std::int64_t)>(original);
    // The enabled hook sends the call to the detour, whose result is the argument plus
    // detour_offset.
    EXPECT_EQ(tvq_mh_count_loop_past_window(3), 3 + detour_offset);
    // For 3, rax starts at 3 and the loop increments it to 10, then exits. For 20, one increment
    // gives 21 and the jl falls through.
    EXPECT_EQ(trampoline(3), 10) << "the loop's back branch runs the original bytes past the window";
    EXPECT_EQ(trampoline(20), 21);
    ASSERT_EQ(MH_RemoveHook(target), MH_OK);
    // Removal restores the entry, so the unhooked loop again turns 3 into 10.
    EXPECT_EQ(tvq_mh_count_loop_past_window(3), 10);
    // The into-window target was refused in the table, so it still runs as written.
    EXPECT_EQ(tvq_mh_count_loop_into_window(3), 10);
}

}  // namespace
