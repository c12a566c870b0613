#pragma once
#include <cstdint>

#include "config/name_key.hpp"

// The game's 16-byte price result.
struct QuoteValue {
    NameKey currency;
    uint8_t status;
    uint8_t padding[3];
    int32_t amount;
};
static_assert(sizeof(QuoteValue) == 16);

// Status codes under which the game's amount is a valid ask; 5 marks an amount that does not fit.
constexpr uint8_t kQuoteStatusOk = 0;
constexpr uint8_t kQuoteStatusOverflow = 5;
constexpr bool is_usable_ask_status(uint8_t status) { return status == 0 || status == 2 || status == 9; }

// The game's quote functions as the detours and callers see them.
using UnitQuoteFunction = QuoteValue* (*)(QuoteValue* out, void* character, void* buyTags, void* buyItems, void* item,
                                          bool flag);
using SellQuoteFunction = QuoteValue* (*)(QuoteValue* out, void* character, uint64_t third, void* vendorRow,
                                          void* item, uint64_t sixth, int32_t seventh, uint64_t eighth,
                                          int32_t quantity, uint64_t tenth);
