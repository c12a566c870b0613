// Length and control-flow decoder for the x86-64 instructions that open compiled functions.
// It knows the one-byte, 0F, 0F 38 and 0F 3A opcode maps with legacy and REX prefixes; VEX/EVEX
// encodings, loop/jrcxz, xbegin and invalid opcodes are reported as not decodable rather than
// guessed.
#pragma once

#include <cstddef>
#include <cstdint>

namespace minhook_standin {

inline constexpr std::size_t max_instruction_length = 15;

enum class InstructionKind : std::uint8_t {
    plain,             // runs the same at any address once RIP-relative operands are re-based
    call_relative,     // E8 rel32
    jump_relative,     // EB rel8, E9 rel32
    conditional_jump,  // 70-7F rel8, 0F 80-8F rel32
    indirect_jump,     // FF /4, FF /5: control never falls through
    return_from_call,  // C3, C2, CB, CA, CF
};

struct Instruction {
    std::uint8_t length = 0;
    InstructionKind kind = InstructionKind::plain;
    bool rip_relative = false;               // has a [rip + disp32] memory operand
    std::uint8_t displacement_offset = 0;    // where that disp32 sits inside the instruction
    std::uint8_t condition = 0;              // condition code (low nibble) of a conditional jump
    std::int32_t branch_displacement = 0;    // relative branches, counted from the next instruction
};

// Decodes the instruction at `code`, reading no more than `available` bytes. Returns false for
// anything outside the supported set or cut off by `available`.
bool decode_instruction(const std::uint8_t* code, std::size_t available, Instruction& out);

}  // namespace minhook_standin
