/*
 * Holds up to 64 template prices in a fixed array searched linearly, plus a separate currency
 * name, all kept at namespace scope.
 */
#include "sim/price_table.hpp"

namespace {

struct PriceEntry {
    NameKey templateName;
    int32_t unitPrice;
};

PriceEntry prices[kSimPriceCapacity];
size_t priceCount = 0;
NameKey currency = 0;

}  // namespace

bool sim_set_item_price(NameKey templateName, int32_t unitPrice) {
    for (size_t i = 0; i < priceCount; ++i) {
        // A template already listed has its price replaced even when the table is full.
        if (prices[i].templateName == templateName) {
            prices[i].unitPrice = unitPrice;
            return true;
        }
    }
    if (priceCount == kSimPriceCapacity) return false;
    prices[priceCount++] = PriceEntry{templateName, unitPrice};
    return true;
}

void sim_clear_item_prices() { priceCount = 0; }

// On a miss *unitPrice is left untouched; on a hit unitPrice must point at writable storage.
bool sim_item_price(NameKey templateName, int32_t* unitPrice) {
    for (size_t i = 0; i < priceCount; ++i) {
        if (prices[i].templateName == templateName) {
            *unitPrice = prices[i].unitPrice;
            return true;
        }
    }
    return false;
}

void sim_set_currency(NameKey value) { currency = value; }

NameKey sim_currency() { return currency; }
