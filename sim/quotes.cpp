// The game's two price functions. Both price an item instance by its template name and write the
// whole result record; a template the game does not sell gets status 1 and amount 0. A test may
// shape what a vendor's quotes for a template finally say (sim/quote_shape.hpp).
#include <cstring>
#include <limits>

#include "sim/item_instance.hpp"
#include "sim/item_templates.hpp"
#include "sim/native_functions.hpp"
#include "sim/quote_shape.hpp"

namespace {

// The game buys back at a quarter of its unit ask; a later build of the game (update_builds/)
// changes the share.
#if !defined(SIM_BUY_BACK_DIVISOR)
#define SIM_BUY_BACK_DIVISOR 4
#endif
constexpr int64_t kBuyBackDivisor = SIM_BUY_BACK_DIVISOR;
// The unit quote is handed the row's ItemTagsThatPlayerCanBuy, this far into the row.
constexpr uintptr_t kRowBuyTagsOffset = 16;

const sim::ItemTemplate* template_of(const void* item) {
    if (item == nullptr) return nullptr;
    NameKey name = 0;
    std::memcpy(&name, static_cast<const unsigned char*>(item) + sim::kItemTemplateOffset, sizeof name);
    return sim::find_item_template(name);
}

void write_quote(sim::QuoteValue* out, uint8_t status, int32_t amount) {
    *out = sim::QuoteValue{};
    out->currency = sim::currency();
    out->status = status;
    out->amount = amount;
}

}  // namespace

sim::QuoteValue* game_unit_quote(sim::QuoteValue* out, void* /*character*/, const void* buyTags,
                                 const void* /*buyItems*/, void* item, bool /*flag*/) {
    if (out == nullptr) return out;
    const sim::ItemTemplate* itemTemplate = template_of(item);
    if (itemTemplate == nullptr) {
        write_quote(out, sim::kQuoteNotSold, 0);
        return out;
    }
    write_quote(out, sim::kQuoteOk, itemTemplate->unitPrice);
    const auto tags = reinterpret_cast<uintptr_t>(buyTags);
    if (tags >= kRowBuyTagsOffset) {
        sim::shape_quote(sim::QuoteFunction::Unit, reinterpret_cast<const void*>(tags - kRowBuyTagsOffset),
                         itemTemplate->name, *out);
    }
    return out;
}

// Nothing sold is worth nothing: quantity 0 is a plain quote of 0, a negative quantity is not sold.
sim::QuoteValue* game_sell_quote(sim::QuoteValue* out, void* /*character*/, uint64_t /*third*/, void* vendorRow,
                                 void* item, uint64_t /*sixth*/, int32_t /*seventh*/, uint64_t /*eighth*/,
                                 int32_t quantity, uint64_t /*tenth*/) {
    if (out == nullptr) return out;
    const sim::ItemTemplate* itemTemplate = template_of(item);
    if (itemTemplate == nullptr || quantity < 0) {
        write_quote(out, sim::kQuoteNotSold, 0);
        return out;
    }
    const int64_t amount = int64_t{itemTemplate->unitPrice} * quantity / kBuyBackDivisor;
    if (amount > std::numeric_limits<int32_t>::max()) {
        write_quote(out, sim::kQuoteTooLarge, 0);
    } else {
        write_quote(out, sim::kQuoteOk, static_cast<int32_t>(amount));
    }
    sim::shape_quote(sim::QuoteFunction::Sell, vendorRow, itemTemplate->name, *out);
    return out;
}
