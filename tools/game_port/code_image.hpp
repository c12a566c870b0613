#pragma once
// A game executable as the porting tool reads it: the PE32+ image, whether it is whole, its code
// sections, its function table sorted for lookups, and byte access by RVA that never reads past
// the file.
#include <cstdint>
#include <string>
#include <vector>

#include "tools/game_digests/pe_image.hpp"

struct FunctionExtent {
    uint32_t begin;
    uint32_t end;
};

struct CodeImage {
    PeImage pe;
    std::vector<const PeSection*> codeSections;  // executable sections whose bytes the file holds
    std::vector<FunctionExtent> functions;       // the exception table's entries, by begin address
    PeDirectory importAddresses;                 // the import address table
};

// Reads and checks the executable; "" when it can be used, else why not (one line, no path).
std::string load_code_image(const std::wstring& path, CodeImage* image);

// The same for bytes already in memory (moved in).
std::string parse_code_image(std::vector<uint8_t> bytes, CodeImage* image);

// The bytes of [rva, rva + size) when the whole range lies in one section's file data, else null.
const uint8_t* bytes_at(const CodeImage& image, uint32_t rva, uint32_t size);

// The code section whose file data holds [rva, rva + size), else null.
const PeSection* code_section_holding(const CodeImage& image, uint32_t rva, uint32_t size);

// How many bytes from rva to the end of the file data of the section holding rva (0: none).
uint32_t readable_bytes_from(const CodeImage& image, uint32_t rva);

// The function-table entry that begins exactly at rva, else null.
const FunctionExtent* function_beginning_at(const CodeImage& image, uint32_t rva);
