#pragma once
// Whether the bytes of a range in the executable file are the bytes the running game has, so that
// a digest taken here can ever match one taken in memory.
#include <cstddef>
#include <cstdint>
#include <string>

#include "tools/game_digests/pe_image.hpp"

// Shannon entropy of the bytes, in bits per byte (0 to 8).
double byte_entropy(const uint8_t* bytes, size_t size);

// Code sections at least this large whose entropy reaches the limit look compressed or encrypted:
// machine code stays well below it.
constexpr size_t kSmallestJudgedSection = 4096;
constexpr double kPackedEntropy = 7.2;

// Why the range's bytes in the file cannot be the game's code in memory, as the rest of a line
// that begins with the range's name; "" when they can be. Refused: a range outside the file data
// of the sections, in a section whose code the file does not hold (raw size 0 or cut short), in a
// section that is not executable, in writable code, in code that looks packed or encrypted, or a
// range that base relocations patch.
std::string range_source_problem(const PeImage& image, uint32_t rva, uint32_t size);
