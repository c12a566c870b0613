// Showing the customized buy price in a shop preview. Runs with -nobattleye on its command line.
#include <gtest/gtest.h>

#include "lua_bridge/native_functions.hpp"
#include "previews/preview_restore.hpp"
#include "tests/previews/preview_world.hpp"
#include "tests/support/lua_reply.hpp"

namespace {

using namespace testsupport;
using standin::LuaValue;

// Every test starts from one unsaved Item_Rifle preview of grade 1 whose game price is 300, and
// the module's policies are all neutral until a test sets one.
class PreviewBuyPrice : public testing::Test {
protected:
    // The preview is made in SetUp, after the world member exists, because new_preview needs the
    // classes the world's constructor defined.
    void SetUp() override { preview = world.new_preview(L"Item_Rifle", 1, 300); }
    void TearDown() override { standin::delete_lua_state(state); }

    // Calls lua_preview_buy_price with the three arguments it expects: the preview address, the
    // local character pointer passed as an integer, and the merchant name. The default merchant is
    // one of the rows the world registers.
    Reply show(uint64_t gui, const char* merchant = "TradingPost_Vendor2") {
        return standin::call_function(state, LuaValue::of(&lua_preview_buy_price),
                                      {LuaValue::of(static_cast<int64_t>(gui)),
                                       LuaValue::of(reinterpret_cast<int64_t>(world.character)), LuaValue::of(merchant)});
    }
    // Writes the policy row for Item_Rifle as {buy factor, 1.0, fixed buy unit price, 0}. A unit
    // price of 0 makes the module take the game's unit ask instead, which the world sets to 333.
    void set_policy(double buyFactor, int32_t buyUnitPrice) {
        bridgeState.merchantPolicy[PreviewWorld::name_key(L"Item_Rifle")] = {buyFactor, 1.0, buyUnitPrice, 0};
    }
    // Reads the int32 price straight out of the preview object, which is where the module writes
    // the price it shows.
    int32_t shown() const { return PreviewWorld::field<int32_t>(preview, kPreviewPriceOffset); }

    PreviewWorld world;
    uint64_t preview = 0;
    lua_State* state = standin::new_lua_state();
};

const Reply kTrue{LuaValue::of(true)};
const Reply kFalse{LuaValue::of(false)};

// The fixed unit price 500 is multiplied by 1.1, giving 550. The registry entry records the game's
// 300 as the saved price and 550 as the shown price.
TEST_F(PreviewBuyPrice, AFixedUnitPriceTimesTheFactorIsShownAndTheGamesValueSaved) {
    set_policy(1.1, 500);
    EXPECT_EQ(show(preview), kTrue);
    EXPECT_EQ(shown(), 550);
    ASSERT_EQ(bridgeState.pricePreviews.size(), 1u);
    EXPECT_EQ(bridgeState.pricePreviews[0].savedPrice, 300);
    EXPECT_EQ(bridgeState.pricePreviews[0].shownPrice, 550);
}

// With no fixed price the base is the game's unit ask of 333, not the preview's 300, so 333 × 2 =
// 666.
TEST_F(PreviewBuyPrice, TheFactorScalesTheGamesUnitAsk) {
    set_policy(2.0, 0);
    EXPECT_EQ(show(preview), kTrue);
    EXPECT_EQ(shown(), 666);
}

// Once the preview already shows 666 there is nothing to write, so the call answers false and no
// second registry entry appears.
TEST_F(PreviewBuyPrice, ASecondCallFindsThePriceAlreadyShown) {
    set_policy(2.0, 0);
    EXPECT_EQ(show(preview), kTrue);
    EXPECT_EQ(show(preview), kFalse);
    EXPECT_EQ(bridgeState.pricePreviews.size(), 1u);
}

// When the game writes its own 300 back, that value matches the saved price, so it is customized
// again. The existing entry keeps 300 as its saved price.
TEST_F(PreviewBuyPrice, TheSavedPriceShownAgainIsCustomizedAgain) {
    set_policy(2.0, 0);
    ASSERT_EQ(show(preview), kTrue);
    PreviewWorld::field<int32_t>(preview, kPreviewPriceOffset) = 300;
    EXPECT_EQ(show(preview), kTrue);
    EXPECT_EQ(shown(), 666);
    EXPECT_EQ(bridgeState.pricePreviews[0].savedPrice, 300);
}

// A value of 123 matches neither the saved 300 nor the shown 666, so the call refuses. A restore
// afterwards writes nothing and counts 0.
TEST_F(PreviewBuyPrice, AThirdValueIsAnotherSystemsAndRestoreLeavesIt) {
    set_policy(2.0, 0);
    ASSERT_EQ(show(preview), kTrue);
    PreviewWorld::field<int32_t>(preview, kPreviewPriceOffset) = 123;
    EXPECT_TRUE(is_false_refusal(show(preview), "Another system changed this price preview."));
    EXPECT_EQ(restore_shop_previews(), 0u);
    EXPECT_EQ(shown(), 123);
}

// Restore counts one preview and writes the saved 300 back over the shown 666.
TEST_F(PreviewBuyPrice, RestorePutsTheGamesPriceBack) {
    set_policy(2.0, 0);
    ASSERT_EQ(show(preview), kTrue);
    EXPECT_EQ(restore_shop_previews(), 1u);
    EXPECT_EQ(shown(), 300);
}

TEST_F(PreviewBuyPrice, NothingToDoAnswersASingleFalse) {
    // Neutral policy for the item and the default.
    EXPECT_EQ(show(preview), kFalse);
    // From here on the item has a policy, so the false answers below come from the merchant name
    // or from the price already being shown.
    set_policy(2.0, 0);
    EXPECT_EQ(show(preview, "tradingpost_vendor1"), kFalse);
    EXPECT_EQ(show(preview, "Exchange_Vendor"), kFalse);
    // Already showing the customized price: no entry is made.
    PreviewWorld::field<int32_t>(preview, kPreviewPriceOffset) = 666;
    EXPECT_EQ(show(preview), kFalse);
    EXPECT_TRUE(bridgeState.pricePreviews.empty());
}

// The default policy applies because Item_Rifle has no row in merchantPolicy.
TEST_F(PreviewBuyPrice, TheDefaultRowCustomizesItemsWithoutARow) {
    defaultPolicy = {1.5, 1.0, 0, 0};
    EXPECT_EQ(show(preview), kTrue);
    EXPECT_EQ(shown(), 500);  // 333 x 1.5 = 499.5, rounded up
}

// Each unusable quote makes the call answer a plain false and leaves the price at 300 with no
// registry entry.
TEST_F(PreviewBuyPrice, UnusableQuotesLeaveThePreviewAlone) {
    set_policy(2.0, 0);
    const QuoteValue unusable[] = {
        {world.solaris + 1, 0, {}, 333},  // another currency
        {world.solaris, 1, {}, 333},      // status not a valid ask
        {world.solaris, 0, {}, -5},       // negative amount
    };
    for (const QuoteValue& quote : unusable) {
        world.nextUnitQuote = quote;
        EXPECT_EQ(show(preview), kFalse);
    }
    // The quote is made usable again so that the only failure left is the scaled price being too
    // large.
    world.nextUnitQuote = {world.solaris, 0, {}, 333};
    set_policy(1000.0, 1000000000);  // does not fit: status 5
    EXPECT_EQ(show(preview), kFalse);
    EXPECT_EQ(shown(), 300);
    EXPECT_TRUE(bridgeState.pricePreviews.empty());
}

// Status 9 counts as a valid ask here, so the ask of 100 is doubled to 200.
TEST_F(PreviewBuyPrice, StatusTwoAndNineAreValidAsks) {
    set_policy(2.0, 0);
    world.nextUnitQuote = {world.solaris, 9, {}, 100};
    EXPECT_EQ(show(preview), kTrue);
    EXPECT_EQ(shown(), 200);
}

// The checks are broken one at a time and never undone, so each refusal below shows its check
// comes after every check broken before it. The preview keeps 300 throughout.
TEST_F(PreviewBuyPrice, RefusalsInOrder) {
    set_policy(2.0, 0);
    EXPECT_TRUE(is_false_refusal(
        standin::call_function(state, LuaValue::of(&lua_preview_buy_price), {LuaValue::of(1), LuaValue::of(2)}),
        "Pass a shop preview, local character and merchant identity."));
    world.localControllerAnswer = 0;
    EXPECT_TRUE(is_false_refusal(show(preview), "Local authoritative singleplayer is required."));
    world.localControllerAnswer = 1;
    // preview + 8 is not the start of a live preview object.
    EXPECT_TRUE(is_false_refusal(show(preview + 8), "Only an unsaved shop preview can display a custom buy price."));
    // With its row gone, the default merchant name no longer resolves to a vendor row.
    world.rowsByName.erase(PreviewWorld::name_key(L"TradingPost_Vendor2"));
    EXPECT_TRUE(is_false_refusal(show(preview), "The merchant preview identity changed."));
    bridgeState.policyActive = 0;
    EXPECT_TRUE(is_false_refusal(show(preview), "Merchant prices are unavailable."));
    EXPECT_EQ(shown(), 300);
}

// The preview's memory is made read-only. The module still records an entry, but with the game's
// 300 as the shown price because the write failed.
TEST_F(PreviewBuyPrice, AReadOnlyPreviewIsNotWritable) {
    set_policy(2.0, 0);
    DWORD old = 0;
    ASSERT_TRUE(VirtualProtect(reinterpret_cast<void*>(preview), 0x200, PAGE_READONLY, &old));
    EXPECT_TRUE(is_false_refusal(show(preview), "The price preview is no longer writable."));
    ASSERT_EQ(bridgeState.pricePreviews.size(), 1u);
    EXPECT_EQ(bridgeState.pricePreviews[0].shownPrice, 300);
    // Puts the old protection back so the fixture can tear the world down.
    VirtualProtect(reinterpret_cast<void*>(preview), 0x200, old, &old);
}

// The registry is filled to kPreviewRegistryLimit with entries for other 8-byte-aligned addresses.
// One more preview is then refused and its price stays 300.
TEST_F(PreviewBuyPrice, TheRegistryHoldsAtMost16384Previews) {
    set_policy(2.0, 0);
    for (size_t i = 0; i < kPreviewRegistryLimit; ++i) {
        bridgeState.pricePreviews.push_back({0x100000 + i * 8, 0x200000, 1, 10, 20});
    }
    EXPECT_TRUE(is_false_refusal(show(preview), "Too many open price previews."));
    EXPECT_EQ(shown(), 300);
}

}  // namespace
