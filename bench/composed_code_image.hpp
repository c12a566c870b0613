#pragma once
// A PE32+ image composed of the code sections of many DLLs, with their function tables moved
// along: real compiler output in the amounts of a game executable, for the porting benchmark.
#include <cstdint>
#include <string>
#include <vector>

struct ComposedPiece {
    std::vector<uint8_t> code;         // one DLL's code sections, back to back
    std::vector<uint32_t> functions;   // begin, end pairs counted from the piece's start
};

// The code sections and function-table entries of a 64-bit PE DLL; false when it is not one.
bool read_code_piece(const std::vector<uint8_t>& dll, ComposedPiece* piece);

struct ComposedImage {
    std::vector<uint8_t> bytes;         // the whole PE file
    std::vector<uint32_t> pieceRvas;    // where each piece's code begins
};

// Lays the pieces in this order, then `mirrored` more copies of all of them byte-reversed (the
// same bytes to search through, without repeating a function), into one code section; only the
// pieces themselves get function-table entries.
ComposedImage compose_code_image(const std::vector<ComposedPiece>& pieces, const std::vector<size_t>& order,
                                 unsigned mirrored);
