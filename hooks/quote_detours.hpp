#pragma once
#include "hooks/quote_value.hpp"

// Unit ask: the customization policy applied to what a merchant asks for one unit.
QuoteValue* unit_quote_detour(QuoteValue* out, void* character, void* buyTags, void* buyItems, void* item, bool flag);

// Buy-back: at least half the unit ask per unit sold, then the policy's buy-back factor or fixed
// price; counts what it sees for the capabilities query.
QuoteValue* sell_quote_detour(QuoteValue* out, void* character, uint64_t third, void* vendorRow, void* item,
                              uint64_t sixth, int32_t seventh, uint64_t eighth, int32_t quantity, uint64_t tenth);
