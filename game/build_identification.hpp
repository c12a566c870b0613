#pragma once
// Identification of the running game build by SHA-256 digests of ranges of its machine code.
//
// identify_game_build() is the entry the installers call: it checks the process's main executable
// against known_game_builds(). identify_game_build_in() is the same operation over a table and an
// image base the caller chooses, with the same semantics in full: a success is remembered in
// bridgeState.identifiedBuild and returned by every later call of either function without hashing
// (tests clear that field to start over); a failure is not remembered.
#include <windows.h>

#include <bcrypt.h>

#include <cstdint>
#include <span>

#include "game/game_build.hpp"

inline constexpr char kNoMatchingBuildMessage[] = "The installed game has no matching native merchant interface.";

// True when the range's bytes at imageBase + range.rva hash to range.digest. Refused (false)
// without reading: size 0 or above kMaxHashedRangeSize, rva 0, a digest that is not exactly 64
// characters, an address range that wraps. Any unreadable byte or a failed hash also gives false.
// The comparison is exact against lowercase hexadecimal.
bool hashed_range_matches(uintptr_t imageBase, const HashedRange& range, BCRYPT_ALG_HANDLE algorithm);

// The build whose ten ranges all match, scanning the table in order and stopping an entry at its
// first mismatching range. Null when the SHA-256 provider cannot be opened (lastMessage
// unchanged), or when no entry or more than one matches (lastMessage = kNoMatchingBuildMessage).
// A new identification writes the build's label to the native log.
const GameBuild* identify_game_build_in(std::span<const GameBuild> table, uintptr_t imageBase);

// identify_game_build_in(known_game_builds(), game_image_base()).
const GameBuild* identify_game_build();

// How many ranges have been read in full and hashed since the module was loaded; lets callers see
// that a remembered identification hashes nothing. Game thread only, like the rest.
uint64_t hashed_range_count();
