#pragma once
// The signature file: the learned ranges as text, a version line, then a checksum line over the
// rest so that a hand edit is noticed. Every number is range-checked when read.
//
//   game_port signatures 1
//   checksum <sha256 of everything after this line>
//   range <index> <rva> <size>
//   undecodable <offset>                        (only for a range that could not be decoded)
//   bytes <normalized bytes, hex>
//   item <offset> <length> <i|t|b|c>            (instruction, offset table, byte table, cut tail)
//   field <offset> <b|d|m|t> <referent hex or ->  (branch, data, image base, table)
//   end
#include <string>
#include <vector>

#include "tools/game_port/range_signature.hpp"

// False only when SHA-256 is unavailable.
bool signature_text(const std::vector<RangeSignature>& signatures, std::string* text);

// "" on success, else why the text is not a signature file this tool wrote.
std::string read_signature_text(const std::string& text, std::vector<RangeSignature>* signatures);
