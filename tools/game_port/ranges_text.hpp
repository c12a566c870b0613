#pragma once
// The ranges file: lines `index rva size` (decimal or 0x hexadecimal), `#` comments, blank lines.
#include <string>
#include <vector>

#include "tools/game_port/range_signature.hpp"

// "" on success, else the line and what is wrong with it.
std::string read_ranges_text(const std::string& text, std::vector<RangeRequest>* ranges);

// The ten ranges of a build of the known-build table, indices 0 to 9; false for an unknown label.
bool known_build_ranges(const std::string& label, std::vector<RangeRequest>* ranges);

// A decimal or 0x hexadecimal number that fits 32 bits.
bool parse_number(const std::string& word, uint32_t* value);
