// The game's shop purchase entry. It checks the vendor's offer, the stock and the buyer's funds,
// takes payment and stock, then asks the item grant for the bought items, one stack per call,
// with the shop's grant kind. Whatever the grant did not hand out is refunded.
//
// The frame holds no object with a destructor: a grant that ends by an exception abandons it.
#include <cstring>

#include "sim/game_state.hpp"
#include "sim/item_templates.hpp"
#include "sim/native_functions.hpp"
#include "sim/shop_preview_layout.hpp"
#include "sim/sim_ledger.hpp"

namespace {

constexpr size_t kRowBuyTagsOffset = 16;
constexpr size_t kRowBuyItemsOffset = 48;

// The vendor's unit ask for the offer, from the game's unit quote over the vendor's row.
bool vendor_unit_ask(const sim::Player& buyer, const sim::Vendor& vendor, const sim::VendorOffer& offer,
                     int32_t& unitAsk) {
    auto* row = static_cast<unsigned char*>(
        game_row_lookup(sim::game_state().vendorTable, vendor.rowName, L"Shop purchase", 0));
    if (row == nullptr || offer.preview == nullptr) return false;
    void* item = sim::shop_field<void*>(offer.preview, sim::kShopItemItemOffset);
    sim::QuoteValue quote{};
    if (game_unit_quote(&quote, buyer.character, row + kRowBuyTagsOffset, row + kRowBuyItemsOffset, item, true) !=
            &quote ||
        quote.status != sim::kQuoteOk || quote.currency != sim::currency() || quote.amount < 0) {
        return false;
    }
    unitAsk = quote.amount;
    return true;
}

}  // namespace

void game_purchase_entry(void* character, void* vendor, const uint64_t* templateId, int32_t quantity) {
    sim::note_purchase_call();
    if (templateId == nullptr || quantity < 1) return;
    sim::Player* buyer = sim::find_player(character);
    sim::Vendor* seller = sim::find_vendor(vendor);
    if (buyer == nullptr || seller == nullptr) return;
    sim::VendorOffer* offer = sim::find_offer(*seller, *templateId);
    if (offer == nullptr) return;
    const sim::ItemTemplate* granted = sim::find_item_template(offer->grantedTemplate);
    if (granted == nullptr) return;
    if (offer->stock != sim::kUnlimitedStock && offer->stock < quantity) return;
    int32_t unitAsk = 0;
    if (!vendor_unit_ask(*buyer, *seller, *offer, unitAsk)) return;
    const int64_t cost = int64_t{unitAsk} * quantity;
    if (buyer->funds < cost) return;

    buyer->funds -= cost;
    sim::take_stock(*offer, quantity);

    SimItemDescription description{};
    description.templateName = offer->grantedTemplate;
    description.grade = offer->grade;
    alignas(16) unsigned char ownResult[kGrantResultSize];
    void* const route = sim::game_state().grantResultRoute;
    void* const result = route != nullptr ? route : ownResult;
    int32_t grantedQuantity = 0;
    while (grantedQuantity < quantity) {
        const int32_t left = quantity - grantedQuantity;
        description.quantity = left < granted->stackSize ? left : granted->stackSize;
        void* returned = game_item_grant(result, vendor, character, &description, kShopPurchaseGrantKind, nullptr);
        if (returned == nullptr || static_cast<const unsigned char*>(returned)[kGrantResultGrantedOffset] == 0) break;
        grantedQuantity += description.quantity;
    }

    const int32_t missing = quantity - grantedQuantity;
    if (missing > 0) {
        buyer->funds += int64_t{unitAsk} * missing;
        sim::return_stock(*offer, missing);
    }
    sim::record_purchase(sim::PurchaseRecord{*templateId, quantity, grantedQuantity,
                                             int64_t{unitAsk} * grantedQuantity, description.grade});
}
