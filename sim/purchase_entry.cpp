// The game's shop purchase entry. It checks the vendor's offer, the stock and the buyer's funds,
// takes payment and stock, then asks the item grant for the offer's gift, if any, and for the
// bought items, one stack per call, all with the shop's grant kind. Whatever the grant did not
// hand out is refunded.
//
// As in the game, the refund is made by a settlement object on the entry's stack when the frame
// is left: code that leaves the frame without unwinding it keeps the payment and refunds nothing.
#include <cstring>

#include "sim/game_state.hpp"
#include "sim/item_templates.hpp"
#include "sim/native_functions.hpp"
#include "sim/shop_preview_layout.hpp"
#include "sim/sim_ledger.hpp"

namespace {

constexpr size_t kRowBuyTagsOffset = 16;
constexpr size_t kRowBuyItemsOffset = 48;

// The vendor's unit ask for the offer, from the game's unit quote over the vendor's row: a valid
// ask with an amount of at least 0, in the currency the buyer pays in.
bool vendor_unit_ask(const sim::Player& buyer, const sim::Vendor& vendor, const sim::VendorOffer& offer,
                     sim::QuoteValue& ask) {
    auto* row = static_cast<unsigned char*>(
        game_row_lookup(sim::game_state().vendorTable, vendor.rowName, L"Shop purchase", 0));
    if (row == nullptr || offer.preview == nullptr) return false;
    void* item = sim::shop_field<void*>(offer.preview, sim::kShopItemItemOffset);
    sim::QuoteValue quote{};
    if (game_unit_quote(&quote, buyer.character, row + kRowBuyTagsOffset, row + kRowBuyItemsOffset, item, true) !=
            &quote ||
        !sim::is_valid_ask(quote.status) || quote.amount < 0) {
        return false;
    }
    ask = quote;
    return true;
}

// Refunds what the grant did not hand out, returns it to stock and records the purchase, whenever
// the entry's frame is unwound.
class Settlement {
public:
    Settlement(int64_t& wallet, sim::VendorOffer& offer, const SimItemDescription& description, int32_t quantity,
               int32_t unitAsk)
        : m_wallet(wallet), m_offer(offer), m_description(description), m_quantity(quantity), m_unitAsk(unitAsk) {}
    Settlement(const Settlement&) = delete;
    Settlement& operator=(const Settlement&) = delete;
    ~Settlement() {
        const int32_t missing = m_quantity - granted;
        if (missing > 0) {
            m_wallet += int64_t{m_unitAsk} * missing;
            sim::return_stock(m_offer, missing);
        }
        sim::record_purchase(sim::PurchaseRecord{m_offer.templateName, m_quantity, granted,
                                                 int64_t{m_unitAsk} * granted, m_description.grade});
    }

    int32_t granted = 0;

private:
    int64_t& m_wallet;  // the buyer's funds in the ask's currency
    sim::VendorOffer& m_offer;
    const SimItemDescription& m_description;
    int32_t m_quantity;
    int32_t m_unitAsk;
};

bool grant_handed_out(const void* returned) {
    return returned != nullptr && static_cast<const unsigned char*>(returned)[kGrantResultGrantedOffset] != 0;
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
    sim::QuoteValue ask{};
    if (!vendor_unit_ask(*buyer, *seller, *offer, ask)) return;
    const int64_t cost = int64_t{ask.amount} * quantity;
    int64_t& funds = sim::wallet(*buyer, ask.currency);
    if (funds < cost) return;

    funds -= cost;
    sim::take_stock(*offer, quantity);

    SimItemDescription description{};
    Settlement settlement(funds, *offer, description, quantity, ask.amount);
    alignas(16) unsigned char ownResult[kGrantResultSize];
    void* const route = sim::game_state().grantResultRoute;
    void* const result = route != nullptr ? route : ownResult;
    if (offer->giftTemplate != 0) {
        SimItemDescription gift{};
        gift.templateName = offer->giftTemplate;
        gift.quantity = 1;
        void* const recipient = offer->giftRecipient != nullptr ? offer->giftRecipient : character;
        game_item_grant(result, vendor, recipient, &gift, kShopPurchaseGrantKind, nullptr);
    }
    description.templateName = offer->grantedTemplate;
    description.grade = offer->grade;
    while (settlement.granted < quantity) {
        const int32_t left = quantity - settlement.granted;
        description.quantity = left < granted->stackSize ? left : granted->stackSize;
        if (!grant_handed_out(
                game_item_grant(result, vendor, character, &description, kShopPurchaseGrantKind, nullptr))) {
            break;
        }
        settlement.granted += description.quantity;
    }
}
