// The two quote detours' arithmetic and checks, with the game's quote functions played by the test.
// Runs with -nobattleye on its command line.
#include <gtest/gtest.h>

#include <windows.h>

#include <new>

#include "game/exception_guard.hpp"
#include "hooks/quote_detours.hpp"
#include "tests/previews/preview_world.hpp"
#include "tests/support/thrown_exceptions.hpp"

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
    world.nextUnitQuote.amount = 50;  // below the reference: the floor uses the reference, but never
    EXPECT_EQ(sell(10).amount, 500);  // pays more per unit than the merchant asks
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

// --- buying back and selling again at one merchant ---------------------------------------------

struct RoundTripCase {
    const char* name;
    int32_t gameUnitAsk;
    uint8_t gameUnitStatus;
    int32_t reference;  // 0: none
    MerchantPolicyEntry policy;
    int32_t quantity;
    int32_t gameAmount;  // the game's own buy-back for the stack
    int32_t expectedUnitAsk;
    int32_t expectedBuyBack;
};

// The game buys back at a quarter of its ask, as the simulated game does.
const RoundTripCase kRoundTrips[] = {
    // Buy 100 for 9,600 after an ask factor of 0.4; the reference floor of 150 per unit would pay 15,000.
    {"Plastanium with an ask factor of 0.4", 240, 0, 300, {0.4, 1.0, 0, 0}, 100, 6000, 96, 9600},
    // Buy 500 for 45,000; the reference floor of 200 per unit would pay 100,000.
    {"Spice with a reference of 400 and the default policy", 90, 0, 400, {1.0, 1.0, 0, 0}, 500, 11250, 90, 45000},
    {"a reference below twice the ask keeps the whole floor", 90, 0, 101, {1.0, 1.0, 0, 0}, 10, 225, 90, 510},
    {"a fixed unit ask caps the floor", 240, 0, 300, {1.0, 1.0, 50, 0}, 10, 300, 50, 500},
    {"a buy-back factor of 2 never lifts the floor past the ask", 90, 0, 400, {1.0, 2.0, 0, 0}, 10, 225, 90, 900},
    {"a buy-back factor of 0.5 halves the capped floor", 90, 0, 400, {1.0, 0.5, 0, 0}, 10, 225, 90, 450},
    {"an ask with status 9 is what the player pays", 90, 9, 400, {1.0, 1.0, 0, 0}, 10, 225, 90, 900},
    {"an ask raised by the policy leaves room for the floor", 90, 0, 400, {3.0, 1.0, 0, 0}, 10, 225, 270, 2000},
};

TEST_F(QuoteDetours, SellingBackNeverPaysMoreThanBuyingCosts) {
    for (const RoundTripCase& c : kRoundTrips) {
        SCOPED_TRACE(c.name);
        bridgeState.priceCatalog.clear();
        if (c.reference != 0) bridgeState.priceCatalog[rifle] = c.reference;
        bridgeState.merchantPolicy[rifle] = c.policy;
        world.nextUnitQuote = {world.solaris, c.gameUnitStatus, {}, c.gameUnitAsk};
        g_gameSellQuote = {world.solaris, 0, {}, c.gameAmount};

        const QuoteValue ask = unit();
        EXPECT_EQ(ask.amount, c.expectedUnitAsk);
        const QuoteValue buyBack = sell(c.quantity);
        EXPECT_EQ(buyBack.status, 0);
        EXPECT_EQ(buyBack.amount, c.expectedBuyBack);
        if (c.policy.sellFactor <= 1.0 || buyBack.amount > c.gameAmount * c.policy.sellFactor) {
            EXPECT_LE(int64_t{buyBack.amount}, int64_t{ask.amount} * c.quantity);
        }
        EXPECT_EQ(lastUnitAsk, c.gameUnitAsk);  // the game's own ask, as before
    }
}

TEST_F(QuoteDetours, WithoutAnAskThePlayerCanPayTheReferenceSetsTheFloor) {
    // The merchant does not sell the item (no usable unit ask): nothing to buy back, the
    // reference alone sets the floor.
    bridgeState.priceCatalog[rifle] = 400;
    world.nextUnitQuote = {world.solaris, 1, {}, 0};
    g_gameSellQuote.amount = 225;
    EXPECT_EQ(sell(10).amount, 2000);
    EXPECT_EQ(lastUnitAsk, 400);
}

// --- floors that cannot be represented ---------------------------------------------------------

struct UnrepresentableFloorCase {
    const char* name;
    int32_t reference;
    QuoteValue gameUnitAsk;  // currency filled in by the test
    int32_t quantity;
    int32_t expectedAmount;
};

TEST_F(QuoteDetours, AFloorThatDoesNotFitLeavesTheGamesOwnAmount) {
    const UnrepresentableFloorCase cases[] = {
        {"the highest reference, no ask, three units", 2147483647, {0, 1, {}, 0}, 3, 300},
        {"a reference above 1,073,741,823, no ask, four units", 1073741825, {0, 1, {}, 0}, 4, 300},
        {"a reference and an ask of 2,000,000,000, three units", 2000000000, {0, 0, {}, 2000000000}, 3, 300},
        {"the same floor for one unit fits and is paid", 2000000000, {0, 0, {}, 2000000000}, 1, 1000000000},
    };
    for (const UnrepresentableFloorCase& c : cases) {
        SCOPED_TRACE(c.name);
        bridgeState.priceCatalog[rifle] = c.reference;
        world.nextUnitQuote = c.gameUnitAsk;
        world.nextUnitQuote.currency = world.solaris;
        const uint64_t floorsBefore = bridgeState.floorsRaised;
        const QuoteValue out = sell(c.quantity);
        EXPECT_EQ(out.status, 0);
        EXPECT_EQ(out.amount, c.expectedAmount);
        EXPECT_EQ(bridgeState.lastAfter, c.expectedAmount);
        EXPECT_EQ(bridgeState.floorsRaised - floorsBefore, c.expectedAmount > 300 ? 1u : 0u);
    }
}

// --- exceptions inside the detours -------------------------------------------------------------

Thrown g_thrown = Thrown::CppAllocation;

void throw_selected() { raise_thrown(g_thrown); }

QuoteValue* throwing_unit_quote(QuoteValue*, void*, void*, void*, void*, bool) {
    throw_selected();
    return nullptr;
}

void* throwing_row_lookup(void*, NameKey, const wchar_t*, int32_t) {
    throw_selected();
    return nullptr;
}

TEST_F(QuoteDetours, AnExceptionInsideTheSellQuoteHandsTheGameItsOwnQuote) {
    for (const auto& [name, kind] : kThrownKinds) {
        SCOPED_TRACE(name);
        g_thrown = kind;
        bridgeState.unitQuoteCall = reinterpret_cast<void*>(&throwing_unit_quote);
        const QuoteValue out = sell(10);
        EXPECT_EQ(out.amount, 300);
        EXPECT_EQ(out.status, 0);
        EXPECT_EQ(out.currency, world.solaris);
        EXPECT_EQ(g_gameSellCalls, 1);
        g_gameSellCalls = 0;
    }
    EXPECT_EQ(open_guard_frames(), 0u);
}

TEST_F(QuoteDetours, AnExceptionFromTheGamesRowLookupHandsBothQuotesBack) {
    bridgeState.merchantPolicy[rifle] = {2.0, 1.0, 0, 0};
    for (const auto& [name, kind] : kThrownKinds) {
        SCOPED_TRACE(name);
        g_thrown = kind;
        bridgeState.merchantVendorRows = {};
        bridgeState.vendorRowLookup = reinterpret_cast<void*>(&throwing_row_lookup);
        EXPECT_EQ(unit().amount, 90);
        EXPECT_EQ(sell(10).amount, 300);
    }
    EXPECT_EQ(grown_quote_calls(), 0u);
    EXPECT_EQ(open_guard_frames(), 0u);
}

}  // namespace
