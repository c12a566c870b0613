#pragma once
// The merchant price catalog: one reference price per item, in the game's currency "Solaris".
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "config/keyed_table.hpp"

// Reference price of one unit, 1 to 2147483647.
using PriceCatalog = KeyedTable<int32_t>;
constexpr size_t kPriceCatalogLimit = 8192;

constexpr const char* kPriceCatalogNotConfigured = "The merchant price catalog could not be configured.";

// Parses rows "NAME:PRICE" into fresh. nullptr when every row is good, else the refusal text of
// the first bad row.
const char* parse_price_catalog(std::string_view text, PriceCatalog& fresh);

// The text is parsed where it lies, so the caller owns it for the call (the Lua functions pass
// their own copy of Lua's text).
// Replaces bridgeState.priceCatalog and currencyIdentity with what text describes (the empty
// text clears both), or changes nothing. nullptr on success, else the refusal text. May throw on
// allocation failure, with both fields untouched.
const char* configure_price_catalog(std::string_view text);
