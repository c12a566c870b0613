// The game's shop purchase entry: it asks the item grant for the bought stack with the shop's
// grant kind.
#include "sim/native_functions.hpp"

void game_purchase_entry(void* character, void* vendor, const uint64_t* templateId, int32_t quantity) {
    if (character == nullptr || vendor == nullptr || templateId == nullptr || quantity < 1) return;
    SimItemDescription description{};
    description.templateName = *templateId;
    description.quantity = quantity;
    alignas(16) unsigned char result[kGrantResultSize] = {};
    game_item_grant(result, vendor, character, &description, kShopPurchaseGrantKind, nullptr);
}
