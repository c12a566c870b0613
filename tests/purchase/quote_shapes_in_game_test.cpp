// The quote detours inside the simulated game when its quotes are not plain ones: status 2 or 9
// (valid asks), other codes, another currency, a negative amount, and a sale of nothing. A
// merchant's sell quote is changed only when it is a plain quote in Solaris; a unit ask is
// customized under status 0, 2 or 9 with an amount of at least 0; the buy-price preview shows only
// such an ask. Each case checks what the game pays and charges, the capabilities statistics and
// the preview. Runs as `sim.exe -nobattleye --gtest_filter=*QuoteShapes*`.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>

#include "sim/name_keys.hpp"
#include "sim/native_functions.hpp"
#include "sim/shop_actions.hpp"
#include "sim/shop_preview_layout.hpp"
#include "sim/world_content.hpp"
#include "sim/world_controls.hpp"
#include "sim/world_readings.hpp"
#include "tests/purchase/module_in_game.hpp"

namespace {

using namespace purchasetest;
using RC::Unreal::UObject;
using sim::QuoteFunction;

const Reply kTrue{LuaValue::of(true)};
const Reply kFalse{LuaValue::of(false)};
constexpr wchar_t kScrip[] = L"Guild_Scrip";
constexpr int32_t kSold = 4;
constexpr int32_t kBought = 3;
constexpr int64_t kScripFunds = 100000;

struct Counters {
    int64_t quoteCalls, eligibleQuotes, floorsRaised, lastUnitAsk, lastQuantity, lastBefore, lastAfter;
    bool operator==(const Counters&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Counters& c) {
    return out << "{quoteCalls " << c.quoteCalls << ", eligibleQuotes " << c.eligibleQuotes << ", floorsRaised "
               << c.floorsRaised << ", lastUnitAsk " << c.lastUnitAsk << ", lastQuantity " << c.lastQuantity
               << ", lastBefore " << c.lastBefore << ", lastAfter " << c.lastAfter << "}";
}

struct Money {
    int64_t solaris, scrip;
    bool operator==(const Money&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Money& m) {
    return out << m.solaris << " Solaris and " << m.scrip << " Guild_Scrip";
}

struct ShapeCase {
    const char* name;
    // What the game's quote says instead of its own figures.
    QuoteFunction function;
    std::optional<uint8_t> status;
    bool inScrip;
    std::optional<int32_t> amount;
    int32_t quantity;  // of the sell quote and the sale
    // The sell quote for `quantity` as the game hands it back with the module in place.
    uint8_t quoteStatus;
    bool quoteInScrip;
    int32_t quoteAmount;
    Counters counters;  // after that one sell quote
    bool sold;
    Money paid;  // for the sale of `quantity`
    bool bought;
    Money charged;  // for buying kBought
    Reply preview;  // previewBuyPrice's reply
    int32_t shown;  // the preview's price afterwards
};

void PrintTo(const ShapeCase& shape, std::ostream* out) { *out << shape.name; }

// Plastanium at TradingPost_Vendor1: the game asks 240 a unit and pays a quarter of that back (240
// for 4). Reference 300, unit-ask factor 1.5, buy-back factor 2. A plain sale of 4: the ask is
// max(300, 240), the floor 4 * 150 = 600 over the game's 240, times 2 is 1200; a purchase costs
// 360 a unit. With an ask of 800 the floor is 4 * 400, times 2 is 3200, and a unit costs 1200.
constexpr Counters kOnlyCounted{1, 0, 0, -1, 0, 0, 0};
const ShapeCase kCases[] = {
    {"PlainQuote", QuoteFunction::Sell, {}, false, {}, kSold, 0, false, 1200, {1, 1, 1, 240, 4, 240, 1200}, true,
     {1200, 0}, true, {1080, 0}, kTrue, 360},
    // Sell quotes the detour leaves as the game made them; the game pays valid asks in their currency.
    {"SellStatus2", QuoteFunction::Sell, 2, false, {}, kSold, 2, false, 240, kOnlyCounted, true, {240, 0}, true,
     {1080, 0}, kTrue, 360},
    {"SellStatus9", QuoteFunction::Sell, 9, false, {}, kSold, 9, false, 240, kOnlyCounted, true, {240, 0}, true,
     {1080, 0}, kTrue, 360},
    {"SellStatus5", QuoteFunction::Sell, 5, false, {}, kSold, 5, false, 240, kOnlyCounted, false, {0, 0}, true,
     {1080, 0}, kTrue, 360},
    {"SellStatus3", QuoteFunction::Sell, 3, false, {}, kSold, 3, false, 240, kOnlyCounted, false, {0, 0}, true,
     {1080, 0}, kTrue, 360},
    {"SellInOtherCurrency", QuoteFunction::Sell, {}, true, {}, kSold, 0, true, 240, kOnlyCounted, true, {0, 240},
     true, {1080, 0}, kTrue, 360},
    // Eligible, but a negative amount or a sale of nothing is not changed.
    {"SellNegativeAmount", QuoteFunction::Sell, {}, false, -50, kSold, 0, false, -50, {1, 1, 0, 240, 4, -50, -50},
     false, {0, 0}, true, {1080, 0}, kTrue, 360},
    {"SellQuantityZero", QuoteFunction::Sell, {}, false, {}, 0, 0, false, 0, {1, 1, 0, 240, 0, 0, 0}, false, {0, 0},
     true, {1080, 0}, kTrue, 360},
    // Unit asks under status 2 and 9 count: customized for the buyer and the preview, and the
    // sale's floor uses them.
    {"UnitStatus2", QuoteFunction::Unit, 2, false, 800, kSold, 0, false, 3200, {1, 1, 1, 800, 4, 240, 3200}, true,
     {3200, 0}, true, {3600, 0}, kTrue, 1200},
    {"UnitStatus9", QuoteFunction::Unit, 9, false, 800, kSold, 0, false, 3200, {1, 1, 1, 800, 4, 240, 3200}, true,
     {3200, 0}, true, {3600, 0}, kTrue, 1200},
    // Unit asks that are none: the floor falls back to the reference, nothing is customized, the
    // preview is not touched.
    {"UnitStatus5", QuoteFunction::Unit, 5, false, 800, kSold, 0, false, 1200, {1, 1, 1, 300, 4, 240, 1200}, true,
     {1200, 0}, false, {0, 0}, kFalse, 240},
    {"UnitStatus3", QuoteFunction::Unit, 3, false, 800, kSold, 0, false, 1200, {1, 1, 1, 300, 4, 240, 1200}, true,
     {1200, 0}, false, {0, 0}, kFalse, 240},
    // The game charges its own ask in the other currency.
    {"UnitInOtherCurrency", QuoteFunction::Unit, {}, true, 800, kSold, 0, false, 1200, {1, 1, 1, 300, 4, 240, 1200},
     true, {1200, 0}, true, {0, 2400}, kFalse, 240},
    {"UnitNegativeAmount", QuoteFunction::Unit, {}, false, -80, kSold, 0, false, 1200, {1, 1, 1, 300, 4, 240, 1200},
     true, {1200, 0}, false, {0, 0}, kFalse, 240},
};

class QuoteShapes : public testing::TestWithParam<ShapeCase> {
protected:
    void SetUp() override {
        ASSERT_TRUE(game.ready());
        ASSERT_EQ(game.call("activate"), kTrue) << game.log();
        ASSERT_EQ(game.call("configurePrices", {LuaValue::of("Plastanium_Ingot:300")}), kTrue);
        ASSERT_TRUE(sim::buy(local(), merchant(), ingot(), 10));
        ASSERT_EQ(game.call("configurePolicy", {LuaValue::of("*:1:1:0:0\nPlastanium_Ingot:1.5:2:0:0")}), kTrue);
        ASSERT_TRUE(sim::set_funds_in(local(), scrip(), kScripFunds));
    }
    UObject* local() const { return game.world().localCharacter; }
    UObject* merchant() const { return game.world().merchants[0]; }
    static NameKey ingot() { return sim::name_key(sim::kPlastanium); }
    static NameKey scrip() { return sim::name_key(kScrip); }
    Money money() const { return {sim::funds(local()), sim::funds_in(local(), scrip())}; }
    Counters counters() {
        const Reply reply = game.call("capabilities");
        auto number = [&](const char* key) { return testsupport::field(reply.at(0), key).integer; };
        return {number("quoteCalls"),   number("eligibleQuotes"), number("floorsRaised"), number("lastUnitAsk"),
                number("lastQuantity"), number("lastBefore"),     number("lastAfter")};
    }

    ModuleInGame game{L"quote-shapes"};
};

TEST_P(QuoteShapes, TheModuleChangesOnlyTheQuotesItMayChange) {
    const ShapeCase& shape = GetParam();
    sim::QuoteShape figures{shape.status, std::nullopt, shape.amount};
    if (shape.inScrip) figures.currency = scrip();
    ASSERT_TRUE(sim::shape_quotes(merchant(), ingot(), shape.function, figures));
    const sim::InventoryItem stack = sim::inventory(local()).at(0);

    sim::QuoteValue quote{};
    ASSERT_EQ(game_sell_quote(&quote, local(), 0, sim::vendor_row(merchant()), stack.item, 0, 0, 0, shape.quantity, 0),
              &quote);
    EXPECT_EQ(quote.status, shape.quoteStatus);
    EXPECT_EQ(quote.currency, shape.quoteInScrip ? scrip() : sim::name_key(sim::kCurrencyName));
    EXPECT_EQ(quote.amount, shape.quoteAmount);
    EXPECT_EQ(counters(), shape.counters);

    const Money beforeSale = money();
    EXPECT_EQ(sim::sell(local(), merchant(), stack.databaseId, shape.quantity), shape.sold);
    const Money afterSale = money();
    EXPECT_EQ((Money{afterSale.solaris - beforeSale.solaris, afterSale.scrip - beforeSale.scrip}), shape.paid);
    EXPECT_EQ(sim::inventory(local()).at(0).quantity, shape.sold ? 10 - shape.quantity : 10);

    EXPECT_EQ(sim::buy(local(), merchant(), ingot(), kBought), shape.bought);
    const Money afterPurchase = money();
    EXPECT_EQ((Money{afterSale.solaris - afterPurchase.solaris, afterSale.scrip - afterPurchase.scrip}),
              shape.charged);

    UObject* preview = sim::preview(merchant(), ingot());
    EXPECT_EQ(game.call("previewBuyPrice", {address(preview), address(local()), LuaValue::of("TradingPost_Vendor1")}),
              shape.preview);
    EXPECT_EQ(sim::shop_field<int32_t>(preview, sim::kShopItemPriceOffset), shape.shown);
}

INSTANTIATE_TEST_SUITE_P(InGame, QuoteShapes, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<ShapeCase>& info) { return std::string(info.param.name); });

}  // namespace
