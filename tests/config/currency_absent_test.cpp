// The price catalog in a game that has not loaded its currency name yet. Its own process: once
// "Solaris" is in the name table it cannot be taken out.
#include <gtest/gtest.h>

#include "tests/config/config_fixture.hpp"

namespace {

using namespace configtest;

constexpr const char* kNoCurrency = "The merchant currency identity is unavailable.";

class CurrencyAbsent : public ConfigureFixture {};

TEST_F(CurrencyAbsent, PricesWaitForTheCurrencyAndLookItUpAgainEachCall) {
    const NameKey rifle = add_game_name("Rifle");
    bridgeState.priceCatalog = {{make_name_key(77, 0), 12}};
    bridgeState.currencyIdentity = make_name_key(78, 0);
    const LiveConfiguration previous = live_configuration();
    const size_t names = standin::name_entry_count();

    EXPECT_TRUE(replied(call(&lua_configure_prices, "Rifle:5"), kNoCurrency));
    EXPECT_TRUE(replied(call(&lua_configure_prices, "Unknown:5"), "A merchant item is not loaded."));
    EXPECT_EQ(live_configuration(), previous);
    EXPECT_EQ(standin::name_entry_count(), names);

    EXPECT_TRUE(replied(call(&lua_configure_prices, ""), nullptr));
    EXPECT_EQ(bridgeState.currencyIdentity, 0u);

    const NameKey solaris = add_game_name("Solaris");
    EXPECT_TRUE(replied(call(&lua_configure_prices, "Rifle:5"), nullptr));
    EXPECT_EQ(bridgeState.currencyIdentity, solaris);
    EXPECT_EQ(sorted_entries(bridgeState.priceCatalog), (std::vector<std::pair<NameKey, int32_t>>{{rifle, 5}}));
}

}  // namespace
