// EVEX's compressed displacement: a disp8 counts in units of N bytes, where N follows from the
// opcode's tuple type in the manuals' tables, the vector length and whether the operand broadcasts.
#pragma once

#include <cstdint>

namespace hook_engine {

struct EvexFields {
    std::uint8_t map;
    std::uint8_t op;
    std::uint8_t pp;   // 0: none, 1: 66, 2: F3, 3: F2
    bool w;
    std::uint8_t reg;  // ModRM.reg, for the groups
};

// N of disp8*N for the form (vector_length_code: EVEX.L'L), or 0 when the tables here do not know it.
std::uint8_t evex_displacement_scale(const EvexFields& e, std::uint8_t vector_length_code, bool broadcast);

}  // namespace hook_engine
