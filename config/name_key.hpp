#pragma once
#include <cstdint>

#include "host/unreal.hpp"

// A game name as 64 bits: comparison index in the low half, number in the high half. This is
// byte for byte what a name field holds in game memory, so an 8-byte copy of one is its key.
using NameKey = uint64_t;

constexpr NameKey make_name_key(uint32_t comparisonIndex, uint32_t number) {
    return static_cast<NameKey>(comparisonIndex) | (static_cast<NameKey>(number) << 32);
}

// The two halves of a name as the loader hands them out (an opaque entry id and a signed number),
// read the one way this module reads them.
inline uint32_t comparison_index_of(const RC::Unreal::FName& name) { return name.GetComparisonIndex().ToUnstableInt(); }
inline uint32_t number_of(const RC::Unreal::FName& name) { return static_cast<uint32_t>(name.GetNumber()); }
inline NameKey name_key_of(const RC::Unreal::FName& name) { return make_name_key(comparison_index_of(name), number_of(name)); }
