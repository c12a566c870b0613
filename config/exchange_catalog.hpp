#pragma once
// The Exchange catalog: which item templates may be bought at which grades.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "config/keyed_table.hpp"

// Bit g set: grade g (0 to 5) may be bought. Always 1 to 63.
using ExchangeCatalog = KeyedTable<uint8_t>;
constexpr size_t kExchangeCatalogLimit = 16384;

// The reply when configuring fails for a reason no row explains (allocation, conversion).
constexpr const char* kExchangeCatalogNotConfigured = "The native Exchange catalog could not be configured.";

// Parses rows "NAME:MASK" into fresh. nullptr when every row is good, else the refusal text of the
// first bad row.
const char* parse_exchange_catalog(std::string_view text, ExchangeCatalog& fresh);

// The text is parsed where it lies, so the caller owns it for the call (the Lua functions pass
// their own copy of Lua's text).
// Replaces bridgeState.exchangeCatalog with the catalog text describes, or changes nothing.
// nullptr on success, else the refusal text. While a purchase is busy on this thread only the
// identical catalog is accepted, and then nothing changes. May throw on allocation failure, with
// the live catalog untouched.
const char* configure_exchange_catalog(std::string_view text);
