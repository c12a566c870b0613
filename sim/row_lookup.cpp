// The game's data-table row lookup. The context text only names the caller in the game's own
// diagnostics, so it is not read here.
#include "sim/data_table.hpp"
#include "sim/native_functions.hpp"

void* game_row_lookup(const void* table, uint64_t rowName, const wchar_t* /*context*/, int32_t /*flags*/) {
    if (table == nullptr) return nullptr;
    const auto* dataTable = static_cast<const sim::DataTableObject*>(table);
    for (uint32_t i = 0; i < dataTable->rowCount; ++i) {
        if (dataTable->rows[i].rowName == rowName) return dataTable->rows[i].row;
    }
    return nullptr;
}
