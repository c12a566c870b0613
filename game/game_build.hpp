#pragma once
// A game build the module knows: ten ranges of the game executable's machine code, each with the
// SHA-256 digest its bytes must have. The index of a range gives its role in every build.
#include <cstddef>
#include <cstdint>
#include <span>

struct HashedRange {
    uint32_t rva;        // offset from the image base of the game executable; never 0
    uint32_t size;       // 1 to kMaxHashedRangeSize bytes
    const char* digest;  // 64 lowercase hexadecimal characters; "" until taken from the build
};

constexpr size_t kHashedRangeCount = 10;
constexpr uint32_t kMaxHashedRangeSize = 16384;

struct GameBuild {
    const char* label;  // written to the native log when the build is identified
    HashedRange ranges[kHashedRangeCount];
};

// Roles of the ranges. The others (0, 4, 5, 6, 7) are only hashed.
constexpr size_t kSellQuoteRange = 1;      // hook target of the sell-quote detour
constexpr size_t kUnitQuoteRange = 2;      // hook target of the unit-quote detour
constexpr size_t kItemGrantRange = 3;      // hook target of the item grant detour
constexpr size_t kPurchaseEntryRange = 8;  // hook target of the managed purchase detour
constexpr size_t kRowLookupRange = 9;      // the data-table row lookup, called directly

// The builds identification accepts, in the order they are tried: the seven game builds and, in
// builds configured with the simulated game, that game's entry last.
std::span<const GameBuild> known_game_builds();
