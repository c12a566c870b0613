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

}  // namespace
