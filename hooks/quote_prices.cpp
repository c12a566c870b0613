/*
 * Computes the customized unit ask and the buy-back price from a policy entry, with scale_price
 * producing every scaled amount and its overflow status.
 */
#include "hooks/quote_prices.hpp"

#include <algorithm>

#include "config/merchant_policy_lookup.hpp"
#include "previews/price_scaling.hpp"

bool customize_unit_ask(QuoteValue& quote, const MerchantPolicyEntry& policy) {
    if (!customizes_unit_ask(policy) || !is_usable_ask_status(quote.status) || quote.amount < 0 ||
        !is_valid_price_entry(policy)) {
        return false;
    }
    const int64_t base = policy.buyUnitPrice != 0 ? policy.buyUnitPrice : quote.amount;
    return scale_price(quote, base, policy.buyFactor);
}

int64_t fair_floor(const BuyBackTerms& terms) {
    if (terms.ask < 0) return -1;
    // Half the ask, rounded up: ask 7 gives 4 per unit, and with playerUnitPrice 3 and quantity 2
    // the floor is 3 × 2 = 6.
    int64_t perUnit = (terms.ask + 1) / 2;
    if (terms.playerUnitPrice >= 0) perUnit = std::min(perUnit, terms.playerUnitPrice);
    return perUnit * terms.quantity;
}

void price_buy_back(QuoteValue& quote, const BuyBackTerms& terms, const MerchantPolicyEntry& policy) {
    if (policy.sellUnitPrice != 0) {
        scale_price(quote, int64_t{policy.sellUnitPrice} * terms.quantity, policy.sellFactor);
        return;
    }
    QuoteValue paid = quote;
    scale_price(paid, terms.gameAmount, policy.sellFactor);
    const int64_t floor = fair_floor(terms);
    // The floor counts only above the game's amount and only when the factored game amount fit; an
    // overflowed paid keeps status 5.
    if (floor > terms.gameAmount && paid.status != kQuoteStatusOverflow) {
        QuoteValue raised = quote;
        scale_price(raised, floor, policy.sellFactor);
        if (raised.status != kQuoteStatusOverflow) {
            int64_t amount = raised.amount;
            if (terms.playerUnitPrice >= 0) amount = std::min(amount, terms.playerUnitPrice * terms.quantity);
            // Only ever raises: a capped floor at or below the factored game amount leaves paid as
            // it is.
            if (amount > paid.amount) paid.amount = static_cast<int32_t>(amount);
        }
    }
    quote = paid;
}
