#pragma once
// A data table of the simulated game: rows found by their row name.
#include <cstdint>

#include "config/name_key.hpp"

struct SimDataTableRow {
    NameKey rowName;
    void* row;
};

struct SimDataTable {
    const SimDataTableRow* rows;
    uint32_t rowCount;
};
