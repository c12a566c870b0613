#pragma once
// What the simulated game holds while it runs: players with funds and inventories, vendors with
// their offers, the vendor table and the session's settings. The native functions act on it.
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "config/name_key.hpp"
#include "host/unreal_objects.hpp"
#include "sim/quote_shape.hpp"

namespace sim {

using RC::Unreal::UClass;
using RC::Unreal::UObject;

constexpr int32_t kUnlimitedStock = -1;

struct Player {
    UObject* character;
    UObject* controller;
    bool local;                       // IsLocalPlayerController answers true for its controller
    int64_t funds;                    // in the game's currency
    std::map<NameKey, int64_t> otherFunds;  // in other currencies, by currency
    std::vector<UObject*> inventory;  // item instances, oldest first
};

struct VendorOffer {
    NameKey templateName;     // what the shop lists
    NameKey grantedTemplate;  // what a purchase hands out: the listed template unless mislabelled
    uint8_t grade;            // the listed item's grade, written into the grant's description
    int32_t stock;            // kUnlimitedStock, or how many are left
    UObject* preview;         // the ShopItemGuiData that shows the offer
    // A gift the purchase hands out before the bought items, with the shop's grant kind: one
    // unit of giftTemplate to giftRecipient (null: the buyer). None while giftTemplate is 0.
    NameKey giftTemplate = 0;
    UObject* giftRecipient = nullptr;
};

struct Vendor {
    UObject* object;
    NameKey rowName;  // the vendor's row in the vendor table
    std::vector<VendorOffer> offers;
};

// Runs after the grant gave an item, as the game's delegates do: listeners may call back into
// the game (buy again, for one).
using GrantListener = std::function<void(UObject* recipient, UObject* item)>;

struct GameState {
    UClass* itemClass = nullptr;
    UClass* characterClass = nullptr;
    UClass* controllerClass = nullptr;
    UClass* vendorClass = nullptr;
    UClass* shopItemClass = nullptr;
    UObject* vendorTable = nullptr;
    std::deque<Player> players;
    std::deque<Vendor> vendors;
    uint64_t nextDatabaseId = 1;
    bool soloPlay = true;
    std::map<std::wstring, int32_t> consoleVariables;
    // When set, purchases hand the grant this buffer for its result instead of their own.
    void* grantResultRoute = nullptr;
    GrantListener grantListener;
    std::vector<ShapedQuotes> quoteShapes;
};

GameState& game_state();
void reset_game_state();

Player* find_player(const void* character);
Player* find_player_by_controller(const void* controller);
Vendor* find_vendor(const void* vendor);
VendorOffer* find_offer(Vendor& vendor, NameKey templateName);
// The player's funds in the currency: `funds` for the game's own, otherwise what it holds of that one.
int64_t& wallet(Player& player, NameKey currency);

// Stock changes, mirrored into the offer's preview as the shop window shows them.
void take_stock(VendorOffer& offer, int32_t quantity);
void return_stock(VendorOffer& offer, int32_t quantity);

}  // namespace sim
