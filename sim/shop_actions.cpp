/*
 * Sends the character's two shop RPCs through ProcessEvent with one 24-byte parameter block, and
 * judges success only by comparing ledger snapshots taken before and after the call. buy and sell
 * never touch inventories or funds themselves. The functions registered for those RPCs run
 * game_purchase_entry or game_sell_shop_items, and those change state and write the ledger.
 * game_sell_shop_items finds the stack by database id and prices it with the game's sell quote for
 * the vendor's table row. It then credits the wallet, shrinks or removes the stack, returns stock
 * to a matching offer and records the sale last.
 */
#include "sim/shop_actions.hpp"

#include <algorithm>
#include <cstring>

#include "sim/game_state.hpp"
#include "sim/item_instance.hpp"
#include "sim/native_functions.hpp"
#include "sim/sim_ledger.hpp"
#include "sim/sim_world.hpp"
#include "standin/ue4ss/standin.hpp"

namespace sim {
namespace {

// Both shop RPCs take (Vendor at 0, an 8-byte item key at 8, Quantity at 16).
struct ShopRpcParameters {
    RC::Unreal::UObject* vendor;
    uint64_t item;
    int32_t quantity;
    int32_t padding;
};
// Pins the block at 24 bytes, the block size both RPCs are defined with.
static_assert(sizeof(ShopRpcParameters) == 24);

void call_shop_rpc(RC::Unreal::UObject* character, RC::Unreal::UFunction* function, RC::Unreal::UObject* vendor,
                   uint64_t item, int32_t quantity) {
    // With no character or function nothing is sent, and buy and sell then see an unchanged ledger
    // and report false.
    if (character == nullptr || function == nullptr) return;
    // `item` carries either a template name key or an item database id; both fit in 64 bits.
    ShopRpcParameters parameters{vendor, item, quantity, 0};
    character->ProcessEvent(function, &parameters);
}

}  // namespace

bool buy(RC::Unreal::UObject* character, RC::Unreal::UObject* vendor, NameKey templateName, int32_t quantity) {
    const Ledger before = ledger();
    call_shop_rpc(character, simulated_world().serverPurchaseShopItems, vendor, templateName, quantity);
    const Ledger after = ledger();
    // A purchase that reached the grant but granted nothing still counts as a failure here.
    return after.purchases != before.purchases && after.lastPurchase.grantedQuantity > 0;
}

bool sell(RC::Unreal::UObject* character, RC::Unreal::UObject* vendor, uint64_t itemDatabaseId, int32_t quantity) {
    const uint64_t salesBefore = ledger().sales;
    call_shop_rpc(character, simulated_world().serverSellShopItems, vendor, itemDatabaseId, quantity);
    // game_sell_shop_items records a sale only after every check has passed, so the counter moves
    // only on a completed sale.
    return ledger().sales != salesBefore;
}

bool game_sell_shop_items(RC::Unreal::UObject* character, RC::Unreal::UObject* vendor, uint64_t itemDatabaseId,
                          int32_t quantity) {
    Player* seller = find_player(character);
    Vendor* buyer = find_vendor(vendor);
    if (seller == nullptr || buyer == nullptr || quantity < 1) return false;
    const auto held = std::find_if(seller->inventory.begin(), seller->inventory.end(), [&](RC::Unreal::UObject* item) {
        return view_item(item).databaseId == itemDatabaseId;
    });
    if (held == seller->inventory.end()) return false;
    RC::Unreal::UObject* item = *held;
    const ItemView view = view_item(item);
    // Asking for more than the found stack holds fails; other stacks are not added in.
    if (quantity > view.quantity) return false;

    void* row = game_row_lookup(game_state().vendorTable, buyer->rowName, L"Shop sale", 0);
    if (row == nullptr) return false;
    QuoteValue quote{};
    // The quote counts only when it was written into the buffer passed in, is a valid ask and is
    // not negative.
    if (game_sell_quote(&quote, character, 0, row, item, 0, 0, 0, quantity, 0) != &quote ||
        !is_valid_ask(quote.status) || quote.amount < 0) {
        return false;
    }
    wallet(*seller, quote.currency) += quote.amount;
    // Selling the whole stack removes and destroys the item. Otherwise the remainder is written
    // into the item, so 10 held with 4 sold leaves 6.
    if (quantity == view.quantity) {
        seller->inventory.erase(held);
        standin::destroy_object(item);
    } else {
        const int32_t left = view.quantity - quantity;
        std::memcpy(reinterpret_cast<unsigned char*>(item) + kItemQuantityOffset, &left, sizeof left);
    }
    // When the vendor has no offer of the template, the sold items are not returned to any stock.
    if (VendorOffer* offer = find_offer(*buyer, view.templateName)) return_stock(*offer, quantity);
    record_sale(SaleRecord{view.templateName, quantity, quote.amount});
    return true;
}

}  // namespace sim
