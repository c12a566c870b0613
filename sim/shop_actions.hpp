#pragma once
// Buying and selling as the game's player does it: through the character's reflected RPCs
// ServerPurchaseShopItems and ServerSellShopItems, whose game side runs the native purchase entry
// or the sale below.
#include <cstdint>

#include "config/name_key.hpp"
#include "host/unreal_objects.hpp"

namespace sim {

// Calls ServerPurchaseShopItems (Vendor, ItemTemplateId, Quantity) on the character. True when
// the game took payment and granted at least one item.
bool buy(RC::Unreal::UObject* character, RC::Unreal::UObject* vendor, NameKey templateName, int32_t quantity);

// Calls ServerSellShopItems (Vendor, ItemDatabaseId, Quantity) on the character. True when the
// game bought the items.
bool sell(RC::Unreal::UObject* character, RC::Unreal::UObject* vendor, uint64_t itemDatabaseId, int32_t quantity);

// The game side of ServerSellShopItems: the vendor pays the game's sell quote for that many items
// of the stack, in the quote's currency, and takes them back into its stock when it offers the
// template. A quote that is no valid ask or has a negative amount buys nothing.
bool game_sell_shop_items(RC::Unreal::UObject* character, RC::Unreal::UObject* vendor, uint64_t itemDatabaseId,
                          int32_t quantity);

}  // namespace sim
