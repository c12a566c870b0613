/*
 * Works out the EVEX compressed-displacement factor: the number of bytes by which an instruction's
 * 8-bit displacement is multiplied to give the real memory offset. One table function per opcode
 * map turns the opcode, with the pp prefix field, W and sometimes the ModRM reg field, into a
 * tuple kind and size. evex_displacement_scale then turns that into bytes from the vector length
 * and the broadcast bit. A result of 0 means the factor is not known: an opcode or map no table
 * lists, or a vector length code above 2.
 */
#include "hook_engine/src/evex_displacement_scale.hpp"

namespace hook_engine {
namespace {

// How an EVEX instruction scales its disp8 (the manuals' tuple types): by the whole vector or a
// fraction of it, by one element when it broadcasts, or by a fixed size.
struct DisplacementTuple {
    // unknown is the default, so every opcode a table leaves out yields a scale of 0.
    enum Kind : std::uint8_t { unknown, full, half, quarter, vector_part, fixed, movddup } kind = unknown;
    std::uint8_t size = 0;  // full/half/quarter: the element; vector_part: the divisor; fixed: N
};

// Shorthands that keep each table case to one expression.
constexpr DisplacementTuple full(std::uint8_t element) { return {DisplacementTuple::full, element}; }
constexpr DisplacementTuple half(std::uint8_t element) { return {DisplacementTuple::half, element}; }
constexpr DisplacementTuple quarter(std::uint8_t element) { return {DisplacementTuple::quarter, element}; }
constexpr DisplacementTuple part(std::uint8_t divisor) { return {DisplacementTuple::vector_part, divisor}; }
constexpr DisplacementTuple fixed(std::uint8_t size) { return {DisplacementTuple::fixed, size}; }
constexpr DisplacementTuple none_known() { return {}; }



// Map 1 (0F).
DisplacementTuple map1_tuple(const EvexFields& e) {
    // W picks the element size for the forms that depend on it: 8 bytes with W set, else 4.
    const std::uint8_t dq = e.w ? 8 : 4;
    // pp 0 (no prefix) and 1 (66) are the packed forms; 2 (F3) and 3 (F2) are the scalar ones,
    // which take fixed(4) or fixed(8).
    const bool packed = e.pp <= 1;
    switch (e.op) {
    case 0x10: case 0x11: return packed ? part(1) : fixed(e.pp == 2 ? 4 : 8);
    // pp picks one of three scalings for this opcode: F3 the whole vector, F2 the movddup rule,
    // the others a fixed 8 bytes.
    case 0x12: return e.pp == 2 ? part(1) : (e.pp == 3 ? DisplacementTuple{DisplacementTuple::movddup, 0} : fixed(8));
    case 0x16: return e.pp == 2 ? part(1) : fixed(8);
    case 0x13: case 0x17: return fixed(8);
    case 0x14: case 0x15: case 0x54: case 0x55: case 0x56: case 0x57: case 0x5B: case 0xC6: return full(dq);
    case 0x28: case 0x29: case 0x2B: return part(1);
    case 0x2A: return fixed(dq);
    case 0x2C: case 0x2D: return fixed(e.pp == 2 ? 4 : 8);
    case 0x2E: case 0x2F: return fixed(e.pp == 0 ? 4 : 8);
    case 0x51: case 0x58: case 0x59: case 0x5C: case 0x5D: case 0x5E: case 0x5F: case 0xC2:
        return packed ? full(dq) : fixed(e.pp == 2 ? 4 : 8);
    case 0x5A:
        if (e.pp == 0) return half(4);
        return e.pp == 1 ? full(8) : fixed(e.pp == 2 ? 4 : 8);
    case 0x60: case 0x61: case 0x63: case 0x64: case 0x65: case 0x67: case 0x68: case 0x69:
    case 0x6F: case 0x7F: case 0x71: case 0x74: case 0x75: case 0xD5: case 0xD8: case 0xD9: case 0xDA:
    case 0xDC: case 0xDD: case 0xDE: case 0xE0: case 0xE3: case 0xE4: case 0xE5: case 0xE7: case 0xE8:
    case 0xE9: case 0xEA: case 0xEC: case 0xED: case 0xEE: case 0xF5: case 0xF6: case 0xF8: case 0xF9:
    case 0xFC: case 0xFD:
        return part(1);
    case 0x62: case 0x66: case 0x6A: case 0x6B: case 0x6C: case 0x6D: case 0x72: case 0x76: case 0xD4:
    case 0xDB: case 0xDF: case 0xEB: case 0xEF: case 0xF4: case 0xFA: case 0xFB: case 0xFE:
        return full(dq);
    case 0x6E: return fixed(dq);
    case 0x70: return e.pp == 1 ? full(4) : part(1);
    // The ModRM reg field splits this opcode: /3 and /7 scale by the whole vector, the other forms
    // by an 8-byte element.
    case 0x73: return (e.reg == 3 || e.reg == 7) ? part(1) : full(8);
    case 0x78: case 0x79:
        if (e.pp == 0) return full(dq);
        if (e.pp == 1) return e.w ? full(8) : half(4);
        return fixed(e.pp == 2 ? 4 : 8);
    case 0x7A:
        if (e.pp == 3) return full(dq);
        return e.w ? full(8) : half(4);
    case 0x7B: return e.pp == 1 ? (e.w ? full(8) : half(4)) : fixed(dq);
    case 0x7E: return e.pp == 2 ? fixed(8) : fixed(dq);
    case 0xC4: case 0xC5: return fixed(2);
    // These take a 16-byte operand whatever the vector length.
    case 0xD1: case 0xD2: case 0xD3: case 0xE1: case 0xE2: case 0xF1: case 0xF2: case 0xF3: return fixed(16);
    case 0xD6: return fixed(8);
    case 0xE6: return e.pp == 2 ? (e.w ? full(8) : half(4)) : full(8);
    default: return none_known();
    }
}

// Map 2 (0F 38).
DisplacementTuple map2_tuple(const EvexFields& e) {
    const std::uint8_t dq = e.w ? 8 : 4;
    const bool f3 = e.pp == 2;
    switch (e.op) {
    case 0x00: case 0x04: case 0x0B: case 0x1C: case 0x1D: case 0x26: case 0x2A: case 0x38: case 0x3A:
    case 0x3C: case 0x3E: case 0x54: case 0x66: case 0x70: case 0x75: case 0x7D: case 0x8D: case 0x8F:
    case 0xCF: case 0xDC: case 0xDD: case 0xDE: case 0xDF:
        return part(1);
    // With F3 the operand is a fraction of the vector: part(2) at 64 bytes gives 32, part(8) at 16
    // bytes gives 2.
    case 0x10: return f3 ? part(2) : part(1);
    case 0x11: return f3 ? part(4) : part(1);
    case 0x12: return f3 ? part(8) : part(1);
    case 0x13: return part(2);
    case 0x14: return f3 ? part(4) : full(dq);
    case 0x15: return f3 ? part(2) : full(dq);
    case 0x20: case 0x23: case 0x25: case 0x30: case 0x33: case 0x35: return part(2);
    case 0x21: case 0x24: case 0x31: case 0x34: return part(4);
    case 0x22: case 0x32: return part(8);
    case 0x0C: case 0x0D: case 0x16: case 0x1E: case 0x1F: case 0x27: case 0x28: case 0x29: case 0x2B:
    case 0x2C: case 0x36: case 0x37: case 0x39: case 0x3B: case 0x3D: case 0x3F: case 0x40: case 0x42:
    case 0x44: case 0x45: case 0x46: case 0x47: case 0x4C: case 0x4E: case 0x50: case 0x51: case 0x55:
    case 0x64: case 0x65: case 0x68: case 0x71: case 0x73: case 0x76: case 0x77: case 0x7E: case 0x7F:
    case 0x83: case 0xB4: case 0xB5: case 0xC4: case 0xC8: case 0xCA: case 0xCC:
        return full(dq);
    case 0x52: case 0x53: return e.pp == 3 ? fixed(16) : full(4);
    case 0x72: return e.pp == 1 ? part(1) : full(4);
    case 0x18: return fixed(4);
    case 0x19: return fixed(8);
    case 0x1A: case 0x5A: return fixed(16);
    case 0x1B: case 0x5B: return fixed(32);
    case 0x58: return fixed(4);
    case 0x59: return fixed(8);
    case 0x78: return fixed(1);
    case 0x79: return fixed(2);
    case 0x62: case 0x63: return fixed(e.w ? 2 : 1);
    case 0x2D: case 0x43: case 0x4D: case 0x4F: case 0x88: case 0x89: case 0x8A: case 0x8B: case 0x90:
    case 0x91: case 0x92: case 0x93: case 0xA0: case 0xA1: case 0xA2: case 0xA3: case 0xC6: case 0xC7:
    case 0xCB: case 0xCD:
        return fixed(dq);
    default: break;
    }
    // Fused multiply-add: packed forms in even columns (and 96-98), scalar forms in the odd ones;
    // with F2, 9A/9B/AA/AB are the four-iteration forms that read 16 bytes.
    const std::uint8_t column = e.op & 0x0F;
    // e.g. 0x98 (column 8) is packed and scales by the vector, or by dq when broadcast; 0x99
    // (column 9, odd) is scalar and fixed(dq); 0x97 is odd but below column 9, so it counts as
    // packed.
    if ((e.op >= 0x96 && e.op <= 0x9F) || (e.op >= 0xA6 && e.op <= 0xAF) || (e.op >= 0xB6 && e.op <= 0xBF)) {
        if (e.pp == 3) return fixed(16);
        const bool scalar = column >= 9 && (column & 1) == 1;
        return scalar ? fixed(dq) : full(dq);
    }
    return none_known();
}

// Map 3 (0F 3A); with no prefix, some columns are the FP16 forms of the 66 ones.
DisplacementTuple map3_tuple(const EvexFields& e) {
    const std::uint8_t dq = e.w ? 8 : 4;
    const bool fp16 = e.pp == 0;
    switch (e.op) {
    case 0x00: case 0x01: case 0xCE: case 0xCF: return full(8);
    case 0x03: case 0x04: case 0x05: case 0x1E: case 0x1F: case 0x23: case 0x25: case 0x43: case 0x50:
    case 0x54: case 0x71: case 0x73:
        return full(dq);
    // e.g. 0x08 with no prefix is full(2), with 66 full(4).
    case 0x08: return fp16 ? full(2) : full(4);
    case 0x09: return full(8);
    case 0x0A: return fp16 ? fixed(2) : fixed(4);
    case 0x0B: return fixed(8);
    case 0x26: case 0x56: case 0x66: return fp16 ? full(2) : full(dq);
    case 0x27: case 0x57: case 0x67: return fp16 ? fixed(2) : fixed(dq);
    case 0x0F: case 0x3E: case 0x3F: case 0x42: case 0x44: case 0x70: case 0x72: return part(1);
    case 0x14: case 0x20: return fixed(1);
    case 0x15: return fixed(2);
    case 0x16: case 0x22: case 0x51: case 0x55: return fixed(dq);
    case 0x17: case 0x21: return fixed(4);
    case 0x18: case 0x19: case 0x38: case 0x39: return fixed(16);
    case 0x1A: case 0x1B: case 0x3A: case 0x3B: return fixed(32);
    case 0x1D: return part(2);
    case 0xC2: return e.pp == 2 ? fixed(2) : full(2);
    default: return none_known();
    }
}

// Map 5 (AVX512-FP16).
DisplacementTuple map5_tuple(const EvexFields& e) {
    const std::uint8_t dq = e.w ? 8 : 4;
    switch (e.op) {
    case 0x10: case 0x11: case 0x2C: case 0x2D: case 0x2E: case 0x2F: case 0x6E: case 0x7E: return fixed(2);
    case 0x1D: return e.pp == 0 ? fixed(4) : full(4);
    case 0x2A: return fixed(dq);
    case 0x51: case 0x58: case 0x59: case 0x5C: case 0x5D: case 0x5E: case 0x5F:
        return e.pp == 2 ? fixed(2) : full(2);
    case 0x5A:
        // quarter(2): a 64-byte vector gives 16, a broadcast gives 2.
        if (e.pp == 0) return quarter(2);
        if (e.pp == 1) return full(8);
        return e.pp == 2 ? fixed(2) : fixed(8);
    case 0x5B: return e.pp == 0 ? full(dq) : half(2);
    case 0x78: case 0x79:
        if (e.pp == 0) return half(2);
        return e.pp == 1 ? quarter(2) : fixed(2);
    case 0x7A:
        if (e.pp == 1) return quarter(2);
        return full(dq);
    case 0x7B: return e.pp == 1 ? quarter(2) : fixed(dq);
    case 0x7C: case 0x7D: return full(2);
    default: return none_known();
    }
}

// Map 6 (AVX512-FP16).
DisplacementTuple map6_tuple(const EvexFields& e) {
    switch (e.op) {
    case 0x13: return e.pp == 0 ? fixed(2) : half(2);
    case 0x2C: case 0x42: case 0x4C: case 0x4E: return full(2);
    case 0x2D: case 0x43: case 0x4D: case 0x4F: return fixed(2);
    case 0x56: case 0xD6: return full(4);
    case 0x57: case 0xD7: return fixed(4);
    default: break;
    }
    const std::uint8_t column = e.op & 0x0F;
    // Same column rule as map 2, with 2-byte elements and no 16-byte F2 forms.
    if ((e.op >= 0x96 && e.op <= 0x9F) || (e.op >= 0xA6 && e.op <= 0xAF) || (e.op >= 0xB6 && e.op <= 0xBF)) {
        const bool scalar = column >= 9 && (column & 1) == 1;
        return scalar ? fixed(2) : full(2);
    }
    return none_known();
}

}  // namespace

std::uint8_t evex_displacement_scale(const EvexFields& e, std::uint8_t vector_length_code, bool broadcast) {
    DisplacementTuple tuple;
    switch (e.map) {
    case 1: tuple = map1_tuple(e); break;
    case 2: tuple = map2_tuple(e); break;
    case 3: tuple = map3_tuple(e); break;
    case 5: tuple = map5_tuple(e); break;
    case 6: tuple = map6_tuple(e); break;
    default: break;
    }
    // Checked after the lookup; codes 0, 1 and 2 give vectors of 16, 32 and 64 bytes.
    if (vector_length_code > 2) return 0;
    const unsigned vector = 16u << vector_length_code;
    switch (tuple.kind) {
    case DisplacementTuple::unknown: return 0;
    // e.g. opcode 0x58 in map 1 with 66 and W set is full(8): a 64-byte vector gives 64, or 8 when
    // broadcast; its F3 form is fixed(4) and gives 4.
    case DisplacementTuple::full: return static_cast<std::uint8_t>(broadcast ? tuple.size : vector);
    case DisplacementTuple::half: return static_cast<std::uint8_t>(broadcast ? tuple.size : vector / 2);
    case DisplacementTuple::quarter: return static_cast<std::uint8_t>(broadcast ? tuple.size : vector / 4);
    // Broadcast does not change these; part(1) is the whole vector.
    case DisplacementTuple::vector_part: return static_cast<std::uint8_t>(vector / tuple.size);
    case DisplacementTuple::fixed: return tuple.size;
    // A 16-byte vector reads 8 bytes, wider ones the whole vector.
    case DisplacementTuple::movddup: return static_cast<std::uint8_t>(vector == 16 ? 8 : vector);
    }
    // Reached only when kind holds a value outside the enum.
    return 0;
}

}  // namespace hook_engine
