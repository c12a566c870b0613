#pragma once
#include <cstdint>

#include "config/merchant_policy_entry.hpp"
#include "hooks/quote_value.hpp"

// amount = ceil(base x round(factor x 10^6) / 10^6). A factor below one millionth, a negative
// base or a result past 2147483647 marks the quote status 5 with amount 0 instead. True when the
// quote's amount changed (always in the status-5 case).
bool scale_price(QuoteValue& quote, int64_t base, double factor);

// Both factors finite within [0.000001, 1000000000], both unit prices within [0, 1000000000].
bool is_valid_price_entry(const MerchantPolicyEntry& entry);
