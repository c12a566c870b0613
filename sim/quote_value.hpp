#pragma once
// The game's 16-byte price result, as both quote functions write it.
#include <cstddef>
#include <cstdint>

#include "config/name_key.hpp"

namespace sim {

struct QuoteValue {
    NameKey currency;    // the currency the amount is stated in
    uint8_t status;      // the game's result code; 0 is a plain quote
    uint8_t padding[3];
    int32_t amount;
};
static_assert(sizeof(QuoteValue) == 16);
static_assert(offsetof(QuoteValue, currency) == 0);
static_assert(offsetof(QuoteValue, status) == 8);
static_assert(offsetof(QuoteValue, amount) == 12);

constexpr uint8_t kQuoteOk = 0;
constexpr uint8_t kQuoteNotSold = 1;
constexpr uint8_t kQuoteTooLarge = 5;

// The codes under which the game takes a quote's amount as a price: a plain quote and two others
// the game's pricing answers with.
constexpr bool is_valid_ask(uint8_t status) { return status == kQuoteOk || status == 2 || status == 9; }

}  // namespace sim
