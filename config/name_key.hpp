#pragma once
#include <cstdint>

// A game name as 64 bits: comparison index in the low half, number in the high half. This is
// byte for byte what a name field holds in game memory, so an 8-byte copy of one is its key.
using NameKey = uint64_t;

constexpr NameKey make_name_key(uint32_t comparisonIndex, uint32_t number) {
    return static_cast<NameKey>(comparisonIndex) | (static_cast<NameKey>(number) << 32);
}
