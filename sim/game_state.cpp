/*
 * Holds the one simulated GameState as a function-local static and searches it linearly by
 * character, controller, vendor object or offer template, each search returning the first match or
 * null. Stock changes go through take_stock and return_stock, which also write the new count into
 * the offer's preview.
 */
#include "sim/game_state.hpp"

#include "sim/item_templates.hpp"
#include "sim/shop_preview_layout.hpp"

namespace sim {

GameState& game_state() {
    static GameState state;
    return state;
}

// The same object is reassigned, so references from game_state() stay valid, while pointers into
// its players, vendors or offers do not.
void reset_game_state() { game_state() = GameState{}; }

Player* find_player(const void* character) {
    for (Player& player : game_state().players) {
        if (player.character == character) return &player;
    }
    return nullptr;
}

Player* find_player_by_controller(const void* controller) {
    for (Player& player : game_state().players) {
        if (player.controller == controller) return &player;
    }
    return nullptr;
}

Vendor* find_vendor(const void* vendor) {
    for (Vendor& entry : game_state().vendors) {
        if (entry.object == vendor) return &entry;
    }
    return nullptr;
}

VendorOffer* find_offer(Vendor& vendor, NameKey templateName) {
    for (VendorOffer& offer : vendor.offers) {
        if (offer.templateName == templateName) return &offer;
    }
    return nullptr;
}

int64_t& wallet(Player& player, NameKey currencyName) {
    // Any other currency, even one never seen, is inserted into otherFunds with 0 by the map's
    // operator[].
    return currencyName == currency() ? player.funds : player.otherFunds[currencyName];
}

namespace {

void show_stock(const VendorOffer& offer) {
    if (offer.preview != nullptr) shop_field<int32_t>(offer.preview, kShopItemStockOffset) = offer.stock;
}

}  // namespace

void take_stock(VendorOffer& offer, int32_t quantity) {
    // Unlimited offers neither count down nor touch the preview.
    if (offer.stock == kUnlimitedStock) return;
    offer.stock -= quantity;
    show_stock(offer);
}

void return_stock(VendorOffer& offer, int32_t quantity) {
    if (offer.stock == kUnlimitedStock) return;
    offer.stock += quantity;
    show_stock(offer);
}

}  // namespace sim
