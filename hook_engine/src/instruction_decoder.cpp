#include "hook_engine/src/instruction_decoder.hpp"

#include <cstring>
#include <initializer_list>

#include "hook_engine/src/evex_displacement_scale.hpp"

namespace hook_engine {
namespace {

// ---- Opcode sets -------------------------------------------------------------------------------

struct ByteRange {
    std::uint8_t first;
    std::uint8_t last;
};

// A set of opcodes of one map, written as the ranges the manuals' opcode tables show.
class OpcodeSet {
public:
    constexpr OpcodeSet(std::initializer_list<ByteRange> ranges) {
        for (const ByteRange& range : ranges) {
            for (unsigned op = range.first; op <= range.last; ++op) bits_[op >> 6] |= std::uint64_t{1} << (op & 63);
        }
    }
    constexpr bool contains(std::uint8_t op) const { return (bits_[op >> 6] >> (op & 63)) & 1; }

private:
    std::uint64_t bits_[4] = {};
};

// Legacy 0F 38: all take ModRM and no immediate; which mandatory prefix each needs is below.
constexpr OpcodeSet legacy_0f38 = {
    {0x00, 0x0B}, {0x10, 0x10}, {0x14, 0x15}, {0x17, 0x17}, {0x1C, 0x1E}, {0x20, 0x25}, {0x28, 0x2B},
    {0x30, 0x35}, {0x37, 0x41}, {0x80, 0x82}, {0xC8, 0xCD}, {0xCF, 0xCF}, {0xD8, 0xD8}, {0xDB, 0xDF},
    {0xF0, 0xF1}, {0xF5, 0xF6}, {0xF8, 0xFC},
};
constexpr OpcodeSet legacy_0f38_mmx_or_sse = {{0x00, 0x0B}, {0x1C, 0x1E}};  // no prefix or 66
constexpr OpcodeSet legacy_0f38_no_prefix = {{0xC8, 0xCD}, {0xF9, 0xF9}};   // SHA, movdiri
constexpr OpcodeSet legacy_0f38_f3 = {{0xD8, 0xD8}, {0xFA, 0xFB}};          // Key Locker
constexpr OpcodeSet legacy_0f38_any = {{0xF8, 0xF8}, {0xFC, 0xFC}};         // movdir64b/enqcmd, RAO-INT

// Legacy 0F 3A: all take ModRM and imm8, and 66 but for the three below.
constexpr OpcodeSet legacy_0f3a = {
    {0x08, 0x0F}, {0x14, 0x17}, {0x20, 0x22}, {0x40, 0x42}, {0x44, 0x44}, {0x60, 0x63}, {0xCC, 0xCC},
    {0xCE, 0xCF}, {0xDF, 0xDF},
};

// Whether the mandatory prefix in force (66, F2, F3 or 0) defines the 0F 38 / 0F 3A opcode.
bool legacy_three_byte_prefix_allows(bool map3, std::uint8_t op, std::uint8_t simd_prefix) {
    if (map3) {
        if (op == 0x0F) return simd_prefix == 0 || simd_prefix == 0x66;  // palignr mm / xmm
        if (op == 0xCC) return simd_prefix == 0;                         // sha1rnds4
        return simd_prefix == 0x66;
    }
    if (legacy_0f38_mmx_or_sse.contains(op)) return simd_prefix == 0 || simd_prefix == 0x66;
    if (legacy_0f38_no_prefix.contains(op)) return simd_prefix == 0;
    if (legacy_0f38_f3.contains(op)) return simd_prefix == 0xF3;
    if (legacy_0f38_any.contains(op)) return true;
    switch (op) {
    case 0xF0: case 0xF1: return simd_prefix != 0xF3;                   // movbe, crc32 (F2)
    case 0xF6: return simd_prefix != 0xF2;                              // wrss, adcx (66), adox (F3)
    case 0xDC: case 0xDD: case 0xDE: case 0xDF:                         // AES (66), Key Locker (F3)
        return simd_prefix == 0x66 || simd_prefix == 0xF3;
    default: return simd_prefix == 0x66;
    }
}

// VEX map 1 (0F), including the VEX-encoded opmask instructions (41-4B, 90-99).
constexpr OpcodeSet vex_map1 = {
    {0x10, 0x17}, {0x28, 0x2F}, {0x41, 0x42}, {0x44, 0x47}, {0x4A, 0x4B}, {0x50, 0x77}, {0x7C, 0x7F},
    {0x90, 0x93}, {0x98, 0x99}, {0xAE, 0xAE}, {0xC2, 0xC2}, {0xC4, 0xC6}, {0xD0, 0xFE},
};

// VEX map 2 (0F 38): no immediates anywhere. Left out until an independent disassembler here knows
// them: SHA512 (CB-CD), SM3/SM4 (DA), AVX-VNNI-INT16 (D2, D3).
constexpr OpcodeSet vex_map2 = {
    {0x00, 0x0F}, {0x13, 0x13}, {0x16, 0x1A}, {0x1C, 0x1E}, {0x20, 0x25}, {0x28, 0x41}, {0x45, 0x47},
    {0x49, 0x49}, {0x4B, 0x4B}, {0x50, 0x53}, {0x58, 0x5A}, {0x5C, 0x5C}, {0x5E, 0x5E}, {0x6C, 0x6C},
    {0x72, 0x72}, {0x78, 0x79}, {0x8C, 0x8C}, {0x8E, 0x8E}, {0x90, 0x93}, {0x96, 0x9F}, {0xA6, 0xAF},
    {0xB0, 0xB1}, {0xB4, 0xBF}, {0xCF, 0xCF}, {0xDB, 0xDF}, {0xE0, 0xEF}, {0xF2, 0xF3}, {0xF5, 0xF7},
};

// VEX map 3 (0F 3A): every opcode takes imm8 (is4 register operands included); SM3's DE is left
// out as in map 2.
constexpr OpcodeSet vex_map3 = {
    {0x00, 0x02}, {0x04, 0x06}, {0x08, 0x0F}, {0x14, 0x19}, {0x1D, 0x1D}, {0x20, 0x22}, {0x30, 0x33},
    {0x38, 0x39}, {0x40, 0x42}, {0x44, 0x44}, {0x46, 0x46}, {0x48, 0x4C}, {0x5C, 0x5F}, {0x60, 0x63},
    {0x68, 0x6F}, {0x78, 0x7F}, {0xCE, 0xCF}, {0xDF, 0xDF}, {0xF0, 0xF0},
};

constexpr OpcodeSet evex_map1 = {
    {0x10, 0x17}, {0x28, 0x2F}, {0x51, 0x51}, {0x54, 0x76}, {0x78, 0x7B}, {0x7E, 0x7F}, {0xC2, 0xC2},
    {0xC4, 0xC6}, {0xD1, 0xD6}, {0xD8, 0xEF}, {0xF1, 0xF6}, {0xF8, 0xFE},
};

constexpr OpcodeSet evex_map2 = {
    {0x00, 0x00}, {0x04, 0x04}, {0x0B, 0x0D}, {0x10, 0x16}, {0x18, 0x1F}, {0x20, 0x2D}, {0x30, 0x40},
    {0x42, 0x47}, {0x4C, 0x55}, {0x58, 0x5B}, {0x62, 0x66}, {0x68, 0x68}, {0x70, 0x73}, {0x75, 0x7F},
    {0x83, 0x83}, {0x88, 0x8B}, {0x8D, 0x8D}, {0x8F, 0x93}, {0x96, 0xA3}, {0xA6, 0xAF}, {0xB4, 0xBF},
    {0xC4, 0xC4}, {0xC6, 0xC8}, {0xCA, 0xCD}, {0xCF, 0xCF}, {0xDC, 0xDF},
};

// EVEX map 3: every opcode takes imm8.
constexpr OpcodeSet evex_map3 = {
    {0x00, 0x01}, {0x03, 0x05}, {0x08, 0x0B}, {0x0F, 0x0F}, {0x14, 0x1B}, {0x1D, 0x23}, {0x25, 0x27},
    {0x38, 0x3B}, {0x3E, 0x3F}, {0x42, 0x44}, {0x50, 0x51}, {0x54, 0x57}, {0x66, 0x67}, {0x70, 0x73},
    {0xC2, 0xC2}, {0xCE, 0xCF},
};

// EVEX maps 5 and 6: AVX512-FP16, no immediates.
constexpr OpcodeSet evex_map5 = {
    {0x10, 0x11}, {0x1D, 0x1D}, {0x2A, 0x2A}, {0x2C, 0x2F}, {0x51, 0x51}, {0x58, 0x5F}, {0x6E, 0x6E},
    {0x78, 0x7E},
};

constexpr OpcodeSet evex_map6 = {
    {0x13, 0x13}, {0x2C, 0x2D}, {0x42, 0x43}, {0x4C, 0x4F}, {0x56, 0x57}, {0x96, 0x9F}, {0xA6, 0xAF},
    {0xB6, 0xBF}, {0xD6, 0xD7},
};

// Gathers and scatters address memory through a vector of indices (VSIB).
constexpr OpcodeSet vex_vsib_map2 = {{0x90, 0x93}};
constexpr OpcodeSet evex_vsib_map2 = {{0x90, 0x93}, {0xA0, 0xA3}, {0xC6, 0xC7}};

// ---- Forms -------------------------------------------------------------------------------------

enum class Immediate : std::uint8_t {
    none,
    byte,
    word,
    word_or_dword,   // 16 bits with an operand-size prefix, else 32 (also under REX.W)
    full_width,      // B8-BF: 16, 32 or 64 bits
    enter_operands,  // imm16 then imm8
    memory_offset,   // A0-A3: 64-bit address, 32-bit with an address-size prefix
    two_bytes,       // SSE4a extrq/insertq: imm8, imm8
};

enum class Branch : std::uint8_t { none, rel8, rel32 };

struct OpcodeForm {
    bool valid = true;
    bool has_modrm = false;
    bool register_only = false;  // mov to/from control and debug registers ignore ModRM.mod
    bool vector_index = false;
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

bool in_range(std::uint8_t op, std::uint8_t first, std::uint8_t last) { return op >= first && op <= last; }

// The one-byte map; prefixes, REX and the escapes (0F, C4, C5, 62) are handled by the caller.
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
    if (in_range(op, 0xE0, 0xE3)) return branch_form(Branch::rel8, InstructionKind::counted_jump);
    if (in_range(op, 0xE4, 0xE7)) return immediate_form(Immediate::byte);    // in/out imm8
    if (op == 0xE8) return branch_form(Branch::rel32, InstructionKind::call_relative);
    if (op == 0xE9) return branch_form(Branch::rel32, InstructionKind::jump_relative);
    if (op == 0xEB) return branch_form(Branch::rel8, InstructionKind::jump_relative);
    if (in_range(op, 0xEC, 0xEF) || op == 0xF4 || op == 0xF5 || in_range(op, 0xF8, 0xFD)) return OpcodeForm{};
    if (op == 0xF6 || op == 0xF7 || op == 0xFE || op == 0xFF) return modrm_form();  // immediates by group
    // 06, 07, 0E, 16, 17, 1E, 1F, 27, 2F, 37, 3F, 60-62, 82, 9A, CE, D4-D6, EA: none in 64-bit mode.
    return invalid_form();
}

// The 0F map; 0F 38 and 0F 3A are handled by the caller. `simd_prefix` is the mandatory prefix in
// force (66, F2, F3 or 0).
OpcodeForm two_byte_form(std::uint8_t op, std::uint8_t simd_prefix) {
    if (in_range(op, 0x00, 0x03) || op == 0x0D) return modrm_form();
    if (in_range(op, 0x05, 0x09) || op == 0x0B) return OpcodeForm{};         // syscall .. wbinvd, ud2
    if (in_range(op, 0x10, 0x1F) || in_range(op, 0x28, 0x2F)) return modrm_form();  // SSE moves, hint nops
    if (in_range(op, 0x20, 0x23)) {                                          // mov cr/dr
        OpcodeForm form = modrm_form();
        form.register_only = true;
        return form;
    }
    if (in_range(op, 0x30, 0x35) || op == 0x37) return OpcodeForm{};         // wrmsr, rdtsc, ..., getsec
    if (in_range(op, 0x40, 0x6F)) return modrm_form();                      // cmovcc, SSE
    if (in_range(op, 0x70, 0x73)) return modrm_form(Immediate::byte);       // pshufd, shift groups
    if (in_range(op, 0x74, 0x76) || in_range(op, 0x7C, 0x7F)) return modrm_form();
    if (op == 0x77) return OpcodeForm{};                                    // emms
    if (op == 0x78) {
        // vmread; with 66 or F2 AMD's extrq/insertq with two imm8 (F3: none).
        if (simd_prefix == 0xF3) return invalid_form();
        return modrm_form(simd_prefix == 0 ? Immediate::none : Immediate::two_bytes);
    }
    if (op == 0x79) return simd_prefix == 0xF3 ? invalid_form() : modrm_form();  // vmwrite, extrq, insertq
    if (in_range(op, 0x80, 0x8F)) return branch_form(Branch::rel32, InstructionKind::conditional_jump);
    if (in_range(op, 0x90, 0x9F)) return modrm_form();                      // setcc
    if (in_range(op, 0xA0, 0xA2) || in_range(op, 0xA8, 0xAA)) return OpcodeForm{};  // push/pop fs/gs, cpuid, rsm
    if (op == 0xA4 || op == 0xAC || op == 0xBA || op == 0xC2 || in_range(op, 0xC4, 0xC6)) {
        return modrm_form(Immediate::byte);
    }
    if (op == 0xB8) return simd_prefix == 0xF3 ? modrm_form() : invalid_form();  // popcnt (jmpe otherwise)
    if (op == 0xA3 || op == 0xA5 || op == 0xAB || in_range(op, 0xAD, 0xB7) || op == 0xB9 ||
        in_range(op, 0xBB, 0xC1)) {
        return modrm_form();
    }
    if (op == 0xC3 || op == 0xC7) return modrm_form();                      // movnti, group 9
    if (in_range(op, 0xC8, 0xCF)) return OpcodeForm{};                      // bswap
    if (op >= 0xD0) return modrm_form();                                    // SSE, ud0
    // 04, 0A, 0C, 24-27, 36, 39, 3B-3F, 7A, 7B, A6, A7 (0E, 0F, 38, 3A: the caller's).
    return invalid_form();
}

OpcodeForm set_form(const OpcodeSet& set, std::uint8_t op, Immediate immediate) {
    return set.contains(op) ? modrm_form(immediate) : invalid_form();
}

OpcodeForm vex_form(std::uint8_t map, std::uint8_t op) {
    switch (map) {
    case 1:
        if (op == 0x77) return vex_map1.contains(op) ? OpcodeForm{} : invalid_form();  // vzeroupper/vzeroall
        return set_form(vex_map1, op,
                        in_range(op, 0x70, 0x73) || op == 0xC2 || in_range(op, 0xC4, 0xC6) ? Immediate::byte
                                                                                            : Immediate::none);
    case 2: {
        OpcodeForm form = set_form(vex_map2, op, Immediate::none);
        form.vector_index = vex_vsib_map2.contains(op);
        return form;
    }
    case 3: return set_form(vex_map3, op, Immediate::byte);
    default: return invalid_form();
    }
}

OpcodeForm evex_form(std::uint8_t map, std::uint8_t op) {
    switch (map) {
    case 1:
        return set_form(evex_map1, op,
                        in_range(op, 0x70, 0x73) || op == 0xC2 || in_range(op, 0xC4, 0xC6) ? Immediate::byte
                                                                                            : Immediate::none);
    case 2: {
        OpcodeForm form = set_form(evex_map2, op, Immediate::none);
        form.vector_index = evex_vsib_map2.contains(op);
        return form;
    }
    case 3: return set_form(evex_map3, op, Immediate::byte);
    case 5: return set_form(evex_map5, op, Immediate::none);
    case 6: return set_form(evex_map6, op, Immediate::none);
    default: return invalid_form();
    }
}

// Rules that depend on the ModRM byte of one-byte-map group opcodes.
bool apply_group_rules(std::uint8_t op, std::uint8_t modrm, OpcodeForm& form) {
    const std::uint8_t mod = modrm >> 6;
    const std::uint8_t reg = (modrm >> 3) & 7;
    switch (op) {
    case 0x8D:  // lea needs a memory operand
        return mod != 3;
    case 0x8F:  // pop r/m (the caller has sent AMD XOP away)
        return reg == 0;
    case 0xC6:  // mov r/m8, imm8; C6 F8 is xabort imm8
        return reg == 0 || modrm == 0xF8;
    case 0xC7:  // mov r/m, imm32; C7 F8 is xbegin rel32
        if (modrm == 0xF8) {
            form.immediate = Immediate::none;
            form.branch = Branch::rel32;
            form.kind = InstructionKind::transaction_begin;
            return true;
        }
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

// ModRM.reg values that the 0F-map groups define (shift-by-immediate groups 12-14, bit test group 8,
// VEX's ldmxcsr/stmxcsr group 15), in every encoding that has them.
bool map1_group_allows(InstructionEncoding encoding, std::uint8_t op, std::uint8_t modrm) {
    const std::uint8_t reg = (modrm >> 3) & 7;
    switch (op) {
    case 0x71: return reg == 2 || reg == 4 || reg == 6;
    case 0x72: return reg == 2 || reg == 4 || reg == 6 || (encoding == InstructionEncoding::evex && reg <= 1);
    case 0x73: return reg == 2 || reg == 3 || reg == 6 || reg == 7;
    case 0xBA: return encoding != InstructionEncoding::legacy || reg >= 4;
    case 0xAE: return encoding == InstructionEncoding::legacy || ((reg == 2 || reg == 3) && (modrm >> 6) != 3);
    default: return true;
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
    case Immediate::two_bytes: return 2;
    }
    return 0;
}

// ---- Decoding ----------------------------------------------------------------------------------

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

// Reads within the bytes available and the 15-byte limit.
struct Cursor {
    const std::uint8_t* code;
    std::size_t limit;
    std::size_t pos = 0;

    bool next(std::uint8_t& byte) {
        if (pos >= limit) return false;
        byte = code[pos++];
        return true;
    }
    bool peek(std::uint8_t& byte) const {
        if (pos >= limit) return false;
        byte = code[pos];
        return true;
    }
    bool skip(std::size_t count) {
        if (count > limit - pos) return false;
        pos += count;
        return true;
    }
    std::int64_t signed_at(std::size_t offset, std::size_t size) const {
        if (size == 1) return static_cast<std::int8_t>(code[offset]);
        std::int32_t value = 0;
        std::memcpy(&value, code + offset, 4);
        return value;
    }
};

// Register extensions that VEX and EVEX carry inverted and REX plainly.
struct Extensions {
    bool r = false;        // ModRM.reg bit 3
    bool x = false;        // SIB.index bit 3
    bool b = false;        // ModRM.rm / SIB.base bit 3
    bool r_high = false;   // EVEX R': ModRM.reg bit 4
    bool v_high = false;   // EVEX V': VSIB index bit 4
};

struct Prefixes {
    bool operand16 = false;
    bool address32 = false;
    bool lock = false;
    bool rex = false;
    bool rex_w = false;
    std::uint8_t last_repeat = 0;  // the last F2 or F3
};

std::uint8_t simd_prefix_of(const Prefixes& prefixes) {
    if (prefixes.last_repeat != 0) return prefixes.last_repeat;
    return prefixes.operand16 ? 0x66 : 0;
}

// ModRM, SIB and displacement; `pos` is just past the opcode.
DecodeStatus decode_operands(Cursor& in, const OpcodeForm& form, const Extensions& ext, bool address32,
                             bool evex, Instruction& result) {
    std::uint8_t modrm = 0;
    result.modrm_offset = static_cast<std::uint8_t>(in.pos);
    if (!in.next(modrm)) return DecodeStatus::cut_off;
    const std::uint8_t mod = modrm >> 6;
    const std::uint8_t rm = modrm & 7;
    result.reg = static_cast<std::int8_t>(((modrm >> 3) & 7) | (ext.r ? 8 : 0) | (ext.r_high ? 16 : 0));
    if (mod == 3 || form.register_only) return DecodeStatus::decoded;

    MemoryOperand& memory = result.memory;
    memory.present = true;
    std::size_t displacement = mod == 1 ? 1 : (mod == 2 ? 4 : 0);
    if (rm == 4) {
        std::uint8_t sib = 0;
        if (!in.next(sib)) return DecodeStatus::cut_off;
        const std::uint8_t base = sib & 7;
        const std::uint8_t index = (sib >> 3) & 7;
        memory.scale = static_cast<std::uint8_t>(1u << (sib >> 6));
        if (mod == 0 && base == 5) {
            displacement = 4;
        } else {
            memory.base = static_cast<std::int8_t>(base | (ext.b ? 8 : 0));
        }
        if (form.vector_index) {
            memory.vector_index = true;
            memory.index = static_cast<std::int8_t>(index | (ext.x ? 8 : 0) | (ext.v_high ? 16 : 0));
        } else if (index != 4 || ext.x) {
            memory.index = static_cast<std::int8_t>(index | (ext.x ? 8 : 0));
        }
    } else if (form.vector_index) {
        return DecodeStatus::invalid_opcode;  // a gather or scatter needs its SIB byte
    } else if (mod == 0 && rm == 5) {
        // 32-bit address arithmetic on RIP cannot be re-based faithfully.
        if (address32) return DecodeStatus::invalid_opcode;
        result.rip_relative = true;
        memory.base = rip_register;
        displacement = 4;
    } else {
        memory.base = static_cast<std::int8_t>(rm | (ext.b ? 8 : 0));
    }
    if (displacement != 0) {
        result.displacement_offset = static_cast<std::uint8_t>(in.pos);
        result.displacement_size = static_cast<std::uint8_t>(displacement);
        if (!in.skip(displacement)) return DecodeStatus::cut_off;
        memory.displacement = in.signed_at(result.displacement_offset, displacement);
        memory.compressed_displacement = evex && displacement == 1;
    }
    return DecodeStatus::decoded;
}

DecodeStatus decode_immediate_and_branch(Cursor& in, const OpcodeForm& form, const Prefixes& prefixes,
                                         Instruction& result) {
    const std::size_t immediate = immediate_size(form.immediate, prefixes.operand16, prefixes.address32,
                                                 prefixes.rex_w);
    if (immediate != 0) {
        result.immediate_offset = static_cast<std::uint8_t>(in.pos);
        result.immediate_size = static_cast<std::uint8_t>(immediate);
        if (!in.skip(immediate)) return DecodeStatus::cut_off;
    }
    if (form.branch != Branch::none) {
        // 16-bit branch targets truncate RIP on some processors.
        if (prefixes.operand16) return DecodeStatus::invalid_opcode;
        const std::size_t size = form.branch == Branch::rel8 ? 1 : 4;
        result.branch_offset = static_cast<std::uint8_t>(in.pos);
        result.branch_size = static_cast<std::uint8_t>(size);
        if (!in.skip(size)) return DecodeStatus::cut_off;
        result.branch_displacement = static_cast<std::int32_t>(in.signed_at(result.branch_offset, size));
    }
    result.kind = form.kind;
    return DecodeStatus::decoded;
}

// C4 (3-byte VEX), C5 (2-byte VEX) or 62 (EVEX), the escape byte already read.
DecodeStatus decode_vector(Cursor& in, std::uint8_t escape, const Prefixes& prefixes, Instruction& result) {
    // These prefixes before VEX or EVEX raise #UD.
    if (prefixes.operand16 || prefixes.last_repeat != 0 || prefixes.lock || prefixes.rex) {
        return DecodeStatus::invalid_opcode;
    }
    Extensions ext;
    std::uint8_t map = 1;
    bool evex = false;
    std::uint8_t pp = 0;
    std::uint8_t vector_length_code = 0;  // EVEX L'L
    bool broadcast = false;               // EVEX b
    std::uint8_t p0 = 0;
    if (!in.next(p0)) return DecodeStatus::cut_off;
    if (escape == 0xC5) {
        ext.r = !(p0 & 0x80);
        pp = p0 & 3;
    } else {
        ext.r = !(p0 & 0x80);
        ext.x = !(p0 & 0x40);
        ext.b = !(p0 & 0x20);
        std::uint8_t p1 = 0;
        if (escape == 0xC4) {
            map = p0 & 0x1F;
            if (!in.next(p1)) return DecodeStatus::cut_off;
            result.operand_size_64 = (p1 & 0x80) != 0;
        } else {
            evex = true;
            ext.r_high = !(p0 & 0x10);
            map = p0 & 0x07;
            std::uint8_t p2 = 0;
            if (!in.next(p1) || !in.next(p2)) return DecodeStatus::cut_off;
            if ((p0 & 0x08) != 0 || (p1 & 0x04) == 0) return DecodeStatus::invalid_opcode;
            result.operand_size_64 = (p1 & 0x80) != 0;
            ext.v_high = !(p2 & 0x08);
            vector_length_code = (p2 >> 5) & 3;
            broadcast = (p2 & 0x10) != 0;
        }
        pp = p1 & 3;
    }
    result.encoding = evex ? InstructionEncoding::evex : InstructionEncoding::vex;
    result.opcode_map = map;
    std::uint8_t op = 0;
    if (!in.next(op)) return DecodeStatus::cut_off;
    result.opcode = op;
    const OpcodeForm form = evex ? evex_form(map, op) : vex_form(map, op);
    if (!form.valid) return DecodeStatus::invalid_opcode;
    if (form.has_modrm) {
        std::uint8_t modrm = 0;
        if (!in.peek(modrm)) return DecodeStatus::cut_off;
        if (map == 1 && !map1_group_allows(result.encoding, op, modrm)) return DecodeStatus::invalid_opcode;
        const DecodeStatus operands = decode_operands(in, form, ext, prefixes.address32, evex, result);
        if (operands != DecodeStatus::decoded) return operands;
        if (result.memory.compressed_displacement) {
            const EvexFields fields{map, op, pp, result.operand_size_64, static_cast<std::uint8_t>((modrm >> 3) & 7)};
            const std::uint8_t scale = evex_displacement_scale(fields, vector_length_code, broadcast);
            result.memory.displacement_scale = scale;
            if (scale != 0) result.memory.displacement *= scale;
        }
    }
    return decode_immediate_and_branch(in, form, prefixes, result);
}

DecodeStatus decode(Cursor& in, Instruction& result) {
    Prefixes prefixes;
    std::uint8_t op = 0;
    for (;;) {
        if (!in.next(op)) return DecodeStatus::cut_off;
        if (!is_legacy_prefix(op)) break;
        if (op == 0x66) prefixes.operand16 = true;
        if (op == 0x67) prefixes.address32 = true;
        if (op == 0xF0) prefixes.lock = true;
        if (op == 0xF2 || op == 0xF3) prefixes.last_repeat = op;
    }
    result.address_size_32 = prefixes.address32;
    Extensions ext;
    if (is_rex(op)) {
        prefixes.rex = true;
        prefixes.rex_w = (op & 0x08) != 0;
        ext.r = (op & 0x04) != 0;
        ext.x = (op & 0x02) != 0;
        ext.b = (op & 0x01) != 0;
        if (!in.next(op)) return DecodeStatus::cut_off;
        // A REX byte counts only directly before the opcode; one elsewhere is dropped by the
        // processor, which no compiler relies on.
        if (is_legacy_prefix(op) || is_rex(op)) return DecodeStatus::invalid_opcode;
    }
    result.operand_size_64 = prefixes.rex_w;

    if (op == 0xC4 || op == 0xC5 || op == 0x62) return decode_vector(in, op, prefixes, result);
    if (op == 0x8F) {
        std::uint8_t next = 0;
        if (!in.peek(next)) return DecodeStatus::cut_off;
        if ((next & 0x1F) >= 8) return DecodeStatus::amd_xop;
    }

    OpcodeForm form;
    if (op != 0x0F) {
        form = one_byte_form(op);
    } else {
        if (!in.next(op)) return DecodeStatus::cut_off;
        if (op == 0x0E || op == 0x0F) return DecodeStatus::amd_3dnow;
        if (op == 0x38 || op == 0x3A) {
            const bool map3 = op == 0x3A;
            result.opcode_map = map3 ? 3 : 2;
            if (!in.next(op)) return DecodeStatus::cut_off;
            form = map3 ? set_form(legacy_0f3a, op, Immediate::byte) : set_form(legacy_0f38, op, Immediate::none);
            if (!legacy_three_byte_prefix_allows(map3, op, simd_prefix_of(prefixes))) form = invalid_form();
        } else {
            result.opcode_map = 1;
            form = two_byte_form(op, simd_prefix_of(prefixes));
        }
    }
    result.opcode = op;
    if (!form.valid) return DecodeStatus::invalid_opcode;

    if (form.has_modrm) {
        std::uint8_t modrm = 0;
        if (!in.peek(modrm)) return DecodeStatus::cut_off;
        if (result.opcode_map == 0 && !apply_group_rules(op, modrm, form)) return DecodeStatus::invalid_opcode;
        if (result.opcode_map == 1 && !map1_group_allows(InstructionEncoding::legacy, op, modrm)) {
            return DecodeStatus::invalid_opcode;
        }
        // extrq with immediates has a register operand and /0 only.
        if (form.immediate == Immediate::two_bytes && simd_prefix_of(prefixes) == 0x66 && (modrm & 0xF8) != 0xC0) {
            return DecodeStatus::invalid_opcode;
        }
        const DecodeStatus operands = decode_operands(in, form, ext, prefixes.address32, false, result);
        if (operands != DecodeStatus::decoded) return operands;
    }
    const DecodeStatus tail = decode_immediate_and_branch(in, form, prefixes, result);
    if (tail != DecodeStatus::decoded) return tail;
    if (result.kind == InstructionKind::conditional_jump) result.condition = op & 0x0F;
    return DecodeStatus::decoded;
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
    Cursor in{code, available < max_instruction_length ? available : max_instruction_length};
    Instruction result;
    const DecodeStatus status = decode(in, result);
    if (status != DecodeStatus::decoded) return status;
    result.length = static_cast<std::uint8_t>(in.pos);
    out = result;
    return status;
}

}  // namespace hook_engine
