// Real patching of hand-encoded functions: the detour is reached, the trampoline keeps the
// original behaviour, and switching off or removing puts every byte back.
#include <cstdint>
#include <cstring>
#include <ostream>
#include <utility>
#include <vector>

#include <cpuid.h>

#include <gtest/gtest.h>

#include "hook_engine/src/code_slots.hpp"
#include "tests/hook_engine/hook_targets.hpp"
#include "tests/hook_engine/minhook_session.hpp"

namespace {

// The instruction sets a fixture may need; a case whose set the processor lacks is skipped after
// its bytes are checked.
enum class Needs { nothing, avx2, avx512 };

struct HookedCase {
    const char* form;
    TargetFunction target;
    std::vector<int> first_bytes;  // what the fixture must start with; -1 for a displacement byte
    std::vector<std::pair<std::int64_t, std::int64_t>> calls;  // argument, original result
    Needs needs = Needs::nothing;  // what the processor must run for the fixture to be called
};

// One row for each instruction form at the start of a target; each listed argument must give its
// result through the original and through the trampoline, so the plain prologue maps 20 to 45.
const HookedCase hooked_cases[] = {
    {"plain prologue", tvq_mh_plain_prologue, {0x53, 0x48, 0x89, 0xCB, 0x48, 0x83, 0xEC, 0x20}, {{20, 45}, {-3, -1}}},
    {"lea [rip] first", tvq_mh_rip_lea, {0x48, 0x8D, 0x05}, {{2, 33}, {7, 44}}},
    {"mov [rip] first", tvq_mh_rip_mov, {0x48, 0x8B, 0x05}, {{5, 1005}}},
    {"cmp [rip], imm8 first", tvq_mh_rip_cmp, {0x83, 0x3D, -1, -1, -1, -1, 0x07}, {{9, 9}}},
    {"call rel32 in the first bytes", tvq_mh_call_first, {0x48, 0x83, 0xEC, 0x28, 0xE8}, {{7, 22}}},
    {"js rel8 in the first bytes", tvq_mh_jcc_short, {0x48, 0x85, 0xC9, 0x78}, {{6, 12}, {-3, -1}}},
    {"je rel32 in the first bytes", tvq_mh_jcc_near, {0x48, 0x85, 0xC9, 0x0F, 0x84}, {{0, 99}, {4, 9}}},
    {"jmp rel8 to a shared tail", tvq_mh_short_jump, {0x48, 0x89, 0xC8, 0xEB}, {{3, 12}}},
    {"jmp rel8 then padding", tvq_mh_jump_stub, {0xEB, -1, 0xCC, 0xCC, 0xCC}, {{1, 101}}},
    {"js, pause, lea", tvq_mh_moved_target, {0x78, -1, 0xF3, 0x90}, {{41, 42}, {-1, 0}}},
    {"VEX vzeroupper first", tvq_mh_vex_start, {0xC5, 0xF8, 0x77}, {{21, 42}}, Needs::avx2},
    {"VEX vmovq [rip] first", tvq_mh_vex_rip, {0xC5, 0xFA, 0x7E, 0x05}, {{5, 1005}, {-7, 993}}, Needs::avx2},
    {"three-byte VEX first", tvq_mh_vex_three_byte, {0xC4, 0xE1, 0xF9, 0x6E}, {{3, 24}}, Needs::avx2},
    {"EVEX vpbroadcastq [rip] first", tvq_mh_evex_rip, {0x62, 0xF2, 0xFD, 0x48, 0x59, 0x05}, {{5, 1005}},
     Needs::avx512},
    {"EVEX first", tvq_mh_evex_plain, {0x62}, {{11, 22}}, Needs::avx512},
    {"jrcxz rel8 first", tvq_mh_jrcxz_start, {0xE3}, {{0, 77}, {4, 12}}},
    {"loop rel8 first", tvq_mh_loop_start, {0xE2}, {{1, 0}, {5, 5}}},
    // The high half of the argument tells a loop on ecx from one on rcx.
    {"loop rel8 on ecx first", tvq_mh_loop_ecx_start, {0x67, 0xE2}, {{1, 0}, {0x1'0000'0001, 0}, {5, 6}}},
};

// Checks support in layers: CPUID leaf 1 for AVX and OS-enabled XSAVE, then XGETBV for the
// register state the system saves, then leaf 7 for AVX2 or AVX-512F.
bool processor_runs(Needs needs) {
    if (needs == Needs::nothing) return true;
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx) || (ecx & bit_OSXSAVE) == 0 || (ecx & bit_AVX) == 0) return false;
    unsigned xcr0_low = 0, xcr0_high = 0;
    // XGETBV with ecx = 0 reads XCR0 into edx:eax; only the low half is tested.
    __asm__("xgetbv" : "=a"(xcr0_low), "=d"(xcr0_high) : "c"(0));
    if ((xcr0_low & 0x6) != 0x6) return false;  // the system saves xmm and ymm state
    if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) return false;
    if (needs == Needs::avx2) return (ebx & bit_AVX2) != 0;
    return (ebx & bit_AVX512F) != 0 && (xcr0_low & 0xE6) == 0xE6;  // and opmask and zmm state
}

// Makes gtest print the form as the parameter's description.
void PrintTo(const HookedCase& c, std::ostream* out) { *out << c.form; }

void expect_starts_with(const void* function, const std::vector<int>& pattern) {
    const auto* bytes = static_cast<const std::uint8_t*>(function);
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        // Negative entries mark displacement bytes that depend on placement, so they are not
        // compared.
        if (pattern[i] >= 0) {
            EXPECT_EQ(bytes[i], pattern[i]) << "fixture byte " << i;
        }
    }
}

void expect_original_behaviour(TargetFunction function, const HookedCase& c) {
    for (const auto& [argument, result] : c.calls) EXPECT_EQ(function(argument), result) << "argument " << argument;
}

class HookedFunction : public MinHookSession, public testing::WithParamInterface<HookedCase> {};

TEST_P(HookedFunction, DetoursWhileEnabledAndRestoresEveryByte) {
    const HookedCase& c = GetParam();
    // The bytes are checked before the skip, so each fixture's encoding is verified even on
    // processors that cannot run it.
    expect_starts_with(as_code(c.target), c.first_bytes);
    if (!processor_runs(c.needs)) GTEST_SKIP() << "this processor cannot run " << c.form;
    const CodeSnapshot original_bytes = snapshot_of(as_code(c.target));

    void* original = nullptr;
    ASSERT_EQ(MH_CreateHook(as_code(c.target), as_code(counting_detour), &original), MH_OK);
    ASSERT_NE(original, nullptr);
    const auto distance = reinterpret_cast<std::intptr_t>(original) - reinterpret_cast<std::intptr_t>(c.target);
    // Within 1 GiB the trampoline stays inside rel32 reach, so relative operands moved into it can
    // still address their targets.
    EXPECT_LT(distance < 0 ? -distance : distance, std::intptr_t{1} << 30) << "trampoline within 1 GiB";
    // Creating a hook writes nothing into the target, so the original bytes and results hold until
    // it is enabled.
    EXPECT_EQ(snapshot_of(as_code(c.target)), original_bytes) << "created hooks start disabled";
    expect_original_behaviour(c.target, c);
    EXPECT_EQ(counting_detour_calls, 0);

    ASSERT_EQ(MH_EnableHook(as_code(c.target)), MH_OK);
    // Enabling writes a jmp rel32, opcode 0xE9, at the target's first byte.
    EXPECT_EQ(*reinterpret_cast<const std::uint8_t*>(as_code(c.target)), 0xE9);
    const auto trampoline = reinterpret_cast<TargetFunction>(original);
    int expected_detour_calls = 0;
    // Each call through the target reaches the detour and raises its count by one, while calls
    // through the trampoline run the original code and leave the count alone.
    for (const auto& [argument, result] : c.calls) {
        EXPECT_EQ(c.target(argument), argument + detour_offset);
        EXPECT_EQ(counting_detour_calls, ++expected_detour_calls);
        EXPECT_EQ(trampoline(argument), result) << "through the trampoline, argument " << argument;
    }

    ASSERT_EQ(MH_DisableHook(as_code(c.target)), MH_OK);
    // Disabling restores every saved byte, and the detour count stays where it was.
    EXPECT_EQ(snapshot_of(as_code(c.target)), original_bytes);
    expect_original_behaviour(c.target, c);
    EXPECT_EQ(counting_detour_calls, expected_detour_calls);

    // Enabled again first so that removal is tested on a live hook, which must also restore every
    // byte.
    ASSERT_EQ(MH_EnableHook(as_code(c.target)), MH_OK);
    ASSERT_EQ(MH_RemoveHook(as_code(c.target)), MH_OK) << "removal of an enabled hook";
    EXPECT_EQ(snapshot_of(as_code(c.target)), original_bytes);
    expect_original_behaviour(c.target, c);
    EXPECT_EQ(counting_detour_calls, expected_detour_calls);
}

INSTANTIATE_TEST_SUITE_P(MinHook, HookedFunction, testing::ValuesIn(hooked_cases));

struct RefusedCase {
    const char* form;
    void (*target)();
};

void PrintTo(const RefusedCase& c, std::ostream* out) { *out << c.form; }

const RefusedCase refused_cases[] = {
    {"ret inside the patched bytes", tvq_mh_tiny_return},
    {"loop back to the first byte", tvq_mh_back_jump},
    {"AMD XOP first", tvq_mh_xop_start},
    {"jmp rel8 followed by live code", tvq_mh_jump_then_code},
};

class RefusedFunction : public MinHookSession, public testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedFunction, IsUnsupportedAndLeftUntouched) {
    void* target = as_code(GetParam().target);
    const CodeSnapshot original_bytes = snapshot_of(target);
    void* original = nullptr;
    EXPECT_EQ(MH_CreateHook(target, as_code(counting_detour), &original), MH_ERROR_UNSUPPORTED_FUNCTION);
    EXPECT_EQ(original, nullptr);
    EXPECT_EQ(snapshot_of(target), original_bytes);
    EXPECT_EQ(MH_EnableHook(target), MH_ERROR_NOT_CREATED);
    // A refused create must leave no code-slot block allocated.
    EXPECT_EQ(hook_engine::code_slot_block_count(), 0u) << "no memory kept for a refused hook";
}

INSTANTIATE_TEST_SUITE_P(MinHook, RefusedFunction, testing::ValuesIn(refused_cases));

// Writable data rather than code: five nops and a ret are a valid function body, so the refusal
// must come from where the bytes live, not from what they are.
std::uint8_t data_bytes[64] = {0x90, 0x90, 0x90, 0x90, 0x90, 0xC3};

TEST_F(MinHookSession, RefusesTargetOrDetourOutsideExecutableMemory) {
    EXPECT_EQ(MH_CreateHook(data_bytes, as_code(counting_detour), nullptr), MH_ERROR_NOT_EXECUTABLE);
    EXPECT_EQ(MH_CreateHook(as_code(tvq_mh_plain_prologue), data_bytes, nullptr), MH_ERROR_NOT_EXECUTABLE);
    EXPECT_EQ(MH_CreateHook(nullptr, as_code(counting_detour), nullptr), MH_ERROR_NOT_EXECUTABLE);
}

TEST_F(MinHookSession, UninitializeRestoresEveryTargetAndReleasesItsMemory) {
    const CodeSnapshot plain_bytes = snapshot_of(as_code(tvq_mh_plain_prologue));
    const CodeSnapshot call_bytes = snapshot_of(as_code(tvq_mh_call_first));
    ASSERT_EQ(MH_CreateHook(as_code(tvq_mh_plain_prologue), as_code(counting_detour), nullptr), MH_OK);
    ASSERT_EQ(MH_CreateHook(as_code(tvq_mh_call_first), as_code(counting_detour), nullptr), MH_OK);
    ASSERT_EQ(MH_EnableHook(as_code(tvq_mh_plain_prologue)), MH_OK);  // one enabled, one not
    EXPECT_EQ(hook_engine::code_slot_block_count(), 1u) << "hooks near each other share one block";

    // Only the enabled target had been patched; both must match their snapshots afterwards and the
    // shared block must be freed.
    ASSERT_EQ(MH_Uninitialize(), MH_OK);
    EXPECT_EQ(snapshot_of(as_code(tvq_mh_plain_prologue)), plain_bytes);
    EXPECT_EQ(snapshot_of(as_code(tvq_mh_call_first)), call_bytes);
    // 7 is the original result for 1, so the jump is gone.
    EXPECT_EQ(tvq_mh_plain_prologue(1), 7);
    EXPECT_EQ(hook_engine::code_slot_block_count(), 0u);

    // Usable again from scratch.
    ASSERT_EQ(MH_Initialize(), MH_OK);
    ASSERT_EQ(MH_CreateHook(as_code(tvq_mh_plain_prologue), as_code(counting_detour), nullptr), MH_OK);
    ASSERT_EQ(MH_EnableHook(as_code(tvq_mh_plain_prologue)), MH_OK);
    EXPECT_EQ(tvq_mh_plain_prologue(1), 1 + detour_offset);
}

TEST_F(MinHookSession, AllHooksSwitchTogether) {
    ASSERT_EQ(MH_CreateHook(as_code(tvq_mh_rip_lea), as_code(counting_detour), nullptr), MH_OK);
    ASSERT_EQ(MH_CreateHook(as_code(tvq_mh_jcc_near), as_code(counting_detour), nullptr), MH_OK);
    ASSERT_EQ(MH_EnableHook(as_code(tvq_mh_rip_lea)), MH_OK);

    EXPECT_EQ(MH_EnableHook(MH_ALL_HOOKS), MH_OK) << "enables the rest; an enabled hook is no error here";
    EXPECT_EQ(tvq_mh_rip_lea(1), 1 + detour_offset);
    EXPECT_EQ(tvq_mh_jcc_near(1), 1 + detour_offset);

    EXPECT_EQ(MH_DisableHook(MH_ALL_HOOKS), MH_OK);
    // 22 and 6 are the originals' results for 1.
    EXPECT_EQ(tvq_mh_rip_lea(1), 22);
    EXPECT_EQ(tvq_mh_jcc_near(1), 6);
    // Disabling again when every hook is already off still returns MH_OK.
    EXPECT_EQ(MH_DisableHook(MH_ALL_HOOKS), MH_OK);
}

}  // namespace

namespace {

// xbegin faults on processors without TSX, so its move is checked in the trampoline's bytes.
TEST_F(MinHookSession, XbeginIsMovedWithItsAbortTarget) {
    // 0xC7 0xF8 begins xbegin with a rel32 displacement: six bytes, whose abort target is the
    // address after the instruction plus the displacement.
    const auto* target = static_cast<const std::uint8_t*>(as_code(tvq_mh_xbegin_start));
    ASSERT_EQ(target[0], 0xC7);
    ASSERT_EQ(target[1], 0xF8);
    std::int32_t original_displacement = 0;
    std::memcpy(&original_displacement, target + 2, 4);
    // At 0x1000 with displacement 0x20, for example, the abort target is 0x1026.
    const std::uintptr_t abort_target = reinterpret_cast<std::uintptr_t>(target) + 6 + original_displacement;

    void* original = nullptr;
    ASSERT_EQ(MH_CreateHook(as_code(tvq_mh_xbegin_start), as_code(counting_detour), &original), MH_OK);
    const auto* moved = static_cast<const std::uint8_t*>(original);
    ASSERT_EQ(moved[0], 0xC7);
    ASSERT_EQ(moved[1], 0xF8);
    std::int32_t moved_displacement = 0;
    std::memcpy(&moved_displacement, moved + 2, 4);
    // The trampoline's copy needs a displacement rebased to its own address: moved to 0x5000, it
    // must hold 0x1026 - 0x5006 = -0x3FE0 to reach the same abort target.
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(moved) + 6 + moved_displacement, abort_target);
    // The hook was never enabled, so the target's bytes were never changed when it is removed.
    EXPECT_EQ(MH_RemoveHook(as_code(tvq_mh_xbegin_start)), MH_OK);
}

}  // namespace
