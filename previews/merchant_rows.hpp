#pragma once
#include <array>
#include <cstdint>
#include <string_view>

#include "config/name_key.hpp"

// The vendor-table rows of the merchants whose prices the module manages, in cache order.
inline constexpr std::array<const char*, 5> kMerchantIdentities{
    "TradingPost_Vendor1", "TradingPost_Vendor2", "TradingPost_Vendor3", "TradingPost_Vendor4",
    "Exchange_Replacement_Vendor"};

inline constexpr wchar_t kVendorTablePath[] = L"/Game/Dune/Systems/Trading/DT_VendorTable.DT_VendorTable";
constexpr uintptr_t kVendorRowBytes = 208;
// Where a vendor row keeps what the player can buy: the item tags and the specific items.
constexpr uintptr_t kRowBuyTagsOffset = 16;
constexpr uintptr_t kRowBuyItemsOffset = 48;

// The game's data-table row lookup: (table, row name, context text, 0) -> row or null.
using VendorRowLookup = void* (*)(void* table, NameKey rowName, const wchar_t* context, int32_t reserved);

// The row of that name in the vendor table, asked of the game's row lookup with the name made in
// find mode (so no name is added); 0 when the lookup is not known yet or the game has no such row.
uint64_t look_up_vendor_row(void* table, std::string_view rowName, const wchar_t* context);

// The row is one of the five merchants' rows in the current vendor table. Resolves the rows again
// when the table object changed; any doubt gives false and keeps the previous cache.
bool is_merchant_vendor_row(uint64_t row);
