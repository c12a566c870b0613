// Rounding and overflow of scaled prices, and the policy entry bounds.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "previews/price_scaling.hpp"

namespace {

// amountBefore is the quote's amount before scaling. status, amount and changed are the expected
// results for the given base and factor.
struct ScaleCase {
    int32_t amountBefore;
    int64_t base;
    double factor;
    uint8_t status;
    int32_t amount;
    bool changed;
};

class ScalePrice : public testing::TestWithParam<ScaleCase> {};

TEST_P(ScalePrice, RoundsUpToWholeUnitsOrMarksOverflow) {
    const ScaleCase& c = GetParam();
    // Currency 77 and status 0 are set so the test can check that scaling leaves the currency
    // alone and sets status only on failure.
    QuoteValue quote{77, 0, {}, c.amountBefore};
    EXPECT_EQ(scale_price(quote, c.base, c.factor), c.changed);
    EXPECT_EQ(quote.status, c.status);
    EXPECT_EQ(quote.amount, c.amount);
    EXPECT_EQ(quote.currency, 77u);
}

// The factor is rounded to whole millionths m, with halves rounding away from zero, and the price
// is base × m / 1000000 rounded up. For example 3 × 1.2345674 gives m = 1234567, and 3703701
// millionths rounds up to 4. A base outside 0..2147483647, an m of 0, a non-finite factor or a
// result too big for int32 gives status 5 and amount 0. The first case reports no change because
// 100 stays 100.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScalePrice,
    testing::Values(ScaleCase{100, 100, 1.0, 0, 100, false},               // unchanged
                    ScaleCase{0, 100, 1.0, 0, 100, true},
                    ScaleCase{0, 3, 1.2345674, 0, 4, true},                // m = 1234567, 3.703701 up
                    ScaleCase{9, 0, 1.0, 0, 0, true},
                    ScaleCase{5, 3, 0.0000004, 5, 0, true},                // m = 0
                    ScaleCase{5, 3, 0.0000005, 0, 1, true},                // halves round away: m = 1
                    ScaleCase{0, 2147483647, 1.0, 0, 2147483647, true},
                    ScaleCase{0, 2147483648, 1.0, 5, 0, true},
                    ScaleCase{0, -1, 1.0, 5, 0, true},
                    ScaleCase{0, 10, 1.25, 0, 13, true},
                    ScaleCase{0, 3, 0.3333333, 0, 1, true},                // 999999 millionths
                    ScaleCase{0, 1000000000000, 1000.0, 5, 0, true},
                    ScaleCase{0, 2, 1000000000.0, 0, 2000000000, true},
                    ScaleCase{0, 3, 1000000000.0, 5, 0, true},
                    ScaleCase{0, 1, std::numeric_limits<double>::quiet_NaN(), 5, 0, true},
                    ScaleCase{0, 1, std::numeric_limits<double>::infinity(), 5, 0, true}));

// A policy entry paired with whether is_valid_price_entry should accept it.
struct EntryCase {
    MerchantPolicyEntry entry;
    bool valid;
};

class PriceEntryBounds : public testing::TestWithParam<EntryCase> {};

TEST_P(PriceEntryBounds, FactorsAndPricesWithinRange) {
    EXPECT_EQ(is_valid_price_entry(GetParam().entry), GetParam().valid);
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Both factors must be finite and between 0.000001 and 1e9. The third field may not be negative.
// The fourth may be up to 1000000000 but not 1000000001.
INSTANTIATE_TEST_SUITE_P(Cases, PriceEntryBounds,
                         testing::Values(EntryCase{{1.0, 1.0, 0, 0}, true}, EntryCase{{0.000001, 1e9, 0, 1000000000}, true},
                                         EntryCase{{0.0000009, 1.0, 0, 0}, false}, EntryCase{{1.0, 0.0000009, 0, 0}, false},
                                         EntryCase{{1e9 + 1, 1.0, 0, 0}, false}, EntryCase{{kNaN, 1.0, 0, 0}, false},
                                         EntryCase{{1.0, kInf, 0, 0}, false}, EntryCase{{1.0, 1.0, -1, 0}, false},
                                         EntryCase{{1.0, 1.0, 0, 1000000001}, false}));

}  // namespace
