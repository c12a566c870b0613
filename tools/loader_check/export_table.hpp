#pragma once
// The named exports of a PE32+ file on disk, read from its export directory through the section
// table, with every offset and count checked against the file: a damaged table is an error, never
// a read outside the file.
#include <cstdint>
#include <string>
#include <vector>

#include "tools/game_digests/pe_image.hpp"

struct ExportedName {
    std::string name;
    uint32_t rva;                   // 0 when the table names it without an address
    uint32_t namePointerOffset;     // file offsets of its entries, for tools that patch copies
    uint32_t nameOffset;
    uint32_t functionOffset;
};

struct ExportTable {
    std::vector<ExportedName> names;
};

// Reads every name of the export directory. False, with a one-line reason, when the directory or
// any of its arrays, names or addresses lies outside the file or the image.
bool read_export_table(const PeImage& image, ExportTable* table, std::string* error);
