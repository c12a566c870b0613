#pragma once
// The arithmetic of the two quote detours, apart from where its inputs come from.
#include <cstdint>

#include "config/merchant_policy_entry.hpp"
#include "hooks/quote_value.hpp"

// The unit-ask policy on a game's unit ask: the entry's fixed unit price or the game's ask, times
// its unit-ask factor. Leaves the quote alone when the entry changes no unit ask, when the ask is
// not a usable one or when the entry is out of range. True when it changed the quote (status 5
// with amount 0 when the result does not fit).
bool customize_unit_ask(QuoteValue& quote, const MerchantPolicyEntry& policy);

// What the buy-back of one sale is judged against.
struct BuyBackTerms {
    int32_t gameAmount;       // the game's own amount for the stack, at least 0
    int32_t quantity;         // units sold, at least 1
    int64_t ask;              // the higher of reference price and game's unit ask; -1 when neither is known
    int64_t playerUnitPrice;  // what the player pays this merchant for one unit now; -1 when not buyable here
};

// The fair floor of a sale: half the ask per unit, rounded up, but never more per unit than the
// player pays to buy the item back from the same merchant. -1 when there is no ask.
int64_t fair_floor(const BuyBackTerms& terms);

// Rewrites quote (status 0, currency checked by the caller) to what the merchant pays:
// - with a fixed buy-back price: that price per unit times the buy-back factor;
// - otherwise the game's amount times the buy-back factor, raised to the fair floor times the
//   factor where that is higher. A raise never pays more than the player's unit price per unit,
//   also under a factor above 1, and a floor whose scaled amount cannot be represented is left
//   out, so the game's own amount (with the factor) stands.
// Amounts past 2147483647 that the policy itself makes get status 5 and amount 0.
void price_buy_back(QuoteValue& quote, const BuyBackTerms& terms, const MerchantPolicyEntry& policy);
