/*
 * Exercises decode_instruction, which reads one x86-64 instruction from a byte buffer of a given
 * size into an Instruction and returns a DecodeStatus, together with decode_status_name. Four case
 * tables drive parameterised tests. Decodable forms are checked for length, kind, RIP-relative
 * displacement and branch displacement. Refused forms are checked for the reason they fail, and
 * field cases for every reported field. The decodable table is run again with every shorter byte
 * count to show truncation is reported as cut_off. Smaller tests pin condition codes, the counter
 * register of counted jumps, the 15-byte length limit and the status names.
 */
#include "hook_engine/src/instruction_decoder.hpp"

#include <cstdint>
#include <ostream>
#include <vector>

#include <gtest/gtest.h>

namespace {

using hook_engine::decode_instruction;
using hook_engine::DecodeStatus;
using hook_engine::Instruction;
using hook_engine::InstructionEncoding;
using hook_engine::InstructionKind;
using hook_engine::MemoryOperand;

// One decodable form and the results expected from it; GivesLengthKindAndOperands compares each
// field below, and CutOffForm reuses the same cases with the buffer shortened.
struct DecodeCase {
    // Assembly text of the case, used as the printed parameter name and streamed into every
    // failure message.
    const char* form;
    // Bytes beyond the length make the decoder show it stops at the instruction's end instead of
    // consuming the whole buffer; cases such as "ret" carry no extra byte, so decoding must also
    // succeed when the size equals the length exactly.
    std::vector<std::uint8_t> bytes;  // the instruction, then a few bytes of what follows
    // Expected instruction length in bytes; CutOffForm also treats it as the count below which
    // every shorter buffer must be refused as cut_off.
    std::uint8_t length;
    // Expected classification; plain for anything that is not a relative branch, indirect jump,
    // return, transaction begin or counted jump.
    InstructionKind kind;
    // A nonzero value is the byte offset of the disp32 from the instruction's first byte, e.g. 3
    // for "lea rax, [rip+0x10]", where a REX prefix, the opcode and ModRM come first; a real
    // offset cannot be 0 because ModRM precedes the displacement.
    std::uint8_t rip_displacement_offset;  // 0: no [rip + disp32] operand
    // Sign-extended displacement of a relative branch as encoded, 0 for other forms; "js rel8
    // backwards" stores a single byte that reads as -2, and "jmp rel32 backwards" four bytes that
    // read as -0x10.
    std::int32_t branch_displacement;
};

// Found by gtest through argument-dependent lookup, so a failing parameter is shown by its form
// text rather than as a raw byte dump.
void PrintTo(const DecodeCase& c, std::ostream* out) { *out << c.form; }

// Shorthand that keeps the table rows short.
constexpr auto plain = InstructionKind::plain;

// Covers legacy, VEX and EVEX encodings, every relative-branch kind, prefix-sensitive immediate
// sizes, and RIP-relative operands whose disp32 is followed by an immediate, so the offset is not
// simply length minus 4: "cmp dword [rip+0], 7" has length 7 but offset 2.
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
    {"vzeroupper (no ModRM)", {0xC5, 0xF8, 0x77, 0x90}, 3, plain, 0, 0},
    {"vzeroall (VEX.L)", {0xC5, 0xFC, 0x77, 0x90}, 3, plain, 0, 0},
    {"vaddps ymm0, ymm1, ymm2 (2-byte VEX)", {0xC5, 0xF4, 0x58, 0xC2, 0x90}, 4, plain, 0, 0},
    {"vmovups ymm0, [rip+0x100] (2-byte VEX)", {0xC5, 0xFC, 0x10, 0x05, 0x00, 0x01, 0x00, 0x00, 0x90}, 8, plain, 4, 0},
    {"vbroadcastss ymm0, [rip+1] (3-byte VEX, map 2)", {0xC4, 0xE2, 0x7D, 0x18, 0x05, 1, 0, 0, 0, 0x90}, 9, plain, 5, 0},
    {"vpermq ymm0, [rip+0], 0x1B (map 3 imm8 after disp32)", {0xC4, 0xE3, 0xFD, 0x00, 0x05, 0, 0, 0, 0, 0x1B, 0x90}, 10, plain, 5, 0},
    {"vpshufd xmm0, xmm1, 0x1B (VEX map 1 imm8)", {0xC5, 0xF9, 0x70, 0xC1, 0x1B, 0x90}, 5, plain, 0, 0},
    {"vpsrld ymm1, ymm2, 3 (VEX group 73 imm8)", {0xC5, 0xF5, 0x72, 0xD2, 0x03, 0x90}, 5, plain, 0, 0},
    {"vcmpps ymm0, ymm1, [rip+0], 1 (VEX C2 imm8)", {0xC5, 0xF4, 0xC2, 0x05, 0, 0, 0, 0, 0x01, 0x90}, 9, plain, 4, 0},
    {"vshufps xmm0, xmm1, xmm2, 0x44 (VEX C6 imm8)", {0xC5, 0xF0, 0xC6, 0xC2, 0x44, 0x90}, 5, plain, 0, 0},
    {"vpinsrw xmm0, xmm1, eax, 2 (VEX C4 imm8)", {0xC5, 0xF1, 0xC4, 0xC0, 0x02, 0x90}, 5, plain, 0, 0},
    {"vblendvps xmm0, xmm1, xmm2, xmm3 (is4 byte)", {0xC4, 0xE3, 0x71, 0x4A, 0xC2, 0x30, 0x90}, 6, plain, 0, 0},
    {"vfmadd231ps ymm0, ymm1, [rax] (VEX map 2: no immediate)", {0xC4, 0xE2, 0x75, 0xB8, 0x00, 0x90}, 5, plain, 0, 0},
    {"vgatherdps ymm0, [rax+ymm1*4], ymm2 (VSIB)", {0xC4, 0xE2, 0x6D, 0x92, 0x04, 0x88, 0x90}, 6, plain, 0, 0},
    {"andn eax, ebx, ecx (BMI)", {0xC4, 0xE2, 0x60, 0xF2, 0xC1, 0x90}, 5, plain, 0, 0},
    {"rorx eax, ecx, 7 (BMI2 map 3)", {0xC4, 0xE3, 0x7B, 0xF0, 0xC1, 0x07, 0x90}, 6, plain, 0, 0},
    {"kmovw k1, eax (VEX opmask)", {0xC5, 0xF8, 0x92, 0xC8, 0x90}, 4, plain, 0, 0},
    {"vmovaps zmm0, zmm1 (EVEX)", {0x62, 0xF1, 0x7C, 0x48, 0x28, 0xC1, 0x90}, 6, plain, 0, 0},
    {"vmovaps zmm0, [rcx+0x80] (EVEX disp8*64)", {0x62, 0xF1, 0x7C, 0x48, 0x28, 0x41, 0x02, 0x90}, 7, plain, 0, 0},
    {"vmovaps zmm0, [rcx+0x1000] (EVEX disp32)", {0x62, 0xF1, 0x7C, 0x48, 0x28, 0x81, 0x00, 0x10, 0x00, 0x00, 0x90}, 10, plain, 0, 0},
    {"vaddps zmm0, zmm1, [rip+0x40] (EVEX)", {0x62, 0xF1, 0x74, 0x48, 0x58, 0x05, 0x40, 0x00, 0x00, 0x00, 0x90}, 10, plain, 6, 0},
    {"vpternlogd zmm0, zmm1, [rip+0], 0x96 (EVEX map 3 imm8)", {0x62, 0xF3, 0x75, 0x48, 0x25, 0x05, 0, 0, 0, 0, 0x96, 0x90}, 11, plain, 6, 0},
    {"vpshufd zmm0{k1}{z}, zmm1, 0x1B (EVEX map 1 imm8)", {0x62, 0xF1, 0x7D, 0xC9, 0x70, 0xC1, 0x1B, 0x90}, 7, plain, 0, 0},
    {"vprold zmm0, zmm1, 3 (EVEX-only /1 of group 72)", {0x62, 0xF1, 0x7D, 0x48, 0x72, 0xC9, 0x03, 0x90}, 7, plain, 0, 0},
    {"vcmpps k1, zmm0, zmm1, 2 (EVEX C2 imm8)", {0x62, 0xF1, 0x7C, 0x48, 0xC2, 0xC9, 0x02, 0x90}, 7, plain, 0, 0},
    {"vpscatterdd [rax+zmm1*4]{k1}, zmm0 (EVEX VSIB)", {0x62, 0xF2, 0x7D, 0x49, 0xA0, 0x04, 0x88, 0x90}, 7, plain, 0, 0},
    {"vaddph zmm0, zmm1, zmm2 (EVEX map 5)", {0x62, 0xF5, 0x74, 0x48, 0x58, 0xC2, 0x90}, 6, plain, 0, 0},
    {"vfmadd132ph zmm0, zmm1, [rax] (EVEX map 6)", {0x62, 0xF6, 0x75, 0x48, 0x98, 0x00, 0x90}, 6, plain, 0, 0},
    {"xabort 0x12", {0xC6, 0xF8, 0x12, 0x90}, 3, plain, 0, 0},
    {"xbegin rel32", {0xC7, 0xF8, 0x10, 0x00, 0x00, 0x00, 0x90}, 6, InstructionKind::transaction_begin, 0, 0x10},
    {"loop rel8", {0xE2, 0xFE, 0x90}, 2, InstructionKind::counted_jump, 0, -2},
    {"loope rel8", {0xE1, 0x10, 0x90}, 2, InstructionKind::counted_jump, 0, 0x10},
    {"loopne rel8", {0xE0, 0x80, 0x90}, 2, InstructionKind::counted_jump, 0, -0x80},
    {"jrcxz rel8", {0xE3, 0x02, 0x90}, 2, InstructionKind::counted_jump, 0, 2},
    {"jecxz rel8 (address-size prefix)", {0x67, 0xE3, 0x7F, 0x90}, 3, InstructionKind::counted_jump, 0, 0x7F},
    {"extrq xmm0, 8, 4 (two imm8)", {0x66, 0x0F, 0x78, 0xC0, 0x08, 0x04, 0x90}, 6, plain, 0, 0},
    {"mov rax, cr0 (ModRM.mod ignored)", {0x0F, 0x20, 0x00, 0x90}, 3, plain, 0, 0},
    {"popcnt eax, [rip+0]", {0xF3, 0x0F, 0xB8, 0x05, 0, 0, 0, 0, 0x90}, 8, plain, 4, 0},
    {"pshufb mm0, mm1 (0F 38 without prefix)", {0x0F, 0x38, 0x00, 0xC1, 0x90}, 4, plain, 0, 0},
    {"sha1rnds4 xmm0, xmm1, 3 (0F 3A without prefix)", {0x0F, 0x3A, 0xCC, 0xC1, 0x03, 0x90}, 5, plain, 0, 0},
    {"adox eax, ecx (F3 0F 38 F6)", {0xF3, 0x0F, 0x38, 0xF6, 0xC1, 0x90}, 5, plain, 0, 0},
    {"crc32 eax, byte [rcx] (0F 38 F0)", {0xF2, 0x0F, 0x38, 0xF0, 0x01, 0x90}, 5, plain, 0, 0},
    {"pcmpistri xmm0, [rip+0], 0x0C (0F 3A imm8 after disp32)", {0x66, 0x0F, 0x3A, 0x63, 0x05, 0, 0, 0, 0, 0x0C, 0x90}, 10, plain, 5, 0},
    {"vmovups ymm0, gs:[rax] (segment before VEX)", {0x65, 0xC5, 0xFC, 0x10, 0x00, 0x90}, 5, plain, 0, 0},
};

// Parameterised fixture over DecodeCase; it holds no state of its own.
class DecodableForm : public testing::TestWithParam<DecodeCase> {};

// Decodes each form and compares the four properties the table records.
TEST_P(DecodableForm, GivesLengthKindAndOperands) {
    const DecodeCase& c = GetParam();
    Instruction ins;
    // ASSERT stops the case on a failed decode before the Instruction's fields are compared.
    ASSERT_EQ(decode_instruction(c.bytes.data(), c.bytes.size(), ins), DecodeStatus::decoded) << c.form;
    EXPECT_EQ(ins.length, c.length) << c.form;
    EXPECT_EQ(ins.kind, c.kind) << c.form;
    // rip_relative must be true exactly when the case names a disp32 offset, so a wrongly flagged
    // non-RIP operand fails here.
    EXPECT_EQ(ins.rip_relative, c.rip_displacement_offset != 0) << c.form;
    // displacement_offset is compared only for RIP-relative cases because the table records no
    // offset for other memory forms.
    if (c.rip_displacement_offset != 0) {
        EXPECT_EQ(ins.displacement_offset, c.rip_displacement_offset) << c.form;
    }
    // Compared for every case, so forms that are not branches must report 0.
    EXPECT_EQ(ins.branch_displacement, c.branch_displacement) << c.form;
}

// One test instance per element of decodable.
INSTANTIATE_TEST_SUITE_P(InstructionDecoder, DecodableForm, testing::ValuesIn(decodable));

// In both forms the expected condition is the low four bits of the last opcode byte, 0x79 giving 9
// and 0F 8F giving 0xF, so the one-byte short form and the two-byte near form agree on its
// encoding.
TEST(InstructionDecoder, ConditionalJumpsReportTheirCondition) {
    const std::uint8_t short_jns[] = {0x79, 0x00};
    const std::uint8_t near_jg[] = {0x0F, 0x8F, 0, 0, 0, 0};
    // Reused for both decodes, so the second decode must overwrite the condition left by the
    // first.
    Instruction ins;
    ASSERT_EQ(decode_instruction(short_jns, sizeof short_jns, ins), DecodeStatus::decoded);
    EXPECT_EQ(ins.condition, 0x9);
    ASSERT_EQ(decode_instruction(near_jg, sizeof near_jg, ins), DecodeStatus::decoded);
    EXPECT_EQ(ins.condition, 0xF);
}

// A byte sequence the decoder must refuse, with the status that says why.
struct RefusedCase {
    const char* form;
    std::vector<std::uint8_t> bytes;
    // Expected refusal: invalid_opcode, cut_off, or one of the two AMD statuses.
    DecodeStatus status;
};

// Same ADL-found printer as for DecodeCase.
void PrintTo(const RefusedCase& c, std::ostream* out) { *out << c.form; }

// Shorthands for the two most common refusals in the table below.
constexpr auto invalid = DecodeStatus::invalid_opcode;
constexpr auto cut_off = DecodeStatus::cut_off;

// Several rows put a prefix before an otherwise valid form, so the decoder must judge prefixes
// against the opcode that follows rather than byte by byte. The last three expect cut_off: 11
// operand-size prefixes plus REX, opcode and an 8-byte immediate make 21 bytes, past the 15-byte
// limit, so over-length and truncated input share one status; the empty vector passes a size of 0
// with a data() pointer that may be null.
const RefusedCase refused[] = {
    {"push es (invalid in 64-bit mode)", {0x06, 0x90}, invalid},
    {"far call ptr16:32 (invalid in 64-bit mode)", {0x9A, 0, 0, 0, 0, 0, 0}, invalid},
    {"call rel16 (operand-size prefix)", {0x66, 0xE8, 0x00, 0x00}, invalid},
    {"jne rel16 (operand-size prefix)", {0x66, 0x0F, 0x85, 0x00, 0x00}, invalid},
    {"loop with an operand-size prefix", {0x66, 0xE2, 0xFE}, invalid},
    {"jrcxz with an operand-size prefix", {0x66, 0xE3, 0x02}, invalid},
    {"xbegin rel16 (operand-size prefix)", {0x66, 0xC7, 0xF8, 0x00, 0x00}, invalid},
    {"[eip + disp32] (address-size prefix)", {0x67, 0x8B, 0x05, 0, 0, 0, 0}, invalid},
    {"VEX [eip + disp32] (address-size prefix)", {0x67, 0xC5, 0xFC, 0x10, 0x05, 0, 0, 0, 0}, invalid},
    {"EVEX [eip + disp32] (address-size prefix)", {0x67, 0x62, 0xF1, 0x7C, 0x48, 0x28, 0x05, 0, 0, 0, 0}, invalid},
    {"REX before a legacy prefix", {0x48, 0x66, 0x89, 0xC8}, invalid},
    {"lea with a register operand", {0x48, 0x8D, 0xC1}, invalid},
    {"mov r/m, imm32 with ModRM.reg 1", {0xC7, 0xC8, 0, 0, 0, 0}, invalid},
    {"ff /7", {0xFF, 0xF8}, invalid},
    {"0F 04 (no such opcode)", {0x0F, 0x04, 0x90}, invalid},
    {"0F 38 50 (no such opcode)", {0x0F, 0x38, 0x50, 0xC0}, invalid},
    {"66 before VEX", {0x66, 0xC5, 0xF8, 0x77}, invalid},
    {"F2 before VEX", {0xF2, 0xC4, 0xE2, 0x79, 0x18, 0x00}, invalid},
    {"F3 before EVEX", {0xF3, 0x62, 0xF1, 0x7C, 0x48, 0x28, 0xC1}, invalid},
    {"REX before VEX", {0x40, 0xC5, 0xF8, 0x77}, invalid},
    {"REX before EVEX", {0x48, 0x62, 0xF1, 0x7C, 0x48, 0x28, 0xC1}, invalid},
    {"lock before VEX", {0xF0, 0xC5, 0xF8, 0x77}, invalid},
    {"VEX map 0", {0xC4, 0xE0, 0x79, 0x18, 0x00}, invalid},
    {"VEX map 4", {0xC4, 0xE4, 0x79, 0x18, 0x00}, invalid},
    {"VEX 0F 78 (no VEX form)", {0xC5, 0xF8, 0x78, 0xC0}, invalid},
    {"EVEX map 4", {0x62, 0xF4, 0x7C, 0x48, 0x28, 0xC1}, invalid},
    {"EVEX map 7", {0x62, 0xF7, 0x7C, 0x48, 0x28, 0xC1}, invalid},
    {"EVEX with P0 bit 3 set", {0x62, 0xF9, 0x7C, 0x48, 0x28, 0xC1}, invalid},
    {"EVEX with P1 bit 2 clear", {0x62, 0xF1, 0x78, 0x48, 0x28, 0xC1}, invalid},
    {"EVEX 0F 77 (no EVEX form)", {0x62, 0xF1, 0x7C, 0x48, 0x77, 0xC1}, invalid},
    {"VEX gather without a SIB byte", {0xC4, 0xE2, 0x6D, 0x92, 0x00}, invalid},
    {"ptest without its 66 (0F 38 17)", {0x0F, 0x38, 0x17, 0xC1}, invalid},
    {"roundss with F3 instead of 66 (0F 3A 0A)", {0xF3, 0x0F, 0x3A, 0x0A, 0xC1, 0x01}, invalid},
    {"crc32 with F3 instead of F2 (0F 38 F0)", {0xF3, 0x0F, 0x38, 0xF0, 0xC1}, invalid},
    {"0F 71 /0 (shift group: no such form)", {0x66, 0x0F, 0x71, 0xC0, 0x03}, invalid},
    {"0F BA /0 (bit test group: no such form)", {0x0F, 0xBA, 0xC0, 0x03}, invalid},
    {"VEX 0F 73 /1 (shift group: no such form)", {0xC5, 0xF9, 0x73, 0xC8, 0x03}, invalid},
    {"VEX 0F AE /2 with a register (vldmxcsr needs memory)", {0xC5, 0xF8, 0xAE, 0xD0}, invalid},
    {"AMD XOP vprotb", {0x8F, 0xE8, 0x78, 0xC0, 0xC1, 0x04}, DecodeStatus::amd_xop},
    {"AMD XOP map 9", {0x8F, 0xE9, 0x78, 0x81, 0xC1}, DecodeStatus::amd_xop},
    {"3DNow! pfadd", {0x0F, 0x0F, 0xC1, 0x9E}, DecodeStatus::amd_3dnow},
    {"3DNow! femms", {0x0F, 0x0E}, DecodeStatus::amd_3dnow},
    {"longer than 15 bytes", {0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66,
                              0x48, 0xB8, 1, 2, 3, 4, 5, 6, 7, 8}, cut_off},
    {"prefixes only", {0x66, 0x2E}, cut_off},
    {"nothing", {}, cut_off},
};

// Parameterised fixture over RefusedCase.
class RefusedForm : public testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedForm, IsRefusedForItsReason) {
    const RefusedCase& c = GetParam();
    Instruction ins;
    // The outcome is kept and compared through its name below.
    const DecodeStatus status = decode_instruction(c.bytes.data(), c.bytes.size(), ins);
    // Names rather than enum values are compared so a failure prints readable text; this tells
    // statuses apart only because the four names checked in NamesItsRefusals differ.
    EXPECT_STREQ(hook_engine::decode_status_name(status), hook_engine::decode_status_name(c.status)) << c.form;
}

// One test instance per element of refused.
INSTANTIATE_TEST_SUITE_P(InstructionDecoder, RefusedForm, testing::ValuesIn(refused));

// Pins the exact text for each refusal status; RefusedForm's comparison depends on these names
// being distinct.
TEST(InstructionDecoder, NamesItsRefusals) {
    EXPECT_STREQ(hook_engine::decode_status_name(DecodeStatus::amd_xop), "AMD XOP");
    EXPECT_STREQ(hook_engine::decode_status_name(DecodeStatus::amd_3dnow), "3DNow!");
    EXPECT_STREQ(hook_engine::decode_status_name(DecodeStatus::invalid_opcode), "invalid opcode");
    EXPECT_STREQ(hook_engine::decode_status_name(DecodeStatus::cut_off), "cut off");
}

// Every field of the instruction, for the forms where a field is easy to get wrong.
struct FieldCase {
    // Assembly text printed as the case name.
    const char* form;
    // The test requires ins.length to equal this vector's size, so no trailing bytes may be added.
    std::vector<std::uint8_t> bytes;  // exactly the instruction
    // Which of the legacy, VEX or EVEX encodings the decoder detected.
    InstructionEncoding encoding;
    // Opcode map as the cases expect it: 0 for one-byte opcodes, 1 after 0F, 2 for 0F 38, 3 for 0F
    // 3A, and the VEX/EVEX map number otherwise, such as 5 for the FP16 form.
    std::uint8_t opcode_map;
    // The opcode byte within its map, e.g. 0x85 for "jne rel32" rather than the 0F escape.
    std::uint8_t opcode;
    // Offset of the ModRM byte from the instruction start, or 0 when there is none, as for enter,
    // movabs and jne rel32; a real ModRM cannot sit at 0 because an opcode precedes it.
    std::uint8_t modrm_offset;
    // ModRM.reg extended by REX.R or its VEX/EVEX equivalents (EVEX R and R' reach 24 in the zmm24
    // case), or no_register without ModRM; it is reported even when it only extends the opcode, as
    // the 7 of "cmp byte [rip-0x10], 7" and of xbegin show.
    std::int8_t reg;
    // The W bit from REX, VEX or EVEX; true for "mov r9" under REX 4F, for the 3-byte VEX vpermq
    // and for the EVEX double-precision forms.
    bool operand_size_64;
    // Expected memory operand, built with memory() or no_memory().
    MemoryOperand memory;
    // Offset of the displacement from the instruction start, or 0 when there is none.
    std::uint8_t displacement_offset;
    // Bytes of displacement actually encoded (0, 1 or 4); a compressed EVEX disp8 still counts as
    // 1.
    std::uint8_t displacement_size;
    // Offset of the immediate, or 0 when there is none.
    std::uint8_t immediate_offset;
    // Total immediate bytes; enter's two immediates count as one 3-byte field starting at offset
    // 1.
    std::uint8_t immediate_size;
    // Offset of a relative branch's displacement, which is kept apart from the immediate fields:
    // xbegin has ModRM at 1 and its rel32 at 2 as a branch, with no immediate.
    std::uint8_t branch_offset;
    // Size of that branch displacement, 4 in both rel32 cases.
    std::uint8_t branch_size;
};

// Same ADL-found printer.
void PrintTo(const FieldCase& c, std::ostream* out) { *out << c.form; }

// Shorthands for the three encodings.
constexpr auto legacy = InstructionEncoding::legacy;
constexpr auto vex = InstructionEncoding::vex;
constexpr auto evex = InstructionEncoding::evex;
// Library sentinel the table uses for an absent register, base or index.
constexpr std::int8_t none = hook_engine::no_register;
// Library sentinel the decoder reports as the base of a RIP-relative operand.
constexpr std::int8_t rip = hook_engine::rip_register;

// The expected value when there is no memory operand: the decoder must leave every MemoryOperand
// field at its default, since the test compares each field.
MemoryOperand no_memory() { return MemoryOperand{}; }

// `disp8_scale`: N of an EVEX disp8*N (0: not compressed).
MemoryOperand memory(std::int8_t base, std::int8_t index, std::uint8_t scale, std::int64_t displacement,
                     bool vector_index = false, std::uint8_t disp8_scale = 0) {
    // Builds an expected present operand; displacement is the effective value after any disp8*N
    // scaling.
    MemoryOperand m;
    m.present = true;
    m.base = base;
    m.index = index;
    m.vector_index = vector_index;
    m.scale = scale;
    m.displacement = displacement;
    // Compression is flagged only when a scale is given.
    m.compressed_displacement = disp8_scale != 0;
    // Uncompressed operands expect scale 1, so displacement equals the encoded value times
    // displacement_scale either way: "vmovaps zmm24, [rcx+2*64]" encodes 2 with scale 64 and
    // expects 128.
    m.displacement_scale = disp8_scale != 0 ? disp8_scale : 1;
    return m;
}

// Besides register extension and SIB corner cases (index 4 means no index for a normal SIB but is
// register 4 under VSIB), the EVEX rows fix N of disp8*N from vector length, broadcast and element
// or tuple size: the encoded -1 of "vmovaps xmm0, [rcx-16]" times N 16 gives -16, while the EVEX
// disp32 and RIP-relative rows are not compressed.
const FieldCase field_cases[] = {
    {"mov r9, [r12+r13*8-8]", {0x4F, 0x8B, 0x4C, 0xEC, 0xF8},
     legacy, 0, 0x8B, 2, 9, true, memory(12, 13, 8, -8), 4, 1, 0, 0, 0, 0},
    {"mov eax, [rsp] (SIB index 4: none)", {0x8B, 0x04, 0x24},
     legacy, 0, 0x8B, 1, 0, false, memory(4, none, 1, 0), 0, 0, 0, 0, 0, 0},
    {"mov eax, [rsp+r12*1] (REX.X: index 12)", {0x42, 0x8B, 0x04, 0x24},
     legacy, 0, 0x8B, 2, 0, false, memory(4, 12, 1, 0), 0, 0, 0, 0, 0, 0},
    {"mov eax, [r13+0] (rm 5 with REX.B, mod 1)", {0x41, 0x8B, 0x45, 0x00},
     legacy, 0, 0x8B, 2, 0, false, memory(13, none, 1, 0), 3, 1, 0, 0, 0, 0},
    {"mov eax, [rbp*2+0x10] (no base)", {0x8B, 0x04, 0x6D, 0x10, 0, 0, 0},
     legacy, 0, 0x8B, 1, 0, false, memory(none, 5, 2, 0x10), 3, 4, 0, 0, 0, 0},
    {"cmp byte [rip-0x10], 7", {0x80, 0x3D, 0xF0, 0xFF, 0xFF, 0xFF, 0x07},
     legacy, 0, 0x80, 1, 7, false, memory(rip, none, 1, -0x10), 2, 4, 6, 1, 0, 0},
    {"mov word [rax+0x100], 0x1234", {0x66, 0xC7, 0x80, 0x00, 0x01, 0x00, 0x00, 0x34, 0x12},
     legacy, 0, 0xC7, 2, 0, false, memory(0, none, 1, 0x100), 3, 4, 7, 2, 0, 0},
    {"enter 0x20, 1", {0xC8, 0x20, 0x00, 0x01},
     legacy, 0, 0xC8, 0, none, false, no_memory(), 0, 0, 1, 3, 0, 0},
    {"movabs rax, imm64", {0x48, 0xB8, 1, 2, 3, 4, 5, 6, 7, 8},
     legacy, 0, 0xB8, 0, none, true, no_memory(), 0, 0, 2, 8, 0, 0},
    {"palignr xmm9, [r8+0x20], 3 (0F 3A)", {0x66, 0x45, 0x0F, 0x3A, 0x0F, 0x48, 0x20, 0x03},
     legacy, 3, 0x0F, 5, 9, false, memory(8, none, 1, 0x20), 6, 1, 7, 1, 0, 0},
    {"jne rel32", {0x0F, 0x85, 0x10, 0x00, 0x00, 0x00},
     legacy, 1, 0x85, 0, none, false, no_memory(), 0, 0, 0, 0, 2, 4},
    {"xbegin rel32", {0xC7, 0xF8, 0x10, 0x00, 0x00, 0x00},
     legacy, 0, 0xC7, 1, 7, false, no_memory(), 0, 0, 0, 0, 2, 4},
    {"vmovups ymm8, [rip+0x10] (VEX.R in the 2-byte form)", {0xC5, 0x7C, 0x10, 0x05, 0x10, 0, 0, 0},
     vex, 1, 0x10, 3, 8, false, memory(rip, none, 1, 0x10), 4, 4, 0, 0, 0, 0},
    {"vpermq ymm1, [r9+r10*2+8], 0x1B (3-byte VEX, W)", {0xC4, 0x83, 0xFD, 0x00, 0x4C, 0x51, 0x08, 0x1B},
     vex, 3, 0x00, 4, 1, true, memory(9, 10, 2, 8), 6, 1, 7, 1, 0, 0},
    {"vpgatherdd ymm0, [rax+ymm12*4], ymm2 (VSIB with VEX.X)", {0xC4, 0xA2, 0x6D, 0x90, 0x04, 0xA0},
     vex, 2, 0x90, 4, 0, false, memory(0, 12, 4, 0, true), 0, 0, 0, 0, 0, 0},
    {"vgatherdps ymm0, [rax+ymm4*4], ymm2 (VSIB index 4 is a register)", {0xC4, 0xE2, 0x6D, 0x92, 0x04, 0xA0},
     vex, 2, 0x92, 4, 0, false, memory(0, 4, 4, 0, true), 0, 0, 0, 0, 0, 0},
    {"vmovaps zmm24, [rcx+2*64] (EVEX R and R', disp8 of a full vector)", {0x62, 0x61, 0x7C, 0x48, 0x28, 0x41, 0x02},
     evex, 1, 0x28, 5, 24, false, memory(1, none, 1, 128, false, 64), 6, 1, 0, 0, 0, 0},
    {"vmovaps xmm0, [rcx-16] (disp8 of a 16-byte vector)", {0x62, 0xF1, 0x7C, 0x08, 0x28, 0x41, 0xFF},
     evex, 1, 0x28, 5, 0, false, memory(1, none, 1, -16, false, 16), 6, 1, 0, 0, 0, 0},
    {"vaddps zmm0, zmm1, [rax+8]{1to16} (disp8 of a broadcast element)", {0x62, 0xF1, 0x74, 0x58, 0x58, 0x40, 0x02},
     evex, 1, 0x58, 5, 0, false, memory(0, none, 1, 8, false, 4), 6, 1, 0, 0, 0, 0},
    {"vaddsd xmm0, xmm1, [rax+8] (disp8 of a scalar)", {0x62, 0xF1, 0xF7, 0x08, 0x58, 0x40, 0x01},
     evex, 1, 0x58, 5, 0, true, memory(0, none, 1, 8, false, 8), 6, 1, 0, 0, 0, 0},
    {"vpmovzxbq zmm0, [rax+16] (disp8 of an eighth of the vector)", {0x62, 0xF2, 0x7D, 0x48, 0x32, 0x40, 0x02},
     evex, 2, 0x32, 5, 0, false, memory(0, none, 1, 16, false, 8), 6, 1, 0, 0, 0, 0},
    {"vbroadcasti32x4 zmm0, [rax+32] (disp8 of a fixed 16 bytes)", {0x62, 0xF2, 0x7D, 0x48, 0x5A, 0x40, 0x02},
     evex, 2, 0x5A, 5, 0, false, memory(0, none, 1, 32, false, 16), 6, 1, 0, 0, 0, 0},
    {"vmovddup xmm0, [rax+8] (disp8 of movddup's 8 bytes)", {0x62, 0xF1, 0xFF, 0x08, 0x12, 0x40, 0x01},
     evex, 1, 0x12, 5, 0, true, memory(0, none, 1, 8, false, 8), 6, 1, 0, 0, 0, 0},
    {"vaddph zmm0, zmm1, [rax+2]{1to32} (FP16 map 5 broadcast)", {0x62, 0xF5, 0x74, 0x58, 0x58, 0x40, 0x01},
     evex, 5, 0x58, 5, 0, false, memory(0, none, 1, 2, false, 2), 6, 1, 0, 0, 0, 0},
    {"vmovapd zmm0, [r8+r9*8+0x1000] (EVEX B, X, W, disp32)", {0x62, 0x91, 0xFD, 0x48, 0x28, 0x84, 0xC8, 0x00, 0x10, 0x00, 0x00},
     evex, 1, 0x28, 5, 0, true, memory(8, 9, 8, 0x1000), 7, 4, 0, 0, 0, 0},
    {"vaddps zmm0, zmm1, [rip+0x40] (EVEX RIP-relative)", {0x62, 0xF1, 0x74, 0x48, 0x58, 0x05, 0x40, 0x00, 0x00, 0x00},
     evex, 1, 0x58, 5, 0, false, memory(rip, none, 1, 0x40), 6, 4, 0, 0, 0, 0},
    {"vpternlogd zmm0, zmm1, [rax-64], 0x96 (EVEX imm8 after disp8)", {0x62, 0xF3, 0x75, 0x48, 0x25, 0x40, 0xFF, 0x96},
     evex, 3, 0x25, 5, 0, false, memory(0, none, 1, -64, false, 64), 6, 1, 7, 1, 0, 0},
    {"vpscatterdd [rax+zmm20*4]{k1}, zmm0 (VSIB with EVEX.V')", {0x62, 0xF2, 0x7D, 0x41, 0xA0, 0x04, 0xA0},
     evex, 2, 0xA0, 5, 0, false, memory(0, 20, 4, 0, true), 0, 0, 0, 0, 0, 0},
};

// Parameterised fixture over FieldCase.
class FieldForm : public testing::TestWithParam<FieldCase> {};

// Compares every Instruction field listed in FieldCase.
TEST_P(FieldForm, ReportsEveryField) {
    const FieldCase& c = GetParam();
    Instruction ins;
    ASSERT_EQ(decode_instruction(c.bytes.data(), c.bytes.size(), ins), DecodeStatus::decoded) << c.form;
    // The case bytes are exactly the instruction, so the length must equal the vector size.
    EXPECT_EQ(ins.length, c.bytes.size());
    EXPECT_EQ(ins.encoding, c.encoding);
    EXPECT_EQ(ins.opcode_map, c.opcode_map);
    EXPECT_EQ(ins.opcode, c.opcode);
    EXPECT_EQ(ins.modrm_offset, c.modrm_offset);
    EXPECT_EQ(ins.reg, c.reg);
    EXPECT_EQ(ins.operand_size_64, c.operand_size_64);
    // MemoryOperand is compared field by field.
    EXPECT_EQ(ins.memory.present, c.memory.present);
    EXPECT_EQ(ins.memory.base, c.memory.base);
    EXPECT_EQ(ins.memory.index, c.memory.index);
    EXPECT_EQ(ins.memory.vector_index, c.memory.vector_index);
    EXPECT_EQ(ins.memory.scale, c.memory.scale);
    EXPECT_EQ(ins.memory.displacement, c.memory.displacement);
    EXPECT_EQ(ins.memory.compressed_displacement, c.memory.compressed_displacement);
    EXPECT_EQ(ins.memory.displacement_scale, c.memory.displacement_scale);
    // There is no separate expectation: rip_relative must hold exactly when the expected base is
    // rip_register.
    EXPECT_EQ(ins.rip_relative, c.memory.base == rip);
    EXPECT_EQ(ins.displacement_offset, c.displacement_offset);
    EXPECT_EQ(ins.displacement_size, c.displacement_size);
    EXPECT_EQ(ins.immediate_offset, c.immediate_offset);
    EXPECT_EQ(ins.immediate_size, c.immediate_size);
    EXPECT_EQ(ins.branch_offset, c.branch_offset);
    EXPECT_EQ(ins.branch_size, c.branch_size);
}

// One instance per field case.
INSTANTIATE_TEST_SUITE_P(InstructionDecoder, FieldForm, testing::ValuesIn(field_cases));

// A 67 address-size prefix makes loop count with ECX instead of RCX, which address_size_32
// reports; because the prefix comes first, the rel8 sits at offset 2 and its byte reads as -3.
TEST(InstructionDecoder, CountedJumpsSayWhichCounterTheyUse) {
    const std::uint8_t loop_rcx[] = {0xE2, 0xFE};
    const std::uint8_t loop_ecx[] = {0x67, 0xE2, 0xFD};
    // Reused, so the second decode must set address_size_32 itself.
    Instruction ins;
    ASSERT_EQ(decode_instruction(loop_rcx, sizeof loop_rcx, ins), DecodeStatus::decoded);
    EXPECT_FALSE(ins.address_size_32);
    ASSERT_EQ(decode_instruction(loop_ecx, sizeof loop_ecx, ins), DecodeStatus::decoded);
    EXPECT_TRUE(ins.address_size_32);
    EXPECT_EQ(ins.branch_offset, 2);
    EXPECT_EQ(ins.branch_displacement, -3);
}

// Every instruction, given one byte fewer than it needs at each point, is cut off rather than
// misread: the ends of prefixes, escapes, VEX/EVEX payloads, ModRM, SIB, displacement, immediate
// and branch fields all count.
class CutOffForm : public testing::TestWithParam<DecodeCase> {};

// Tries every byte count from 0 up to length - 1; each must be cut_off, never invalid_opcode or
// decoded, since the missing bytes could still complete a valid instruction.
TEST_P(CutOffForm, IsCutOffAtEveryByte) {
    const DecodeCase& c = GetParam();
    // The bytes past length are never offered here, so this relies on the table's lengths being
    // right.
    for (std::size_t available = 0; available < c.length; ++available) {
        Instruction ins;
        EXPECT_EQ(decode_instruction(c.bytes.data(), available, ins), DecodeStatus::cut_off)
            << c.form << " with " << available << " bytes";
    }
}

// The decodable table again, under a second fixture.
INSTANTIATE_TEST_SUITE_P(InstructionDecoder, CutOffForm, testing::ValuesIn(decodable));

TEST(InstructionDecoder, FifteenBytesAreTheLimit) {
    // 66 x4, then mov word [rax+rax*1+disp32], imm16 under a REX prefix: 15 bytes exactly.
    std::vector<std::uint8_t> bytes = {0x66, 0x66, 0x66, 0x66, 0x40, 0xC7, 0x84, 0x00, 1, 2, 3, 4, 5, 6};
    // The first buffer is 14 bytes: four 66 prefixes, a REX without W so the 66 prefixes make the
    // immediate 16 bits, then opcode, ModRM, SIB, disp32 and imm16.
    Instruction ins;
    ASSERT_EQ(decode_instruction(bytes.data(), bytes.size(), ins), DecodeStatus::decoded);
    EXPECT_EQ(ins.length, 14);
    // A segment prefix in front lengthens the instruction to 15 bytes without changing the rest,
    // and it still decodes.
    bytes.insert(bytes.begin(), 0x2E);
    ASSERT_EQ(decode_instruction(bytes.data(), bytes.size(), ins), DecodeStatus::decoded);
    EXPECT_EQ(ins.length, 15);
    // A second one makes 16 bytes, refused as cut_off, the same status as over-length input in the
    // refused table.
    bytes.insert(bytes.begin(), 0x2E);
    EXPECT_EQ(decode_instruction(bytes.data(), bytes.size(), ins), DecodeStatus::cut_off);
}

}  // namespace
