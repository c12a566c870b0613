// Length, operand-field and control-flow decoder for the x86-64 instructions compilers emit: the
// legacy one-byte, 0F, 0F 38 and 0F 3A maps with legacy and REX prefixes, and the VEX (C4/C5) and
// EVEX (62) encodings with their maps. What it cannot read (AMD XOP, 3DNow!, invalid opcodes) is
// reported with a reason, never guessed. The hook engine moves instructions with it and the
// porting tool normalizes whole functions with it, so it reports every field a relink changes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace hook_engine {

inline constexpr std::size_t max_instruction_length = 15;

enum class InstructionKind : std::uint8_t {
    plain,              // runs the same at any address once RIP-relative operands are re-based
    call_relative,      // E8 rel32
    jump_relative,      // EB rel8, E9 rel32
    conditional_jump,   // 70-7F rel8, 0F 80-8F rel32
    counted_jump,       // E0-E2 loopne/loope/loop rel8, E3 jrcxz rel8 (with 67: jecxz, loop on ecx)
    transaction_begin,  // C7 F8 xbegin rel32: the abort path continues at the target
    indirect_jump,      // FF /4, FF /5: control never falls through
    return_from_call,   // C3, C2, CB, CA, CF
};

enum class InstructionEncoding : std::uint8_t { legacy, vex, evex };

enum class DecodeStatus : std::uint8_t {
    decoded,
    cut_off,         // the instruction runs past the bytes available (or past 15 bytes)
    invalid_opcode,  // no instruction in 64-bit mode, or one whose form cannot be moved faithfully
    amd_xop,         // 8F with map select 8-10: AMD's XOP, which compilers for Intel never emit
    amd_3dnow,       // 0F 0F and 0F 0E: AMD's 3DNow!
};

// Readable name of a status, for refusals ("AMD XOP", "3DNow!", ...).
const char* decode_status_name(DecodeStatus status);

// Register numbers 0-15 (rax .. r15); the memory operand's base may also be RIP or none.
inline constexpr std::int8_t no_register = -1;
inline constexpr std::int8_t rip_register = 16;

struct MemoryOperand {
    bool present = false;            // the ModRM byte names memory (mod != 3)
    std::int8_t base = no_register;  // 0-15, rip_register, or no_register (SIB base 5 with mod 0)
    // 0-15 or no_register (SIB index 4 without REX.X / VEX.X / EVEX.X); with vector_index, the
    // vector register 0-31 of a gather or scatter (VSIB: index 4 is a register, EVEX.V' is bit 4).
    std::int8_t index = no_register;
    bool vector_index = false;
    std::uint8_t scale = 1;          // 1, 2, 4 or 8
    // As the processor uses it, sign-extended. An EVEX disp8 is compressed (compressed_displacement):
    // the processor multiplies it by N, which the instruction's tuple type gives (vector, part of it,
    // element or fixed size); displacement_scale is that N and the displacement is disp8*N. For a
    // form the decoder's tuple tables do not know, displacement_scale is 0 and the displacement is
    // the raw disp8.
    std::int64_t displacement = 0;
    bool compressed_displacement = false;
    std::uint8_t displacement_scale = 1;
};

struct Instruction {
    std::uint8_t length = 0;
    InstructionKind kind = InstructionKind::plain;
    InstructionEncoding encoding = InstructionEncoding::legacy;

    std::uint8_t opcode = 0;         // the last opcode byte (within its map)
    std::uint8_t opcode_map = 0;     // 0: one-byte, 1: 0F, 2: 0F 38, 3: 0F 3A, VEX/EVEX map number otherwise
    std::uint8_t modrm_offset = 0;   // 0 when the instruction has no ModRM byte
    // ModRM.reg with its extensions (REX.R / VEX.R: bit 3, EVEX.R': bit 4): a register 0-15
    // (EVEX: 0-31) or an opcode extension.
    std::int8_t reg = no_register;
    bool operand_size_64 = false;    // REX.W / VEX.W / EVEX.W
    bool address_size_32 = false;    // 67 prefix: 32-bit addresses; loop/jrcxz count in ecx
    MemoryOperand memory;

    // [rip + disp32]: the displacement's place; the operand is next-instruction address + disp32.
    bool rip_relative = false;
    std::uint8_t displacement_offset = 0;  // where the ModRM displacement starts (any base)
    std::uint8_t displacement_size = 0;    // 0, 1 or 4 bytes as encoded

    std::uint8_t immediate_offset = 0;     // where the immediates start; 0 when there are none
    std::uint8_t immediate_size = 0;       // all immediate bytes together (enter: 3)

    // Relative branches: the rel8/rel32 field and its value, counted from the next instruction.
    std::uint8_t branch_offset = 0;
    std::uint8_t branch_size = 0;          // 0, 1 or 4
    std::int32_t branch_displacement = 0;
    std::uint8_t condition = 0;            // condition code (low nibble) of a conditional jump
};

// Decodes the instruction at `code`, reading no more than `available` bytes; `out` is written only
// when the status is `decoded`. An opcode is taken when its map (and, for the legacy 0F 38 / 0F 3A
// maps and the 0F groups, its mandatory prefix or ModRM.reg) defines it; a VEX/EVEX pp/W/L
// combination the manuals leave undefined still decodes with the length its map gives.
DecodeStatus decode_instruction(const std::uint8_t* code, std::size_t available, Instruction& out);

}  // namespace hook_engine
