// The price catalog in a game whose name table spells the currency in other letter case. Its own
// process: the table keeps the first spelling it was given.
#include <gtest/gtest.h>

#include "tests/config/config_fixture.hpp"

namespace {

using namespace configtest;

class CurrencyMisspelled : public ConfigureFixture {};

TEST_F(CurrencyMisspelled, OnlyTheExactSpellingIsTheCurrency) {
    add_game_name("SOLARIS");
    add_game_name("Rifle");
    EXPECT_TRUE(replied(call(&lua_configure_prices, "Rifle:5"), "The merchant currency identity is unavailable."));
    EXPECT_TRUE(bridgeState.priceCatalog.empty());
    EXPECT_EQ(bridgeState.currencyIdentity, 0u);
}

}  // namespace
