// Where threads go when a hook is switched, for a hook laid out at made-up addresses.
#include "hook_engine/src/hook_record.hpp"

#include <cstdint>
#include <cstring>
#include <ostream>

#include <gtest/gtest.h>

namespace {

using hook_engine::HookRecord;
using hook_engine::moved_instruction_pointer;

// Made-up addresses that are never dereferenced. The slot sits 0xF000 bytes past the target,
// within rel32 reach. The detour lies about 64 GiB away, beyond that reach.
constexpr std::uintptr_t target = 0x0000'0010'0000'1000;
constexpr std::uintptr_t slot = 0x0000'0010'0001'0000;
constexpr std::uintptr_t detour = 0x0000'0020'0000'0000;

// js +7 (to target + 9); pause; lea rax, [rcx + 1]; ret. In the trampoline the js grows to 16
// bytes (jns over an absolute jump at +2), pause lands at +16, lea at +18, the jump back at +22.
HookRecord moved_target_hook() {
    // The trampoline is built for its real address, hook.trampoline(), so its absolute jumps and
    // offset map fit the slot. Only the map is copied into the record. If the build fails,
    // EXPECT_TRUE records it but the hook is still returned.
    static const std::uint8_t bytes[] = {0x78, 0x07, 0xF3, 0x90, 0x48, 0x8D, 0x41, 0x01, 0xC3};
    HookRecord hook;
    hook.target = reinterpret_cast<std::uint8_t*>(target);
    hook.detour = reinterpret_cast<void*>(detour);
    hook.slot = reinterpret_cast<std::uint8_t*>(slot);
    hook_engine::Trampoline trampoline;
    EXPECT_TRUE(hook_engine::build_trampoline(bytes, sizeof bytes, target,
                                                  reinterpret_cast<std::uintptr_t>(hook.trampoline()), trampoline));
    hook.map = trampoline.map;
    return hook;
}

// Every expected trampoline address below is computed from this constant, so it must agree with
// where hook.trampoline() places the copy.
constexpr std::uintptr_t trampoline = slot + hook_engine::trampoline_offset;

struct MoveCase {
    const char* where;
    bool enabling;
    std::uintptr_t rip;
    std::uintptr_t expected;
};

void PrintTo(const MoveCase& c, std::ostream* out) { *out << c.where; }

// Enabling sends a position in the moved bytes to its copy, and disabling sends it back. For
// example, the pause at target + 2 follows the 2-byte js, whose copy is 16 bytes long, so it goes
// to trampoline + 16. The jns at trampoline + 0 skips the absolute jump at trampoline + 2, so that
// jump is the taken side and maps to the js destination, target + 9. Positions outside the moved
// range stay put, and so does trampoline + 8, which is not an instruction start.
const MoveCase move_cases[] = {
    {"enable: on the js", true, target + 0, trampoline + 0},
    {"enable: on the pause", true, target + 2, trampoline + 16},
    {"enable: on the lea", true, target + 4, trampoline + 18},
    {"enable: on the first instruction left in place", true, target + 8, target + 8},
    {"enable: already in the trampoline", true, trampoline + 16, trampoline + 16},
    {"enable: elsewhere", true, detour, detour},
    {"disable: on the moved js", false, trampoline + 0, target + 0},
    {"disable: on the moved pause", false, trampoline + 16, target + 2},
    {"disable: on the moved lea", false, trampoline + 18, target + 4},
    {"disable: on the taken side of the js", false, trampoline + 2, target + 9},
    {"disable: on the jump back", false, trampoline + 22, target + 8},
    {"disable: on the relay", false, slot + hook_engine::relay_offset, target + 0},
    {"disable: in the target", false, target + 2, target + 2},
    {"disable: inside an absolute jump's address", false, trampoline + 8, trampoline + 8},
};

class ThreadMove : public testing::TestWithParam<MoveCase> {};

TEST_P(ThreadMove, GoesToTheMatchingPosition) {
    const MoveCase& c = GetParam();
    EXPECT_EQ(moved_instruction_pointer(moved_target_hook(), c.enabling, c.rip), c.expected);
}

INSTANTIATE_TEST_SUITE_P(HookRecord, ThreadMove, testing::ValuesIn(move_cases));

// The E9 rel32 counts from the end of the 5-byte jump. With the slot 0xF000 past the target, rel32
// must equal 0xF000 - 5 + relay_offset.
TEST(HookRecord, PatchJumpReachesTheRelay) {
    const HookRecord hook = moved_target_hook();
    std::uint8_t jump[hook_engine::patch_length];
    hook_engine::make_patch_jump(hook, jump);
    EXPECT_EQ(jump[0], 0xE9);
    std::int32_t rel32 = 0;
    std::memcpy(&rel32, jump + 1, 4);
    EXPECT_EQ(target + 5 + rel32, slot + hook_engine::relay_offset);
}

}  // namespace
