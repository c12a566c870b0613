// Real patching of hand-encoded functions: the detour is reached, the trampoline keeps the
// original behaviour, and switching off or removing puts every byte back.
#include <cstdint>
#include <ostream>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "hook_engine/src/code_slots.hpp"
#include "tests/hook_engine/hook_targets.hpp"
#include "tests/hook_engine/minhook_session.hpp"

namespace {

struct HookedCase {
    const char* form;
    TargetFunction target;
    std::vector<int> first_bytes;  // what the fixture must start with; -1 for a displacement byte
    std::vector<std::pair<std::int64_t, std::int64_t>> calls;  // argument, original result
};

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
};

void PrintTo(const HookedCase& c, std::ostream* out) { *out << c.form; }

void expect_starts_with(const void* function, const std::vector<int>& pattern) {
    const auto* bytes = static_cast<const std::uint8_t*>(function);
    for (std::size_t i = 0; i < pattern.size(); ++i) {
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
    expect_starts_with(as_code(c.target), c.first_bytes);
    const CodeSnapshot original_bytes = snapshot_of(as_code(c.target));

    void* original = nullptr;
    ASSERT_EQ(MH_CreateHook(as_code(c.target), as_code(counting_detour), &original), MH_OK);
    ASSERT_NE(original, nullptr);
    const auto distance = reinterpret_cast<std::intptr_t>(original) - reinterpret_cast<std::intptr_t>(c.target);
    EXPECT_LT(distance < 0 ? -distance : distance, std::intptr_t{1} << 30) << "trampoline within 1 GiB";
    EXPECT_EQ(snapshot_of(as_code(c.target)), original_bytes) << "created hooks start disabled";
    expect_original_behaviour(c.target, c);
    EXPECT_EQ(counting_detour_calls, 0);

    ASSERT_EQ(MH_EnableHook(as_code(c.target)), MH_OK);
    EXPECT_EQ(*reinterpret_cast<const std::uint8_t*>(as_code(c.target)), 0xE9);
    const auto trampoline = reinterpret_cast<TargetFunction>(original);
    int expected_detour_calls = 0;
    for (const auto& [argument, result] : c.calls) {
        EXPECT_EQ(c.target(argument), argument + detour_offset);
        EXPECT_EQ(counting_detour_calls, ++expected_detour_calls);
        EXPECT_EQ(trampoline(argument), result) << "through the trampoline, argument " << argument;
    }

    ASSERT_EQ(MH_DisableHook(as_code(c.target)), MH_OK);
    EXPECT_EQ(snapshot_of(as_code(c.target)), original_bytes);
    expect_original_behaviour(c.target, c);
    EXPECT_EQ(counting_detour_calls, expected_detour_calls);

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
    {"VEX-encoded first instruction", tvq_mh_vex_start},
    {"jrcxz first", tvq_mh_jrcxz_start},
    {"jmp rel8 followed by live code", tvq_mh_jump_then_code},
    {"xbegin first", tvq_mh_xbegin_start},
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
    EXPECT_EQ(hook_engine::code_slot_block_count(), 0u) << "no memory kept for a refused hook";
}

INSTANTIATE_TEST_SUITE_P(MinHook, RefusedFunction, testing::ValuesIn(refused_cases));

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

    ASSERT_EQ(MH_Uninitialize(), MH_OK);
    EXPECT_EQ(snapshot_of(as_code(tvq_mh_plain_prologue)), plain_bytes);
    EXPECT_EQ(snapshot_of(as_code(tvq_mh_call_first)), call_bytes);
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
    EXPECT_EQ(tvq_mh_rip_lea(1), 22);
    EXPECT_EQ(tvq_mh_jcc_near(1), 6);
    EXPECT_EQ(MH_DisableHook(MH_ALL_HOOKS), MH_OK);
}

}  // namespace
