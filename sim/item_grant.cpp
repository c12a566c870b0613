// The game's item grant: builds an item instance from the description and gives it to the
// recipient. The result holds the item, its quantity and, at byte 32, whether an item was granted.
#include <cstring>

#include "sim/game_state.hpp"
#include "sim/item_instance.hpp"
#include "sim/item_templates.hpp"
#include "sim/native_functions.hpp"
#include "sim/sim_ledger.hpp"

// context and extra are ignored, and the result buffer is returned in every case, so callers can
// tell success only from the granted byte.
void* game_item_grant(void* result, void* /*context*/, void* recipient, const SimItemDescription* description,
                      uint8_t kind, void* /*extra*/) {
    if (result == nullptr) return result;
    auto* bytes = static_cast<unsigned char*>(result);
    // Clearing before any check means a refused grant leaves item, quantity and the granted flag
    // all zero.
    std::memset(bytes, 0, kGrantResultClearedBytes);
    if (description == nullptr) return result;
    sim::Player* player = sim::find_player(recipient);
    const sim::ItemTemplate* itemTemplate = sim::find_item_template(description->templateName);
    // For example, 25 units of a template that stacks 20 are refused outright rather than split.
    if (player == nullptr || itemTemplate == nullptr || description->quantity < 1 ||
        description->quantity > itemTemplate->stackSize || description->grade < 0 ||
        description->grade > sim::kHighestGrade) {
        return result;
    }
    RC::Unreal::UObject* item = sim::spawn_item(description->templateName, description->quantity,
                                                static_cast<uint8_t>(description->grade));
    if (item == nullptr) return result;
    sim::give_item(item, player->character);
    player->inventory.push_back(item);
    // The grant is recorded before the result is filled in.
    sim::record_grant(sim::GrantRecord{description->templateName, description->quantity, description->grade, kind,
                                       recipient});

    std::memcpy(bytes + kGrantResultItemOffset, &item, sizeof item);
    std::memcpy(bytes + kGrantResultQuantityOffset, &description->quantity, sizeof description->quantity);
    bytes[kGrantResultGrantedOffset] = 1;
    // The listener runs last, once the item is in the inventory and the result is complete, so a
    // listener that reenters the game sees the finished grant.
    if (sim::game_state().grantListener) sim::game_state().grantListener(player->character, item);
    return result;
}
