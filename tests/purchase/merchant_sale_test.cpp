// Selling to the simulated game's vendors with main.dll loaded: the module recognises the five
// merchants' rows through the game's vendor table object and its row lookup, and puts the fair
// floor under their buy-back; other vendors keep the game's own quote. Runs as
// `sim.exe -nobattleye --gtest_filter=*MerchantSale*`.
#include <gtest/gtest.h>

#include "sim/name_keys.hpp"
#include "sim/shop_actions.hpp"
#include "sim/world_content.hpp"
#include "sim/world_readings.hpp"
#include "tests/purchase/module_in_game.hpp"

namespace {

using namespace purchasetest;
using RC::Unreal::UObject;

const Reply kTrue{LuaValue::of(true)};

class MerchantSale : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(game.ready());
        ASSERT_EQ(game.call("activate"), kTrue) << game.log();
        ASSERT_EQ(game.call("configurePrices", {LuaValue::of("Plastanium_Ingot:240")}), kTrue);
        ASSERT_TRUE(sim::buy(local(), game.world().merchants[0], ingot(), 10));
    }
    UObject* local() const { return game.world().localCharacter; }
    static NameKey ingot() { return sim::name_key(sim::kPlastanium); }
    uint64_t held_stack() const { return sim::inventory(local()).at(0).databaseId; }

    ModuleInGame game{L"merchant-sale"};
};

TEST_F(MerchantSale, AMerchantPaysAtLeastHalfTheAskPerUnit) {
    UObject* merchant = game.world().merchants[0];
    const int64_t funds = sim::funds(local());
    const int32_t stock = sim::stock(merchant, ingot());

    // The game offers a quarter of the 240 ask per unit (300 for 5); the floor is 120 per unit.
    ASSERT_TRUE(sim::sell(local(), merchant, held_stack(), 5));

    EXPECT_EQ(sim::funds(local()), funds + 600);
    EXPECT_EQ(sim::stock(merchant, ingot()), stock + 5);
    EXPECT_EQ(sim::inventory(local()).at(0).quantity, 5);
}

TEST_F(MerchantSale, AnotherVendorKeepsTheGamesQuote) {
    const int64_t funds = sim::funds(local());
    ASSERT_TRUE(sim::sell(local(), game.world().otherVendor, held_stack(), 10));
    EXPECT_EQ(sim::funds(local()), funds + 600);
    EXPECT_TRUE(sim::inventory(local()).empty());
    EXPECT_EQ(sim::stock(game.world().otherVendor, ingot()), sim::kNotOffered);
}

// Buying a stack from a merchant and selling it straight back to the same merchant.
class MerchantSaleRoundTrip : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(game.ready());
        ASSERT_EQ(game.call("activate"), kTrue) << game.log();
    }
    UObject* local() const { return game.world().localCharacter; }
    uint64_t stack_of(NameKey templateName) const {
        for (const sim::InventoryItem& item : sim::inventory(local())) {
            if (item.templateName == templateName) return item.databaseId;
        }
        return 0;
    }

    ModuleInGame game{L"merchant-round-trip"};
};

struct RoundTrip {
    const char* name;
    size_t merchant;
    const wchar_t* goods;
    const char* prices;
    const char* policy;
    int32_t quantity;
    int64_t cost;     // what buying the stack takes
    int64_t payment;  // what selling it back brings
};

TEST_F(MerchantSaleRoundTrip, SellingBackNeverBringsMoreThanBuyingCost) {
    const RoundTrip trips[] = {
        // The ask factor takes the 240 ask to 96; the reference floor alone would pay 150 a unit.
        {"Plastanium with an ask factor of 0.4", 0, sim::kPlastanium, "Plastanium_Ingot:300",
         "*:1:1:0:0\nPlastanium_Ingot:0.4:1:0:0", 100, 9600, 9600},
        // The 90 ask stands; the reference floor alone would pay 200 a unit.
        {"Spice with a reference of 400 and the default policy", 1, sim::kSpice, "Spice_Melange:400", "*:1:1:0:0",
         500, 45000, 45000},
        // A reference whose floor cannot be represented for the stack no longer blocks the sale.
        {"Plastanium with a reference of 2,000,000,000", 0, sim::kPlastanium, "Plastanium_Ingot:2000000000",
         "*:1:1:0:0", 5, 1200, 1200},
    };
    for (const RoundTrip& trip : trips) {
        SCOPED_TRACE(trip.name);
        ASSERT_EQ(game.call("configurePrices", {LuaValue::of(trip.prices)}), kTrue);
        ASSERT_EQ(game.call("configurePolicy", {LuaValue::of(trip.policy)}), kTrue);
        UObject* merchant = game.world().merchants[trip.merchant];
        const NameKey goods = sim::name_key(trip.goods);

        const int64_t before = sim::funds(local());
        ASSERT_TRUE(sim::buy(local(), merchant, goods, trip.quantity));
        const int64_t afterBuying = sim::funds(local());
        ASSERT_TRUE(sim::sell(local(), merchant, stack_of(goods), trip.quantity));
        const int64_t afterSelling = sim::funds(local());

        EXPECT_EQ(before - afterBuying, trip.cost);
        EXPECT_EQ(afterSelling - afterBuying, trip.payment);
        EXPECT_LE(afterSelling, before);
        EXPECT_EQ(stack_of(goods), 0u);
    }
}

}  // namespace
