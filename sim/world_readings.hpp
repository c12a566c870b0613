#pragma once
// Looking at the simulated game: funds, inventories, vendors' stock and their shop previews.
#include <cstdint>
#include <vector>

#include "config/name_key.hpp"
#include "host/unreal_objects.hpp"
#include "sim/game_state.hpp"

namespace sim {

// Stock answer for a template the vendor does not offer.
constexpr int32_t kNotOffered = -2;

struct InventoryItem {
    RC::Unreal::UObject* item;
    NameKey templateName;
    int32_t quantity;
    uint8_t grade;
    uint64_t databaseId;
};

// The character's funds; -1 for a character that is not a player.
int64_t funds(const RC::Unreal::UObject* character);
// The character's funds in the currency, the game's own included; -1 when not a player.
int64_t funds_in(const RC::Unreal::UObject* character, NameKey currency);
// The character's items, oldest first; empty for a character that is not a player.
std::vector<InventoryItem> inventory(const RC::Unreal::UObject* character);
// The vendor's stock of the template: kUnlimitedStock, a count, or kNotOffered.
int32_t stock(const RC::Unreal::UObject* vendor, NameKey templateName);
// The ShopItemGuiData showing the vendor's offer of the template; null when not offered.
RC::Unreal::UObject* preview(const RC::Unreal::UObject* vendor, NameKey templateName);
// The vendor's offer of the template, to look at or change; null when not offered. Valid until
// the vendor gets another offer.
VendorOffer* offer(const RC::Unreal::UObject* vendor, NameKey templateName);
// The vendor's row in the vendor table, as the game's row lookup finds it; null when missing.
void* vendor_row(const RC::Unreal::UObject* vendor);

}  // namespace sim
