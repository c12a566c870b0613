// The game's two price functions. Both price an item instance by its template name and write the
// whole result record; a template the game does not sell gets status 1 and amount 0.
#include <cstring>
#include <limits>

#include "sim/native_functions.hpp"
#include "sim/price_table.hpp"

namespace {

constexpr uint8_t kQuoteOk = 0;
constexpr uint8_t kQuoteNotSold = 1;
constexpr uint8_t kQuoteTooLarge = 5;
// The game buys back at a quarter of its unit ask.
constexpr int64_t kBuyBackDivisor = 4;

NameKey item_template_name(const void* item) {
    NameKey name = 0;
    std::memcpy(&name, static_cast<const unsigned char*>(item) + kItemTemplateNameOffset, sizeof name);
    return name;
}

void write_quote(QuoteValue* out, uint8_t status, int32_t amount) {
    *out = QuoteValue{};
    out->currency = sim_currency();
    out->status = status;
    out->amount = amount;
}

}  // namespace

QuoteValue* game_unit_quote(QuoteValue* out, void* /*character*/, const void* /*buyTags*/, const void* /*buyItems*/,
                            void* item, bool /*flag*/) {
    if (out == nullptr) return out;
    int32_t unitPrice = 0;
    if (item == nullptr || !sim_item_price(item_template_name(item), &unitPrice)) {
        write_quote(out, kQuoteNotSold, 0);
        return out;
    }
    write_quote(out, kQuoteOk, unitPrice);
    return out;
}

QuoteValue* game_sell_quote(QuoteValue* out, void* /*character*/, uint64_t /*third*/, void* /*vendorRow*/, void* item,
                            uint64_t /*sixth*/, int32_t /*seventh*/, uint64_t /*eighth*/, int32_t quantity,
                            uint64_t /*tenth*/) {
    if (out == nullptr) return out;
    int32_t unitPrice = 0;
    if (item == nullptr || quantity < 1 || !sim_item_price(item_template_name(item), &unitPrice)) {
        write_quote(out, kQuoteNotSold, 0);
        return out;
    }
    const int64_t amount = static_cast<int64_t>(unitPrice) * quantity / kBuyBackDivisor;
    if (amount > std::numeric_limits<int32_t>::max()) {
        write_quote(out, kQuoteTooLarge, 0);
        return out;
    }
    write_quote(out, kQuoteOk, static_cast<int32_t>(amount));
    return out;
}
