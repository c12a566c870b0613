// The two quote detours' arithmetic and checks, with the game's quote functions played by the test.
// Runs with -nobattleye on its command line.
#include <gtest/gtest.h>

#include "hooks/quote_detours.hpp"
#include "tests/previews/preview_world.hpp"

namespace {

using namespace testsupport;

QuoteValue g_gameSellQuote{};
int g_gameSellCalls = 0;

QuoteValue* game_sell_quote(QuoteValue* out, void*, uint64_t, void*, void*, uint64_t, int32_t, uint64_t, int32_t,
                            uint64_t) {
    ++g_gameSellCalls;
    *out = g_gameSellQuote;
    return out;
}

class QuoteDetours : public testing::Test {
protected:
    void SetUp() override {
        bridgeState.sellQuoteTrampoline = reinterpret_cast<void*>(&game_sell_quote);
        item = world.new_item(rifle, 0);
        row = world.rowsByName[PreviewWorld::name_key(L"TradingPost_Vendor3")];
        bridgeState.priceCatalog[rifle] = 101;
        world.nextUnitQuote = {world.solaris, 0, {}, 90};
        g_gameSellQuote = {world.solaris, 0, {}, 300};
        g_gameSellCalls = 0;
        counters = {bridgeState.quoteCalls, bridgeState.eligibleQuotes, bridgeState.floorsRaised};
    }
    void TearDown() override {
        bridgeState.priceCatalog.clear();
        bridgeState.sellQuoteTrampoline = nullptr;
    }

    QuoteValue sell(int32_t quantity, uint64_t vendorRow = 0) {
        QuoteValue out{};
        QuoteValue* returned = sell_quote_detour(&out, world.character, 3, reinterpret_cast<void*>(vendorRow ? vendorRow : row),
                                                 reinterpret_cast<void*>(item), 6, 7, 8, quantity, 10);
        EXPECT_EQ(returned, &out);
        return out;
    }
    QuoteValue unit(bool flag = true, uintptr_t buyItemsDelta = 32) {
        QuoteValue out{};
        const auto tags = static_cast<uintptr_t>(row + 16);
        unit_quote_detour(&out, world.character, reinterpret_cast<void*>(tags), reinterpret_cast<void*>(tags + buyItemsDelta),
                          reinterpret_cast<void*>(item), flag);
        return out;
    }
    struct Counters {
        uint64_t quoteCalls, eligibleQuotes, floorsRaised;
    };
    uint64_t grown_quote_calls() const { return bridgeState.quoteCalls - counters.quoteCalls; }
    uint64_t grown_eligible() const { return bridgeState.eligibleQuotes - counters.eligibleQuotes; }
    uint64_t grown_floors() const { return bridgeState.floorsRaised - counters.floorsRaised; }

    PreviewWorld world;
    NameKey rifle = PreviewWorld::name_key(L"Item_Rifle");
    uint64_t item = 0;
    uint64_t row = 0;
    Counters counters{};
};

TEST_F(QuoteDetours, TheFloorRaisesALowBuyBackToHalfTheAskPerUnit) {
    const QuoteValue out = sell(10);
    EXPECT_EQ(out.amount, 510);  // 10 x ceil(101 / 2)
    EXPECT_EQ(out.status, 0);
    EXPECT_EQ(grown_quote_calls(), 1u);
    EXPECT_EQ(grown_eligible(), 1u);
    EXPECT_EQ(grown_floors(), 1u);
    EXPECT_EQ(lastUnitAsk, 90);
    EXPECT_EQ(bridgeState.lastQuantity, 10);
    EXPECT_EQ(bridgeState.lastBefore, 300);
    EXPECT_EQ(bridgeState.lastAfter, 510);
}

TEST_F(QuoteDetours, AHigherGameAmountStands) {
    g_gameSellQuote.amount = 600;
    EXPECT_EQ(sell(10).amount, 600);
    EXPECT_EQ(grown_floors(), 0u);
    EXPECT_EQ(bridgeState.lastAfter, 600);
}

TEST_F(QuoteDetours, TheHigherOfReferenceAndGameAskSetsTheFloor) {
    world.nextUnitQuote.amount = 300;
    EXPECT_EQ(sell(10).amount, 1500);
    EXPECT_EQ(lastUnitAsk, 300);
    world.nextUnitQuote.amount = 50;  // below the reference: the floor uses the reference
    EXPECT_EQ(sell(10).amount, 510);
    EXPECT_EQ(lastUnitAsk, 50);
}

TEST_F(QuoteDetours, WithoutAReferenceOrUsableAskTheGameAmountStands) {
    bridgeState.priceCatalog.clear();
    world.nextUnitQuote.status = 1;
    EXPECT_EQ(sell(10).amount, 300);
    EXPECT_EQ(lastUnitAsk, -1);
    EXPECT_EQ(bridgeState.lastAfter, 300);
}

TEST_F(QuoteDetours, AFixedBuyBackPriceReplacesAmountAndFloor) {
    bridgeState.merchantPolicy[rifle] = {1.0, 1.0, 0, 40};
    EXPECT_EQ(sell(3).amount, 120);
}

TEST_F(QuoteDetours, TheBuyBackFactorAppliesToTheFloorToo) {
    bridgeState.merchantPolicy[rifle] = {1.0, 0.5, 0, 0};
    EXPECT_EQ(sell(10).amount, 255);
    EXPECT_EQ(grown_floors(), 0u);  // lower than the game's 300
    bridgeState.policyActive = 0;    // without an installed policy only the floor applies
    EXPECT_EQ(sell(10).amount, 510);
}

TEST_F(QuoteDetours, AnAmountThatDoesNotFitIsMarkedStatusFive) {
    bridgeState.merchantPolicy[rifle] = {1.0, 1000.0, 0, 1000000000};
    const QuoteValue out = sell(3);
    EXPECT_EQ(out.status, 5);
    EXPECT_EQ(out.amount, 0);
    EXPECT_EQ(bridgeState.lastAfter, 0);
}

TEST_F(QuoteDetours, SellQuotesThatAreNotPlainAreLeftAsTheGameMadeThem) {
    for (uint8_t status : {uint8_t{2}, uint8_t{9}}) {
        g_gameSellQuote.status = status;
        EXPECT_EQ(sell(10).amount, 300);
    }
    EXPECT_EQ(grown_quote_calls(), 2u);
    EXPECT_EQ(grown_eligible(), 0u);
}

TEST_F(QuoteDetours, AQuantityOfZeroIsCountedButNotChanged) {
    EXPECT_EQ(sell(0).amount, 300);
    EXPECT_EQ(grown_eligible(), 1u);
    EXPECT_EQ(bridgeState.lastAfter, 300);
}

TEST_F(QuoteDetours, OnlyMerchantRowsOnTheGameThreadAreCounted) {
    const uint64_t otherRow = world.new_item(rifle, 0);
    EXPECT_EQ(sell(10, otherRow).amount, 300);
    standin::set_game_thread(GetCurrentThreadId() + 1);
    EXPECT_EQ(sell(10).amount, 300);
    EXPECT_EQ(grown_quote_calls(), 0u);
    EXPECT_EQ(g_gameSellCalls, 2);
}

TEST_F(QuoteDetours, WithoutAPriceCatalogCurrencyNothingChanges) {
    bridgeState.currencyIdentity = 0;
    g_gameSellQuote.currency = 0;
    world.nextUnitQuote.currency = 0;
    EXPECT_EQ(sell(10).amount, 300);
    EXPECT_EQ(grown_eligible(), 1u);
    EXPECT_EQ(bridgeState.lastAfter, 300);
}

TEST_F(QuoteDetours, AnotherPlayersSaleIsCountedButNotEligible) {
    world.localControllerAnswer = 0;
    EXPECT_EQ(sell(10).amount, 300);
    EXPECT_EQ(grown_quote_calls(), 1u);
    EXPECT_EQ(grown_eligible(), 0u);
}

TEST_F(QuoteDetours, UnitAsksFollowThePolicy) {
    bridgeState.merchantPolicy[rifle] = {2.0, 1.0, 0, 0};
    EXPECT_EQ(unit().amount, 180);
    bridgeState.merchantPolicy[rifle] = {1.1, 1.0, 500, 0};
    EXPECT_EQ(unit().amount, 550);
    bridgeState.merchantPolicy[rifle] = {1.25, 1.0, 10, 0};
    EXPECT_EQ(unit().amount, 13);
    bridgeState.merchantPolicy[rifle] = {0.3333333, 1.0, 3, 0};
    EXPECT_EQ(unit().amount, 1);
}

TEST_F(QuoteDetours, UnitAsksOfOtherShapesAreLeftAlone) {
    bridgeState.merchantPolicy[rifle] = {2.0, 1.0, 0, 0};
    EXPECT_EQ(unit(false).amount, 90);
    EXPECT_EQ(unit(true, 40).amount, 90);
    bridgeState.buyPolicyActive = 0;
    EXPECT_EQ(unit().amount, 90);
    bridgeState.buyPolicyActive = 1;
    world.nextUnitQuote.currency = world.solaris + 1;
    EXPECT_EQ(unit().amount, 90);
    world.nextUnitQuote = {world.solaris, 1, {}, 90};
    EXPECT_EQ(unit().amount, 90);
    world.nextUnitQuote = {world.solaris, 9, {}, 90};
    EXPECT_EQ(unit().amount, 180);
    bridgeState.merchantPolicy[rifle] = {1.0, 1.0, 0, 0};
    EXPECT_EQ(unit().amount, 90);
}

}  // namespace
