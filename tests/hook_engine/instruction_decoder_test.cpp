#include "hook_engine/src/instruction_decoder.hpp"

#include <cstdint>
#include <ostream>
#include <vector>

#include <gtest/gtest.h>

namespace {

using hook_engine::decode_instruction;
using hook_engine::Instruction;
using hook_engine::InstructionKind;

struct DecodeCase {
    const char* form;
    std::vector<std::uint8_t> bytes;  // the instruction, then a few bytes of what follows
    std::uint8_t length;
    InstructionKind kind;
    std::uint8_t rip_displacement_offset;  // 0: no [rip + disp32] operand
    std::int32_t branch_displacement;
};

void PrintTo(const DecodeCase& c, std::ostream* out) { *out << c.form; }

constexpr auto plain = InstructionKind::plain;

const DecodeCase decodable[] = {
    {"push rbx", {0x53, 0x90}, 1, plain, 0, 0},
    {"push r12", {0x41, 0x54, 0x90}, 2, plain, 0, 0},
    {"mov rbx, rcx", {0x48, 0x89, 0xCB, 0x90}, 3, plain, 0, 0},
    {"mov [rsp+8], rbx", {0x48, 0x89, 0x5C, 0x24, 0x08, 0x90}, 5, plain, 0, 0},
    {"mov [rsp+0x100], rsi (SIB, disp32)", {0x48, 0x89, 0xB4, 0x24, 0x00, 0x01, 0x00, 0x00, 0x90}, 8, plain, 0, 0},
    {"mov eax, [disp32] (SIB, no base)", {0x8B, 0x04, 0x25, 0x78, 0x56, 0x34, 0x12, 0x90}, 7, plain, 0, 0},
    {"mov rax, gs:[0x30]", {0x65, 0x48, 0x8B, 0x04, 0x25, 0x30, 0x00, 0x00, 0x00}, 9, plain, 0, 0},
    {"sub rsp, 0x28", {0x48, 0x83, 0xEC, 0x28, 0x90}, 4, plain, 0, 0},
    {"sub rsp, 0x1000", {0x48, 0x81, 0xEC, 0x00, 0x10, 0x00, 0x00, 0x90}, 7, plain, 0, 0},
    {"add ax, 0x1234 (operand-size prefix)", {0x66, 0x05, 0x34, 0x12, 0x90}, 4, plain, 0, 0},
    {"add rax, imm32 (REX.W keeps imm32)", {0x66, 0x48, 0x05, 0x01, 0x02, 0x03, 0x04, 0x90}, 7, plain, 0, 0},
    {"cmp word [rcx], 7", {0x66, 0x81, 0x39, 0x07, 0x00, 0x90}, 5, plain, 0, 0},
    {"mov eax, 99", {0xB8, 0x63, 0x00, 0x00, 0x00, 0x90}, 5, plain, 0, 0},
    {"mov rax, imm64", {0x48, 0xB8, 1, 2, 3, 4, 5, 6, 7, 8, 0x90}, 10, plain, 0, 0},
    {"mov rax, [moffs64]", {0x48, 0xA1, 1, 2, 3, 4, 5, 6, 7, 8, 0x90}, 10, plain, 0, 0},
    {"xor eax, eax", {0x31, 0xC0, 0x90}, 2, plain, 0, 0},
    {"test ecx, ecx", {0x85, 0xC9, 0x90}, 2, plain, 0, 0},
    {"test byte [rcx], 1", {0xF6, 0x01, 0x01, 0x90}, 3, plain, 0, 0},
    {"test dword [rcx], imm32", {0xF7, 0x01, 0x01, 0x00, 0x00, 0x00, 0x90}, 6, plain, 0, 0},
    {"neg rcx (F7 without immediate)", {0x48, 0xF7, 0xD9, 0x90}, 3, plain, 0, 0},
    {"imul eax, ecx, 1000", {0x69, 0xC1, 0xE8, 0x03, 0x00, 0x00, 0x90}, 6, plain, 0, 0},
    {"mov byte [rax], 1", {0xC6, 0x00, 0x01, 0x90}, 3, plain, 0, 0},
    {"enter 0x20, 0", {0xC8, 0x20, 0x00, 0x00, 0x90}, 4, plain, 0, 0},
    {"endbr64", {0xF3, 0x0F, 0x1E, 0xFA, 0x90}, 4, plain, 0, 0},
    {"nop dword [rax+rax]", {0x0F, 0x1F, 0x44, 0x00, 0x00, 0x90}, 5, plain, 0, 0},
    {"nop word cs:[rax+rax] (10 bytes)", {0x66, 0x2E, 0x0F, 0x1F, 0x84, 0x00, 0x00, 0x00, 0x00, 0x00, 0x90}, 10, plain, 0, 0},
    {"movaps [rsp+0x20], xmm6", {0x0F, 0x29, 0x74, 0x24, 0x20, 0x90}, 5, plain, 0, 0},
    {"pshufd xmm0, xmm1, 0x1B", {0x66, 0x0F, 0x70, 0xC1, 0x1B, 0x90}, 5, plain, 0, 0},
    {"pshufb xmm0, xmm1 (0F 38)", {0x66, 0x0F, 0x38, 0x00, 0xC1, 0x90}, 5, plain, 0, 0},
    {"palignr xmm0, xmm1, 4 (0F 3A)", {0x66, 0x0F, 0x3A, 0x0F, 0xC1, 0x04, 0x90}, 6, plain, 0, 0},
    {"bt eax, 3", {0x0F, 0xBA, 0xE0, 0x03, 0x90}, 4, plain, 0, 0},
    {"movzx eax, byte [rcx]", {0x0F, 0xB6, 0x01, 0x90}, 3, plain, 0, 0},
    {"lock cmpxchg [rcx], edx", {0xF0, 0x0F, 0xB1, 0x11, 0x90}, 4, plain, 0, 0},
    {"cmovz eax, ecx", {0x0F, 0x44, 0xC1, 0x90}, 3, plain, 0, 0},
    {"int3", {0xCC, 0x90}, 1, plain, 0, 0},
    {"lea rax, [rip+0x10]", {0x48, 0x8D, 0x05, 0x10, 0x00, 0x00, 0x00, 0x90}, 7, plain, 3, 0},
    {"mov eax, [rip-4]", {0x8B, 0x05, 0xFC, 0xFF, 0xFF, 0xFF, 0x90}, 6, plain, 2, 0},
    {"cmp dword [rip+0], 7", {0x83, 0x3D, 0x00, 0x00, 0x00, 0x00, 0x07, 0x90}, 7, plain, 2, 0},
    {"mov dword [rip+0], imm32", {0xC7, 0x05, 0, 0, 0, 0, 1, 2, 3, 4, 0x90}, 10, plain, 2, 0},
    {"movss xmm0, [rip+0]", {0xF3, 0x0F, 0x10, 0x05, 0, 0, 0, 0, 0x90}, 8, plain, 4, 0},
    {"call [rip+0x100]", {0xFF, 0x15, 0x00, 0x01, 0x00, 0x00, 0x90}, 6, plain, 2, 0},
    {"call rax", {0xFF, 0xD0, 0x90}, 2, plain, 0, 0},
    {"jmp [rip+0]", {0xFF, 0x25, 0, 0, 0, 0, 0x90}, 6, InstructionKind::indirect_jump, 2, 0},
    {"jmp rax", {0xFF, 0xE0, 0x90}, 2, InstructionKind::indirect_jump, 0, 0},
    {"call rel32", {0xE8, 0x10, 0x00, 0x00, 0x00, 0x90}, 5, InstructionKind::call_relative, 0, 0x10},
    {"jmp rel32 backwards", {0xE9, 0xF0, 0xFF, 0xFF, 0xFF, 0x90}, 5, InstructionKind::jump_relative, 0, -0x10},
    {"jmp rel8", {0xEB, 0x05, 0x90}, 2, InstructionKind::jump_relative, 0, 5},
    {"js rel8 backwards", {0x78, 0xFE, 0x90}, 2, InstructionKind::conditional_jump, 0, -2},
    {"je rel32", {0x0F, 0x84, 0x00, 0x02, 0x00, 0x00, 0x90}, 6, InstructionKind::conditional_jump, 0, 0x200},
    {"ret", {0xC3}, 1, InstructionKind::return_from_call, 0, 0},
    {"ret 8", {0xC2, 0x08, 0x00}, 3, InstructionKind::return_from_call, 0, 0},
};

class DecodableForm : public testing::TestWithParam<DecodeCase> {};

TEST_P(DecodableForm, GivesLengthKindAndOperands) {
    const DecodeCase& c = GetParam();
    Instruction ins;
    ASSERT_EQ(decode_instruction(c.bytes.data(), c.bytes.size(), ins), hook_engine::DecodeStatus::decoded) << c.form;
    EXPECT_EQ(ins.length, c.length) << c.form;
    EXPECT_EQ(ins.kind, c.kind) << c.form;
    EXPECT_EQ(ins.rip_relative, c.rip_displacement_offset != 0) << c.form;
    if (c.rip_displacement_offset != 0) {
        EXPECT_EQ(ins.displacement_offset, c.rip_displacement_offset) << c.form;
    }
    EXPECT_EQ(ins.branch_displacement, c.branch_displacement) << c.form;
}

INSTANTIATE_TEST_SUITE_P(InstructionDecoder, DecodableForm, testing::ValuesIn(decodable));

TEST(InstructionDecoder, ConditionalJumpsReportTheirCondition) {
    const std::uint8_t short_jns[] = {0x79, 0x00};
    const std::uint8_t near_jg[] = {0x0F, 0x8F, 0, 0, 0, 0};
    Instruction ins;
    ASSERT_EQ(decode_instruction(short_jns, sizeof short_jns, ins), hook_engine::DecodeStatus::decoded);
    EXPECT_EQ(ins.condition, 0x9);
    ASSERT_EQ(decode_instruction(near_jg, sizeof near_jg, ins), hook_engine::DecodeStatus::decoded);
    EXPECT_EQ(ins.condition, 0xF);
}

struct RefusedCase {
    const char* form;
    std::vector<std::uint8_t> bytes;
};

void PrintTo(const RefusedCase& c, std::ostream* out) { *out << c.form; }

const RefusedCase refused[] = {
    {"vzeroupper (VEX)", {0xC5, 0xF8, 0x77, 0x90}},
    {"3-byte VEX", {0xC4, 0xE2, 0x79, 0x18, 0x05, 0, 0, 0, 0}},
    {"EVEX", {0x62, 0xF1, 0x7C, 0x48, 0x28, 0xC1}},
    {"loop rel8", {0xE2, 0xFE, 0x90}},
    {"jrcxz rel8", {0xE3, 0x02, 0x90}},
    {"xbegin rel32", {0xC7, 0xF8, 0, 0, 0, 0}},
    {"push es (invalid in 64-bit mode)", {0x06, 0x90}},
    {"far call ptr16:32 (invalid in 64-bit mode)", {0x9A, 0, 0, 0, 0, 0, 0}},
    {"call rel16 (operand-size prefix)", {0x66, 0xE8, 0x00, 0x00}},
    {"[eip + disp32] (address-size prefix)", {0x67, 0x8B, 0x05, 0, 0, 0, 0}},
    {"REX before a legacy prefix", {0x48, 0x66, 0x89, 0xC8}},
    {"lea with a register operand", {0x48, 0x8D, 0xC1}},
    {"3DNow!", {0x0F, 0x0F, 0xC1, 0x9E}},
    {"longer than 15 bytes", {0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66,
                              0x48, 0xB8, 1, 2, 3, 4, 5, 6, 7, 8}},
    {"cut off in the displacement", {0x48, 0x8D, 0x05, 0x10, 0x00}},
    {"cut off in the immediate", {0x48, 0x81, 0xEC, 0x00}},
    {"cut off in the branch offset", {0xE8, 0x00, 0x00}},
    {"nothing", {}},
};

class RefusedForm : public testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedForm, IsNotDecoded) {
    const RefusedCase& c = GetParam();
    Instruction ins;
    EXPECT_NE(decode_instruction(c.bytes.data(), c.bytes.size(), ins), hook_engine::DecodeStatus::decoded) << c.form;
}

INSTANTIATE_TEST_SUITE_P(InstructionDecoder, RefusedForm, testing::ValuesIn(refused));

}  // namespace
