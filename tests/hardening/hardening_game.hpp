#pragma once
// The game's native functions that the module hooks and calls, played by the hardening tests: the
// sell quote, the unit quote, the item grant, the purchase entry and the vendor row lookup, with
// the shapes the detours expect and plain behaviour. They are ordinary compiled functions that are
// never inlined, so an installed detour really sits in front of them, and a build entry whose
// ranges point at them lets the module install its detours here as in the game.
#include <cstddef>
#include <cstdint>
#include <map>

#include "config/name_key.hpp"
#include "game/game_build.hpp"
#include "hooks/quote_value.hpp"

namespace hardening_game {

// The ten ranges of a build entry: the five functions at their roles, the hashed-only roles at a
// function of their own. Identification is not asked: the tests hand this entry over as the
// identified build.
GameBuild build_entry();

// Prices per template in one currency; a template without a price is not sold (status 1).
void set_price(NameKey templateName, int32_t unitPrice);
void set_currency(NameKey currency);
// The rows a vendor table object answers for.
void set_vendor_rows(const void* table, const std::map<NameKey, uint64_t>& rows);
// Items granted so far, and the grade the last grant carried.
uint64_t grant_count();
int32_t last_granted_grade();

// The entries themselves; a call goes through a detour installed on them.
QuoteValue* sell_quote(QuoteValue* out, void* character, uint64_t third, void* vendorRow, void* item, uint64_t sixth,
                       int32_t seventh, uint64_t eighth, int32_t quantity, uint64_t tenth);
QuoteValue* unit_quote(QuoteValue* out, void* character, void* buyTags, void* buyItems, void* item, bool flag);
void* item_grant(void* result, void* context, void* recipient, void* description, uint8_t kind, void* extra);
void purchase_entry(void* character, void* vendor, const uint64_t* templateId, int32_t quantity);
void* row_lookup(void* table, NameKey rowName, const wchar_t* context, int32_t reserved);

constexpr size_t kItemTemplateOffset = 96;
constexpr uint8_t kPurchaseGrantKind = 22;

}  // namespace hardening_game
