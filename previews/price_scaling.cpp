#include "previews/price_scaling.hpp"

#include <cmath>

namespace {
constexpr int64_t kMillionths = 1000000;
constexpr int64_t kLargestAmountInMillionths = int64_t{2147483647} * kMillionths;
}  // namespace

bool scale_price(QuoteValue& quote, int64_t base, double factor) {
    // llround of a huge or NaN factor is unspecified; anything that cannot be a valid factor is
    // handled by the same refusal as a factor below one millionth.
    const double scaled = factor * static_cast<double>(kMillionths);
    const int64_t m = (std::isfinite(scaled) && scaled < 9.2e18) ? std::llround(scaled) : 0;
    if (m < 1 || base < 0 || base > kLargestAmountInMillionths / m) {
        quote.status = kQuoteStatusOverflow;
        quote.amount = 0;
        return true;
    }
    const auto amount = static_cast<int32_t>((base * m + (kMillionths - 1)) / kMillionths);
    const bool changed = amount != quote.amount;
    quote.amount = amount;
    return changed;
}

bool is_valid_price_entry(const MerchantPolicyEntry& entry) {
    const auto validFactor = [](double factor) {
        return std::isfinite(factor) && factor >= 0.000001 && factor <= 1000000000.0;
    };
    const auto validPrice = [](int32_t price) { return price >= 0 && price <= 1000000000; };
    return validFactor(entry.buyFactor) && validFactor(entry.sellFactor) && validPrice(entry.buyUnitPrice) &&
           validPrice(entry.sellUnitPrice);
}
