#pragma once
// The C++ initializer text of known-build table entries, as the table in
// game/known_game_builds.cpp writes them.
#include <cstdint>
#include <string>
#include <vector>

struct DigestedRange {
    uint32_t rva;
    uint32_t size;
    std::string digest;
};

// One range: `         {0x047367F0, 1005, "<digest>"},` and a line end.
std::string range_initializer(const DigestedRange& range);

// A whole entry: label line, the ranges, closing braces.
std::string build_entry_initializer(const std::string& label, const std::vector<DigestedRange>& ranges);
