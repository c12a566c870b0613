/*
 * These are queries over the shared game state. Each one finds the player or vendor by its object
 * and answers with a sentinel when none matches. offer() returns a mutable pointer into the
 * vendor's offer list, and stock() and preview() read fields from it.
 */
#include "sim/world_readings.hpp"

#include "sim/item_instance.hpp"
#include "sim/native_functions.hpp"

namespace sim {

int64_t funds(const RC::Unreal::UObject* character) {
    const Player* player = find_player(character);
    // -1 cannot be confused with real funds only as long as funds stay non-negative.
    return player != nullptr ? player->funds : -1;
}

int64_t funds_in(const RC::Unreal::UObject* character, NameKey currency) {
    Player* player = find_player(character);
    return player != nullptr ? wallet(*player, currency) : -1;
}

std::vector<InventoryItem> inventory(const RC::Unreal::UObject* character) {
    std::vector<InventoryItem> items;
    const Player* player = find_player(character);
    if (player == nullptr) return items;
    // Each item is read through view_item in inventory order, so quantities and grades reflect the
    // objects at call time.
    for (RC::Unreal::UObject* item : player->inventory) {
        const ItemView view = view_item(item);
        items.push_back(InventoryItem{item, view.templateName, view.quantity, view.grade, view.databaseId});
    }
    return items;
}

VendorOffer* offer(const RC::Unreal::UObject* vendor, NameKey templateName) {
    Vendor* entry = find_vendor(vendor);
    return entry != nullptr ? find_offer(*entry, templateName) : nullptr;
}

int32_t stock(const RC::Unreal::UObject* vendor, NameKey templateName) {
    const VendorOffer* found = offer(vendor, templateName);
    // kNotOffered is -2, which keeps it apart from -1, the unlimited stock value in the content
    // tables.
    return found != nullptr ? found->stock : kNotOffered;
}

RC::Unreal::UObject* preview(const RC::Unreal::UObject* vendor, NameKey templateName) {
    const VendorOffer* found = offer(vendor, templateName);
    return found != nullptr ? found->preview : nullptr;
}

void* vendor_row(const RC::Unreal::UObject* vendor) {
    const Vendor* entry = find_vendor(vendor);
    if (entry == nullptr) return nullptr;
    // The row comes from the game's own lookup on the vendor's row name, so it is null when the
    // table lacks that row.
    return game_row_lookup(game_state().vendorTable, entry->rowName, L"Inspection", 0);
}

}  // namespace sim
