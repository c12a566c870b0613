#include "hook_engine/src/instruction_decoder.hpp"

#include <cstring>

namespace hook_engine {
namespace {

enum class Immediate : std::uint8_t {
    none,
    byte,
    word,
    word_or_dword,   // 16 bits with an operand-size prefix, else 32 (also under REX.W)
    full_width,      // B8-BF: 16, 32 or 64 bits
    enter_operands,  // imm16 then imm8
    memory_offset,   // A0-A3: 64-bit address, 32-bit with an address-size prefix
};

enum class Branch : std::uint8_t { none, rel8, rel32 };

struct OpcodeForm {
    bool valid = true;
    bool has_modrm = false;
    Immediate immediate = Immediate::none;
    Branch branch = Branch::none;
    InstructionKind kind = InstructionKind::plain;
};

OpcodeForm invalid_form() {
    OpcodeForm form;
    form.valid = false;
    return form;
}

OpcodeForm modrm_form(Immediate immediate = Immediate::none) {
    OpcodeForm form;
    form.has_modrm = true;
    form.immediate = immediate;
    return form;
}

OpcodeForm immediate_form(Immediate immediate) {
    OpcodeForm form;
    form.immediate = immediate;
    return form;
}

OpcodeForm branch_form(Branch branch, InstructionKind kind) {
    OpcodeForm form;
    form.branch = branch;
    form.kind = kind;
    return form;
}

bool is_legacy_prefix(std::uint8_t byte) {
    switch (byte) {
    case 0x26: case 0x2E: case 0x36: case 0x3E: case 0x64: case 0x65:
    case 0x66: case 0x67: case 0xF0: case 0xF2: case 0xF3:
        return true;
    default:
        return false;
    }
}

bool is_rex(std::uint8_t byte) { return (byte & 0xF0) == 0x40; }

bool in_range(std::uint8_t op, std::uint8_t first, std::uint8_t last) { return op >= first && op <= last; }

// Forms of the one-byte opcode map; prefixes, REX and the 0F escape are handled by the caller.
OpcodeForm one_byte_form(std::uint8_t op) {
    if (op < 0x40) {
        switch (op & 7) {
        case 0: case 1: case 2: case 3: return modrm_form();               // ALU r/m forms
        case 4: return immediate_form(Immediate::byte);                     // ALU al, imm8
        case 5: return immediate_form(Immediate::word_or_dword);            // ALU eax, imm32
        default: return invalid_form();                                     // push/pop segment, BCD
        }
    }
    if (in_range(op, 0x50, 0x5F)) return OpcodeForm{};                      // push/pop reg
    if (op == 0x63) return modrm_form();                                    // movsxd
    if (op == 0x68) return immediate_form(Immediate::word_or_dword);        // push imm32
    if (op == 0x69) return modrm_form(Immediate::word_or_dword);            // imul r, r/m, imm32
    if (op == 0x6A) return immediate_form(Immediate::byte);                 // push imm8
    if (op == 0x6B) return modrm_form(Immediate::byte);                     // imul r, r/m, imm8
    if (in_range(op, 0x6C, 0x6F)) return OpcodeForm{};                      // ins/outs
    if (in_range(op, 0x70, 0x7F)) return branch_form(Branch::rel8, InstructionKind::conditional_jump);
    if (op == 0x80 || op == 0x83) return modrm_form(Immediate::byte);
    if (op == 0x81) return modrm_form(Immediate::word_or_dword);
    if (in_range(op, 0x84, 0x8F)) return modrm_form();                      // test/xchg/mov/lea/pop r/m
    if (in_range(op, 0x90, 0x99) || in_range(op, 0x9B, 0x9F)) return OpcodeForm{};
    if (in_range(op, 0xA0, 0xA3)) return immediate_form(Immediate::memory_offset);
    if (in_range(op, 0xA4, 0xA7) || in_range(op, 0xAA, 0xAF)) return OpcodeForm{};  // string ops
    if (op == 0xA8) return immediate_form(Immediate::byte);
    if (op == 0xA9) return immediate_form(Immediate::word_or_dword);
    if (in_range(op, 0xB0, 0xB7)) return immediate_form(Immediate::byte);
    if (in_range(op, 0xB8, 0xBF)) return immediate_form(Immediate::full_width);
    if (op == 0xC0 || op == 0xC1) return modrm_form(Immediate::byte);        // shift r/m, imm8
    if (op == 0xC2 || op == 0xCA) {
        OpcodeForm form = immediate_form(Immediate::word);
        form.kind = InstructionKind::return_from_call;
        return form;
    }
    if (op == 0xC3 || op == 0xCB || op == 0xCF) {
        OpcodeForm form;
        form.kind = InstructionKind::return_from_call;
        return form;
    }
    if (op == 0xC6) return modrm_form(Immediate::byte);
    if (op == 0xC7) return modrm_form(Immediate::word_or_dword);
    if (op == 0xC8) return immediate_form(Immediate::enter_operands);
    if (op == 0xC9 || op == 0xCC || op == 0xF1 || op == 0xD7) return OpcodeForm{};  // leave, int3, int1, xlat
    if (op == 0xCD) return immediate_form(Immediate::byte);                  // int imm8
    if (in_range(op, 0xD0, 0xD3) || in_range(op, 0xD8, 0xDF)) return modrm_form();  // shifts, x87
    if (in_range(op, 0xE4, 0xE7)) return immediate_form(Immediate::byte);    // in/out imm8
    if (op == 0xE8) return branch_form(Branch::rel32, InstructionKind::call_relative);
    if (op == 0xE9) return branch_form(Branch::rel32, InstructionKind::jump_relative);
    if (op == 0xEB) return branch_form(Branch::rel8, InstructionKind::jump_relative);
    if (in_range(op, 0xEC, 0xEF) || op == 0xF4 || op == 0xF5 || in_range(op, 0xF8, 0xFD)) return OpcodeForm{};
    if (op == 0xF6 || op == 0xF7 || op == 0xFE || op == 0xFF) return modrm_form();  // immediates by group
    // 60-62 (62 = EVEX), 82, 9A, C4/C5 (VEX), CE, D4-D6, E0-E3 (loop, jrcxz), EA.
    return invalid_form();
}

// Forms of the 0F opcode map; 0F 38 and 0F 3A are handled by the caller.
OpcodeForm two_byte_form(std::uint8_t op) {
    if (in_range(op, 0x00, 0x03) || op == 0x0D) return modrm_form();
    if (in_range(op, 0x05, 0x09) || op == 0x0B) return OpcodeForm{};         // syscall .. wbinvd, ud2
    if (in_range(op, 0x10, 0x23) || in_range(op, 0x28, 0x2F)) return modrm_form();  // SSE moves, hint nops, mov cr/dr
    if (in_range(op, 0x30, 0x37)) return OpcodeForm{};                      // wrmsr, rdtsc, ...
    if (in_range(op, 0x40, 0x6F)) return modrm_form();                      // cmovcc, SSE
    if (in_range(op, 0x70, 0x73)) return modrm_form(Immediate::byte);       // pshufd, shift groups
    if (in_range(op, 0x74, 0x76) || in_range(op, 0x7C, 0x7F)) return modrm_form();
    if (op == 0x77) return OpcodeForm{};                                    // emms
    if (in_range(op, 0x80, 0x8F)) return branch_form(Branch::rel32, InstructionKind::conditional_jump);
    if (in_range(op, 0x90, 0x9F)) return modrm_form();                      // setcc
    if (in_range(op, 0xA0, 0xA2) || in_range(op, 0xA8, 0xAA)) return OpcodeForm{};  // push/pop fs/gs, cpuid, rsm
    if (op == 0xA4 || op == 0xAC || op == 0xBA || op == 0xC2 || in_range(op, 0xC4, 0xC6)) {
        return modrm_form(Immediate::byte);
    }
    if (op == 0xA3 || op == 0xA5 || op == 0xAB || in_range(op, 0xAD, 0xB9) || in_range(op, 0xBB, 0xC1)) {
        return modrm_form();
    }
    if (op == 0xC3 || op == 0xC7) return modrm_form();                      // movnti, group 9
    if (in_range(op, 0xC8, 0xCF)) return OpcodeForm{};                      // bswap
    if (op >= 0xD0) return modrm_form();                                    // SSE, ud0
    // 04, 0A, 0C, 0E (femms), 0F (3DNow!), 24-27, 38-3F other than the two escapes, 78/79
    // (vmread/vmwrite, and AMD's extrq/insertq with their own immediates), 7A, 7B, A6, A7.
    return invalid_form();
}

// Rules that depend on the ModRM byte of one-byte-map group opcodes.
bool apply_group_rules(std::uint8_t op, std::uint8_t modrm, OpcodeForm& form) {
    const std::uint8_t mod = modrm >> 6;
    const std::uint8_t reg = (modrm >> 3) & 7;
    switch (op) {
    case 0x8D:  // lea needs a memory operand
        return mod != 3;
    case 0x8F:  // pop r/m; other reg values are AMD XOP
        return reg == 0;
    case 0xC6:  // mov r/m8, imm8; C6 F8 is xabort imm8
        return reg == 0 || modrm == 0xF8;
    case 0xC7:  // mov r/m, imm32; C7 F8 (xbegin) carries a relative target and is not supported
        return reg == 0;
    case 0xF6:
        if (reg <= 1) form.immediate = Immediate::byte;  // test r/m8, imm8
        return true;
    case 0xF7:
        if (reg <= 1) form.immediate = Immediate::word_or_dword;  // test r/m, imm32
        return true;
    case 0xFE:
        return reg <= 1;  // inc/dec r/m8
    case 0xFF:
        if (reg == 7) return false;
        if ((reg == 3 || reg == 5) && mod == 3) return false;  // far call/jump need memory
        if (reg == 4 || reg == 5) form.kind = InstructionKind::indirect_jump;
        return true;
    default:
        return true;
    }
}

std::size_t immediate_size(Immediate immediate, bool operand16, bool address32, bool rex_w) {
    switch (immediate) {
    case Immediate::none: return 0;
    case Immediate::byte: return 1;
    case Immediate::word: return 2;
    case Immediate::word_or_dword: return (operand16 && !rex_w) ? 2 : 4;
    case Immediate::full_width: return rex_w ? 8 : (operand16 ? 2 : 4);
    case Immediate::enter_operands: return 3;
    case Immediate::memory_offset: return address32 ? 4 : 8;
    }
    return 0;
}

bool decode_legacy(const std::uint8_t* code, std::size_t available, Instruction& out) {
    const std::size_t limit = available < max_instruction_length ? available : max_instruction_length;
    std::size_t pos = 0;
    auto next = [&](std::uint8_t& byte) {
        if (pos >= limit) return false;
        byte = code[pos++];
        return true;
    };

    bool operand16 = false;
    bool address32 = false;
    std::uint8_t op = 0;
    for (;;) {
        if (!next(op)) return false;
        if (!is_legacy_prefix(op)) break;
        operand16 = operand16 || op == 0x66;
        address32 = address32 || op == 0x67;
    }
    bool rex_w = false;
    if (is_rex(op)) {
        rex_w = (op & 0x08) != 0;
        if (!next(op)) return false;
        // A REX byte counts only directly before the opcode.
        if (is_legacy_prefix(op) || is_rex(op)) return false;
    }

    const bool one_byte_map = op != 0x0F;
    OpcodeForm form;
    if (one_byte_map) {
        form = one_byte_form(op);
    } else {
        std::uint8_t op2 = 0;
        if (!next(op2)) return false;
        if (op2 == 0x38 || op2 == 0x3A) {
            std::uint8_t op3 = 0;
            if (!next(op3)) return false;
            form = modrm_form(op2 == 0x3A ? Immediate::byte : Immediate::none);
        } else {
            form = two_byte_form(op2);
        }
        op = op2;
    }
    if (!form.valid) return false;

    Instruction result;
    if (form.has_modrm) {
        std::uint8_t modrm = 0;
        if (!next(modrm)) return false;
        if (one_byte_map && !apply_group_rules(op, modrm, form)) return false;
        const std::uint8_t mod = modrm >> 6;
        const std::uint8_t rm = modrm & 7;
        std::size_t displacement = 0;
        if (mod != 3) {
            if (rm == 4) {
                std::uint8_t sib = 0;
                if (!next(sib)) return false;
                if (mod == 0 && (sib & 7) == 5) displacement = 4;
            }
            if (mod == 0 && rm == 5) {
                // 32-bit address arithmetic on RIP cannot be re-based faithfully.
                if (address32) return false;
                result.rip_relative = true;
                result.displacement_offset = static_cast<std::uint8_t>(pos);
                displacement = 4;
            }
            if (mod == 1) displacement = 1;
            if (mod == 2) displacement = 4;
        }
        if (pos + displacement > limit) return false;
        pos += displacement;
    }

    const std::size_t immediate = immediate_size(form.immediate, operand16, address32, rex_w);
    if (pos + immediate > limit) return false;
    pos += immediate;

    if (form.branch != Branch::none) {
        // 16-bit branch targets truncate RIP on some processors.
        if (operand16) return false;
        if (form.branch == Branch::rel8) {
            std::uint8_t rel8 = 0;
            result.branch_offset = static_cast<std::uint8_t>(pos);
            result.branch_size = 1;
            if (!next(rel8)) return false;
            result.branch_displacement = static_cast<std::int8_t>(rel8);
        } else {
            if (pos + 4 > limit) return false;
            std::int32_t rel32 = 0;
            result.branch_offset = static_cast<std::uint8_t>(pos);
            result.branch_size = 4;
            std::memcpy(&rel32, code + pos, 4);
            pos += 4;
            result.branch_displacement = rel32;
        }
        if (form.kind == InstructionKind::conditional_jump) result.condition = op & 0x0F;
    }

    result.kind = form.kind;
    result.length = static_cast<std::uint8_t>(pos);
    out = result;
    return true;
}

}  // namespace

const char* decode_status_name(DecodeStatus status) {
    switch (status) {
    case DecodeStatus::decoded: return "decoded";
    case DecodeStatus::cut_off: return "cut off";
    case DecodeStatus::invalid_opcode: return "invalid opcode";
    case DecodeStatus::amd_xop: return "AMD XOP";
    case DecodeStatus::amd_3dnow: return "3DNow!";
    }
    return "invalid opcode";
}

DecodeStatus decode_instruction(const std::uint8_t* code, std::size_t available, Instruction& out) {
    return decode_legacy(code, available, out) ? DecodeStatus::decoded : DecodeStatus::invalid_opcode;
}

}  // namespace hook_engine
