/*
 * Tests build_trampoline, which takes the first bytes of a target function, their count, the
 * target's address and the trampoline's address. It fills a Trampoline with relocated code, its
 * length and a map from each moved instruction's target offset to its trampoline offset. Cases
 * cover starts that cannot be moved and RIP-relative operands rebased or refused by reach. Others
 * cover relative branches turned into absolute jumps and the jump back after the moved
 * instructions.
 */
#include "hook_engine/src/trampoline_builder.hpp"

#include <cstdint>
#include <cstring>
#include <ostream>
#include <vector>

#include <gtest/gtest.h>

namespace {

using hook_engine::build_trampoline;
using hook_engine::Trampoline;

// Addresses only: nothing here runs, so the code can "live" anywhere.
constexpr std::uintptr_t target_address = 0x0000'0010'0000'0000;
// 0x1000 above the target, well within rel32 reach of it.
constexpr std::uintptr_t nearby_trampoline = target_address + 0x1000;

// Fixes the target address so each test varies only the bytes and the trampoline's address.
bool build(const std::vector<std::uint8_t>& bytes, std::uintptr_t trampoline_address, Trampoline& out) {
    return build_trampoline(bytes.data(), bytes.size(), target_address, trampoline_address, out);
}

// memcpy reads the 8 bytes without needing alignment, in host byte order.
std::uint64_t read_quad(const std::uint8_t* at) {
    std::uint64_t value = 0;
    std::memcpy(&value, at, sizeof value);
    return value;
}

struct RefusedCase {
    const char* why;
    std::vector<std::uint8_t> bytes;
};

void PrintTo(const RefusedCase& c, std::ostream* out) { *out << c.why; }

// Starts the builder must refuse: returns, branches, loops and xbegin whose destinations lie
// within the moved bytes, an AMD XOP form the decoder refuses, and inputs shorter than 5 bytes
// whatever their first instruction.
const RefusedCase refused[] = {
    {"ret inside the patched bytes", {0x31, 0xC0, 0xC3, 0xCC, 0xCC, 0xCC}},
    {"loop back to the first byte", {0xFF, 0xC9, 0x75, 0xFC, 0x31, 0xC0, 0xC3}},
    {"jump forward into the patched bytes", {0xEB, 0x01, 0x90, 0x90, 0x90, 0x90, 0xC3}},
    {"conditional jump into the patched bytes", {0x74, 0x01, 0x90, 0x90, 0x90, 0x90, 0xC3}},
    {"near jump into a moved instruction", {0x0F, 0x84, 0xFA, 0xFF, 0xFF, 0xFF, 0xC3}},
    {"jump followed by live code", {0xEB, 0x03, 0x48, 0x31, 0xC0, 0xC3}},
    {"AMD XOP, which the decoder does not read", {0x90, 0x8F, 0xE9, 0x78, 0x01, 0xC1, 0xC3}},
    {"loop back into the moved bytes", {0x90, 0x90, 0xE2, 0xFC, 0x90, 0xC3}},
    {"xbegin aborting into the moved bytes", {0xC7, 0xF8, 0xFA, 0xFF, 0xFF, 0xFF, 0xC3}},
    {"fewer than 5 readable bytes", {0x90, 0x90, 0x90}},
    {"jump with fewer than 5 readable bytes", {0xEB, 0x10, 0xCC}},
};

class RefusedStart : public testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedStart, BuildsNoTrampoline) {
    Trampoline out;
    EXPECT_FALSE(build(GetParam().bytes, nearby_trampoline, out)) << GetParam().why;
}

INSTANTIATE_TEST_SUITE_P(TrampolineBuilder, RefusedStart, testing::ValuesIn(refused));

// The lea with disp32 0 names target + 7; from a trampoline 0x7FFF0000 above, the new displacement
// -0x7FFF0000 fits in int32, while 0x80001000 above or below needs -0x80001000 or +0x80001000,
// both outside int32.
TEST(TrampolineBuilder, RefusesRipRelativeOperandOutOfReachOfTheTrampoline) {
    const std::vector<std::uint8_t> lea_rip = {0x48, 0x8D, 0x05, 0x00, 0x00, 0x00, 0x00, 0xC3};
    Trampoline out;
    EXPECT_TRUE(build(lea_rip, target_address + 0x7FFF'0000, out));
    EXPECT_FALSE(build(lea_rip, target_address + 0x8000'1000, out));
    EXPECT_FALSE(build(lea_rip, target_address - 0x8000'1000, out));
}

TEST(TrampolineBuilder, RebasesRipRelativeOperandToTheSameAddress) {
    // cmp dword [rip + 0x100], 7: the operand is relative to the end of the instruction, after the imm8.
    const std::vector<std::uint8_t> cmp_rip = {0x83, 0x3D, 0x00, 0x01, 0x00, 0x00, 0x07, 0xC3};
    Trampoline out;
    ASSERT_TRUE(build(cmp_rip, nearby_trampoline, out));
    std::int32_t displacement = 0;
    std::memcpy(&displacement, out.code + 2, 4);
    // Trampoline address plus length plus the new displacement must equal the original operand
    // address, target + 7 + 0x100.
    EXPECT_EQ(nearby_trampoline + 7 + displacement, target_address + 7 + 0x100);
    // The imm8 after the displacement is copied unchanged.
    EXPECT_EQ(out.code[6], 0x07);
}

// The rel32 reads as -0x80000000, so the callee is target + 5 - 0x80000000; from a trampoline
// 0x40000000 above, that is 0xC0000000 away, beyond rel32, so the call becomes an indirect call
// through an 8-byte address stored at offset 8.
TEST(TrampolineBuilder, CallFarFromTheTrampolineBecomesAbsolute) {
    // call rel32 reaching 2 GiB below the target, trampoline 1 GiB above it: 3 GiB apart.
    const std::vector<std::uint8_t> call_far = {0xE8, 0x00, 0x00, 0x00, 0x80, 0xC3};
    Trampoline out;
    ASSERT_TRUE(build(call_far, target_address + 0x4000'0000, out));
    EXPECT_EQ(out.code[0], 0xFF);  // call [rip + 2]
    EXPECT_EQ(out.code[1], 0x15);
    EXPECT_EQ(read_quad(out.code + 8), target_address + 5 - 0x8000'0000ull);
}

// js, pause and lea cover 8 bytes, enough for a 5-byte patch, so three instructions move and the
// ret at target + 8 stays in place.
TEST(TrampolineBuilder, MapsEachMovedInstructionAndJumpsBackAfterTheLast) {
    // js +7; pause; lea rax, [rcx + 1]; ret
    const std::vector<std::uint8_t> bytes = {0x78, 0x07, 0xF3, 0x90, 0x48, 0x8D, 0x41, 0x01, 0xC3};
    Trampoline out;
    ASSERT_TRUE(build(bytes, nearby_trampoline, out));
    ASSERT_EQ(out.map.count, 3);
    const std::uint8_t target_offsets[] = {0, 2, 4};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(out.map.target_offsets[i], target_offsets[i]);
        // Each moved instruction starts where the map says, with its own bytes unless relocated.
        if (i > 0) {
            // Compares 2 bytes for pause and 4 for lea.
            EXPECT_EQ(0, std::memcmp(out.code + out.map.trampoline_offsets[i], bytes.data() + target_offsets[i],
                                     i == 1 ? 2 : 4));
        }
    }
    // The conditional jump keeps its destination, target + 9, in absolute form.
    EXPECT_EQ(read_quad(out.code + out.map.trampoline_offsets[1] - 8), target_address + 9);
    // The last 14 bytes jump back to the first instruction left in place.
    ASSERT_GE(out.length, 14u);
    // The jump back is a 6-byte jmp [rip+0] followed by its 8-byte absolute address.
    EXPECT_EQ(out.code[out.length - 14], 0xFF);
    EXPECT_EQ(out.code[out.length - 13], 0x25);
    // target + 8 is the ret, the first byte not moved.
    EXPECT_EQ(read_quad(out.code + out.length - 8), target_address + 8);
}

struct RebasedOperandCase {
    const char* form;
    std::vector<std::uint8_t> bytes;  // the instruction with disp32 0x100, then ret
    // Offset of the disp32 from the instruction start.
    std::size_t displacement_offset;
};

void PrintTo(const RebasedOperandCase& c, std::ostream* out) { *out << c.form; }

const RebasedOperandCase rebased_operands[] = {
    {"two-byte VEX vmovq xmm0, [rip]", {0xC5, 0xFA, 0x7E, 0x05, 0x00, 0x01, 0x00, 0x00, 0xC3}, 4},
    {"three-byte VEX vpbroadcastd ymm0, [rip]", {0xC4, 0xE2, 0x7D, 0x58, 0x05, 0x00, 0x01, 0x00, 0x00, 0xC3}, 5},
    {"VEX with imm8 vpshufd xmm0, [rip], 0x1B", {0xC5, 0xF9, 0x70, 0x05, 0x00, 0x01, 0x00, 0x00, 0x1B, 0xC3}, 4},
    {"EVEX vpbroadcastq zmm0, [rip]", {0x62, 0xF2, 0xFD, 0x48, 0x59, 0x05, 0x00, 0x01, 0x00, 0x00, 0xC3}, 6},
};

class RebasedOperand : public testing::TestWithParam<RebasedOperandCase> {};

// The operand is relative to the end of the instruction, after any immediate.
TEST_P(RebasedOperand, KeepsItsAddressAndTheRestOfItsBytes) {
    const RebasedOperandCase& c = GetParam();
    // Instruction length, excluding the trailing ret.
    const std::size_t length = c.bytes.size() - 1;
    Trampoline out;
    ASSERT_TRUE(build(c.bytes, nearby_trampoline, out)) << c.form;
    std::int32_t displacement = 0;
    std::memcpy(&displacement, out.code + c.displacement_offset, 4);
    EXPECT_EQ(nearby_trampoline + length + displacement, target_address + length + 0x100);
    // Bytes before the displacement, such as the VEX/EVEX payload, opcode and ModRM, are copied as
    // they are.
    EXPECT_EQ(0, std::memcmp(out.code, c.bytes.data(), c.displacement_offset));
    // So is everything after it, such as vpshufd's imm8.
    EXPECT_EQ(0, std::memcmp(out.code + c.displacement_offset + 4, c.bytes.data() + c.displacement_offset + 4,
                             length - c.displacement_offset - 4));
    // 0x80001000 above puts the operand out of int32 reach, so the build is refused.
    EXPECT_FALSE(build(c.bytes, target_address + 0x8000'1000, out)) << "out of reach of the trampoline";
}

INSTANTIATE_TEST_SUITE_P(TrampolineBuilder, RebasedOperand, testing::ValuesIn(rebased_operands));

// loop +0x20 aims at target + 2 + 0x20; rewritten, loop +2 lands on the 14-byte absolute jump,
// while the fall-through jmp short +0x0E skips those 14 bytes.
TEST(TrampolineBuilder, LoopBecomesAShortBranchToAnAbsoluteJump) {
    // loop +0x20; xor eax, eax; nop; ret
    const std::vector<std::uint8_t> bytes = {0xE2, 0x20, 0x31, 0xC0, 0x90, 0xC3};
    Trampoline out;
    ASSERT_TRUE(build(bytes, nearby_trampoline, out));
    const std::uint8_t rewritten[] = {0xE2, 0x02, 0xEB, 0x0E, 0xFF, 0x25, 0x00, 0x00, 0x00, 0x00};
    ASSERT_EQ(0, std::memcmp(out.code, rewritten, sizeof rewritten));
    EXPECT_EQ(read_quad(out.code + sizeof rewritten), target_address + 2 + 0x20);
    // Not taken, it continues with the next moved instruction.
    EXPECT_EQ(out.map.trampoline_offsets[1], 2 + 2 + 14);
    // Offset 18 holds the first byte of the moved xor.
    EXPECT_EQ(out.code[18], 0x31);
}

// xbegin keeps its rel32 form with a rebased displacement, so the abort target must stay in reach:
// from a trampoline 0x80000000 below the target, target + 0x46 is 0x80000040 away and the build
// fails.
TEST(TrampolineBuilder, XbeginKeepsItsAbortTargetWithinReach) {
    // xbegin +0x40; ret
    const std::vector<std::uint8_t> bytes = {0xC7, 0xF8, 0x40, 0x00, 0x00, 0x00, 0xC3};
    Trampoline out;
    ASSERT_TRUE(build(bytes, nearby_trampoline, out));
    std::int32_t displacement = 0;
    std::memcpy(&displacement, out.code + 2, 4);
    EXPECT_EQ(nearby_trampoline + 6 + displacement, target_address + 6 + 0x40);
    EXPECT_FALSE(build(bytes, target_address - 0x8000'0000ull, out));
}

// A 5-byte jmp rel32 fills the patch alone and never falls through, so the trampoline is only the
// 14-byte absolute jump to target + 5 + 0x1000, with its address at offset 6.
TEST(TrampolineBuilder, JumpAtTheStartNeedsNoJumpBack) {
    // An earlier inline hook: jmp rel32 covers the 5 bytes by itself.
    const std::vector<std::uint8_t> bytes = {0xE9, 0x00, 0x10, 0x00, 0x00, 0xCC};
    Trampoline out;
    ASSERT_TRUE(build(bytes, nearby_trampoline, out));
    EXPECT_EQ(out.length, 14u);
    EXPECT_EQ(read_quad(out.code + 6), target_address + 5 + 0x1000);
}

}  // namespace
