#pragma once
// The three configuration texts at their limits, with every row's name loaded in the game's name
// table, and the bare work any configuration of them must do: copy the text, split its lines, make
// one find-only name lookup per row and insert its key into a hash map.
#include <string>
#include <vector>

namespace bench {

struct MaximalText {
    const char* function;          // the Lua function that takes it
    std::string text;
    std::vector<std::wstring> names;  // row names in row order, as the engine is asked for them
};

// configureCatalog: 16384 rows, 2 MiB; configurePrices: 8192 rows; configurePolicy: 8192 rows and
// the default row. Adds the rows' names (and "Solaris") to the name table.
std::vector<MaximalText> maximal_texts();

// The baseline work on one text; returns the rows inserted.
size_t bare_configuration(const MaximalText& text);

}  // namespace bench
