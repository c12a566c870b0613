#pragma once
// A data table object of the simulated game: the engine's object header, then the table's rows,
// found by row name. The row lookup receives the table object itself, as in the game.
#include <cstddef>
#include <cstdint>

#include "config/name_key.hpp"

namespace sim {

struct DataTableRow {
    NameKey rowName;
    void* row;
};

// Everything the engine keeps before a table's own fields: vtable, flags, internal index, class,
// name and outer.
constexpr size_t kObjectHeaderSize = 0x28;

struct DataTableObject {
    unsigned char header[kObjectHeaderSize];
    const DataTableRow* rows;
    uint32_t rowCount;
};
static_assert(offsetof(DataTableObject, rows) == kObjectHeaderSize);

}  // namespace sim
