// Graded purchases through main.dll inside the simulated game: the module identifies sim.exe,
// patches its purchase entry and item grant, and the game's own purchase runs through the
// detours. Runs as `sim.exe -nobattleye --gtest_filter=*GradedPurchase*`.
#include <windows.h>

#include <gtest/gtest.h>

#include <thread>

#include "game/game_build.hpp"
#include "sim/item_templates.hpp"
#include "sim/native_functions.hpp"
#include "sim/shop_actions.hpp"
#include "sim/world_content.hpp"
#include "sim/world_controls.hpp"
#include "tests/purchase/exchange_fixture.hpp"

namespace {

using namespace purchasetest;
using RC::Unreal::UObject;
using testsupport::is_false_refusal;

using GradedPurchase = ExchangeInGame;

// Activation must log the simulated game's name and the hooks line exactly once, and leave 0xE9,
// the x86 relative-jump opcode, as the first byte of both patched functions.
TEST_F(GradedPurchase, ActivationIdentifiesTheGameAndPatchesBothPurchaseFunctions) {
    EXPECT_NE(game.log().find("SimulatedGame"), std::string::npos);
    EXPECT_EQ(game.log_count("Direct native purchase and grant hooks ready."), 1u);
    for (size_t range : {kItemGrantRange, kPurchaseEntryRange}) {
        EXPECT_EQ(*static_cast<const uint8_t*>(simulated_game_functions()[range]), 0xE9) << range;
    }
}

// Traced: a scope at grade 4, then one stillsuit bought. One item arrives at grade 4, funds fall
// by one unit price and stock by one, and the grant is recorded with the shop purchase kind.
TEST_F(GradedPurchase, AWholeGradedPurchase) {
    const int32_t price = sim::find_item_template(key(sim::kStillsuit))->unitPrice;
    const Holdings before = holdings(local(), exchange(), sim::kStillsuit);
    const int64_t token = begin_scope(sim::kStillsuit, 4);

    EXPECT_TRUE(sim::buy(local(), exchange(), key(sim::kStillsuit), 1));

    const std::vector<sim::InventoryItem> items = sim::inventory(local());
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].templateName, key(sim::kStillsuit));
    EXPECT_EQ(items[0].grade, 4);
    EXPECT_EQ(items[0].quantity, 1);
    EXPECT_EQ(sim::funds(local()), before.funds - price);
    EXPECT_EQ(sim::stock(exchange(), key(sim::kStillsuit)), before.stock - 1);
    const sim::Ledger ledger = sim::ledger();
    EXPECT_EQ(ledger.lastGrant.grade, 4);
    EXPECT_EQ(ledger.lastGrant.kind, kShopPurchaseGrantKind);
    // The game's description holds the offer's own grade again once the grant returned.
    EXPECT_EQ(ledger.lastPurchase.descriptionGradeAfterGrant, 0);
    EXPECT_EQ(game.log_count(kRejected), 0u);

    EXPECT_EQ(end(token), kTrue);
    // A scope closes once: its token is refused on a second end.
    EXPECT_TRUE(is_false_refusal(end(token), "The purchase scope no longer matches."));
}

// A purchase of the graded stillsuit at the Exchange that no armed scope matches.
struct RejectionCase {
    const char* name;
    const wchar_t* scopeTemplate;  // the scope armed first; null for none
    bool bySecondLocalPlayer;
    int32_t quantity;
    uint64_t millisecondsLater;
    bool offTheGameThread;
};

void PrintTo(const RejectionCase& c, std::ostream* out) { *out << c.name; }

class GradedPurchaseRejection : public GradedPurchase, public testing::WithParamInterface<RejectionCase> {};

TEST_P(GradedPurchaseRejection, NothingReachesTheGameAndTheLineIsLogged) {
    const RejectionCase& c = GetParam();
    // A second local player, given the local player's funds, buys while the scope belongs to the
    // first character.
    UObject* buyer = c.bySecondLocalPlayer ? sim::add_player(true, sim::kLocalPlayerFunds) : local();
    int64_t token = 0;
    // A knife scope is armed at grade 4 and the others at 3, grades that open a scope elsewhere in
    // these tests, so each case differs from a matching purchase only in the one thing it names.
    if (c.scopeTemplate) token = begin_scope(c.scopeTemplate, c.scopeTemplate == sim::kCombatKnife ? 4 : 3);
    // Only the 2001 ms case moves the clock, one millisecond past the last fresh moment.
    ModuleInGame::set_clock(ModuleInGame::clock() + c.millisecondsLater);
    // The snapshot is taken after the scope is armed, so only the purchase's effects are compared.
    const Holdings before = holdings(buyer, exchange(), sim::kStillsuit);

    if (c.offTheGameThread) {
        // Joining at once keeps the test sequential while the purchase itself runs on a thread
        // other than the game's.
        std::thread other([&] { sim::buy(buyer, exchange(), key(sim::kStillsuit), c.quantity); });
        other.join();
    } else {
        sim::buy(buyer, exchange(), key(sim::kStillsuit), c.quantity);
    }

    // Identical holdings, purchase calls included, show the game's purchase entry never ran, so
    // nothing was paid, stocked or granted.
    EXPECT_EQ(holdings(buyer, exchange(), sim::kStillsuit), before);
    EXPECT_EQ(game.log_count(kRejected), 1u);
    // A rejected purchase leaves the scope armed and unused.
    if (token != 0) {
        EXPECT_TRUE(is_false_refusal(end(token), "The game did not grant an item for this purchase."));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, GradedPurchaseRejection,
                         testing::Values(RejectionCase{"no_scope", nullptr, false, 1, 0, false},
                                         RejectionCase{"another_local_character", sim::kStillsuit, true, 1, 0, false},
                                         RejectionCase{"another_template", sim::kCombatKnife, false, 1, 0, false},
                                         RejectionCase{"quantity_0", sim::kStillsuit, false, 0, 0, false},
                                         RejectionCase{"quantity_1000001", sim::kStillsuit, false, 1000001, 0, false},
                                         RejectionCase{"2001_ms_after_begin", sim::kStillsuit, false, 1, 2001, false},
                                         RejectionCase{"off_the_game_thread", sim::kStillsuit, false, 1, 0, true}),
                         [](const testing::TestParamInfo<RejectionCase>& info) {
                             return std::string(info.param.name);
                         });

// At exactly 2000 ms the scope is still fresh and the purchase is graded; with the 2001 ms
// rejection case this sets the boundary.
TEST_F(GradedPurchase, AScopeIsFreshForExactly2000Milliseconds) {
    const int64_t token = begin_scope(sim::kStillsuit, 2);
    ModuleInGame::set_clock(ModuleInGame::clock() + 2000);
    EXPECT_TRUE(sim::buy(local(), exchange(), key(sim::kStillsuit), 1));
    EXPECT_EQ(end(token), kTrue);
    ASSERT_EQ(sim::inventory(local()).size(), 1u);
    EXPECT_EQ(sim::inventory(local())[0].grade, 2);
    EXPECT_EQ(game.log_count(kRejected), 0u);
}

// Without a scope, a purchase the catalog does not grade, or one by a character that is not the
// local player's, goes to the game unchanged.
struct PassCase {
    const char* name;
    bool byOtherPlayer;
    const wchar_t* templateName;
    size_t vendor;  // index into the merchants
};

void PrintTo(const PassCase& c, std::ostream* out) { *out << c.name; }

class GradedPurchasePassesWithoutScope : public GradedPurchase, public testing::WithParamInterface<PassCase> {};

TEST_P(GradedPurchasePassesWithoutScope, TheGameSellsAtTheOffersGrade) {
    const PassCase& c = GetParam();
    UObject* buyer = c.byOtherPlayer ? world().otherCharacter : local();
    UObject* vendor = world().merchants[c.vendor];
    const Holdings before = holdings(buyer, vendor, c.templateName);
    // The offer's grade is copied before the purchase, so the item can be checked against the
    // grade the game itself sells at.
    const sim::VendorOffer offer = *sim::offer(vendor, key(c.templateName));

    EXPECT_TRUE(sim::buy(buyer, vendor, key(c.templateName), 1));

    const int32_t price = sim::find_item_template(key(c.templateName))->unitPrice;
    EXPECT_EQ(sim::funds(buyer), before.funds - price);
    const std::vector<sim::InventoryItem> items = sim::inventory(buyer);
    ASSERT_EQ(items.size(), before.items + 1);
    EXPECT_EQ(items.back().templateName, key(c.templateName));
    EXPECT_EQ(items.back().grade, offer.grade);
    EXPECT_EQ(game.log_count(kRejected), 0u);
}

// A water flask at the first merchant that no catalog entry grades, a sandbike engine offered at
// grade 1 at the third, and a catalogued stillsuit bought by a character that is not the local
// player's.
INSTANTIATE_TEST_SUITE_P(
    Cases, GradedPurchasePassesWithoutScope,
    testing::Values(PassCase{"uncatalogued_template", false, sim::kWaterFlask, 0},
                    PassCase{"uncatalogued_offer_of_grade_1", false, sim::kSandbikeEngine, 2},
                    PassCase{"graded_template_bought_by_another_player", true, sim::kStillsuit, 4}),
    [](const testing::TestParamInfo<PassCase>& info) { return std::string(info.param.name); });

// A purchase the game hands out in several stacks, one grant each.
struct StackCase {
    const char* name;
    const wchar_t* templateName;
    int32_t quantity;
    std::vector<int32_t> stacks;  // as the game grants them
};

void PrintTo(const StackCase& c, std::ostream* out) { *out << c.name; }

class GradedPurchaseStacks : public GradedPurchase, public testing::WithParamInterface<StackCase> {};

TEST_P(GradedPurchaseStacks, EveryUnitPaidForArrivesAtTheGradePaidFor) {
    const StackCase& c = GetParam();
    const int32_t price = sim::find_item_template(key(c.templateName))->unitPrice;
    const Holdings before = holdings(local(), exchange(), c.templateName);
    // Every stack must carry the scope's grade 3, not just the first one granted.
    const int64_t token = begin_scope(c.templateName, 3);

    EXPECT_TRUE(sim::buy(local(), exchange(), key(c.templateName), c.quantity));

    const std::vector<sim::InventoryItem> items = sim::inventory(local());
    ASSERT_EQ(items.size(), c.stacks.size());
    for (size_t i = 0; i < items.size(); ++i) {
        EXPECT_EQ(items[i].templateName, key(c.templateName)) << i;
        EXPECT_EQ(items[i].quantity, c.stacks[i]) << i;
        EXPECT_EQ(items[i].grade, 3) << i;
    }
    // Worked example for 250 ingots: stacks of 100, 100 and 50, funds down 250 unit prices, stock
    // down 250, three items, one purchase call. int64_t{price} makes the product 64-bit.
    EXPECT_EQ(holdings(local(), exchange(), c.templateName),
              (Holdings{before.funds - int64_t{price} * c.quantity, before.stock - c.quantity, c.stacks.size(),
                        before.purchaseCalls + 1}));
    // After the last grant the game's description is back at grade 0, as in the single purchase.
    EXPECT_EQ(sim::ledger().lastPurchase.descriptionGradeAfterGrant, 0);
    EXPECT_EQ(game.log_count(kRejected), 0u);
    EXPECT_EQ(end(token), kTrue);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GradedPurchaseStacks,
    testing::Values(StackCase{"one_stack", sim::kPlastanium, 100, {100}},
                    StackCase{"ingots_in_stacks_of_100", sim::kPlastanium, 250, {100, 100, 50}},
                    StackCase{"three_single_unit_stillsuits", sim::kStillsuit, 3, {1, 1, 1}}),
    [](const testing::TestParamInfo<StackCase>& info) { return std::string(info.param.name); });

// Something else the game grants in the course of a graded purchase, before the bought items.
struct GiftCase {
    const char* name;
    const wchar_t* giftTemplate;
    bool toAnotherPlayer;
};

void PrintTo(const GiftCase& c, std::ostream* out) { *out << c.name; }

class GradedPurchaseWithAGift : public GradedPurchase, public testing::WithParamInterface<GiftCase> {};

TEST_P(GradedPurchaseWithAGift, TheGiftStaysAsTheGameMadeItAndThePurchaseIsGraded) {
    const GiftCase& c = GetParam();
    UObject* giftRecipient = c.toAnotherPlayer ? world().otherCharacter : local();
    sim::VendorOffer* offer = sim::offer(exchange(), key(sim::kPlastanium));
    // The ingot offer is made to hand out a gift of the case's template to the case's recipient
    // along with the purchase.
    offer->giftTemplate = key(c.giftTemplate);
    offer->giftRecipient = giftRecipient;
    const int32_t price = sim::find_item_template(key(sim::kPlastanium))->unitPrice;
    const int64_t funds = sim::funds(local());
    const size_t giftsBefore = sim::inventory(giftRecipient).size();
    const int64_t token = begin_scope(sim::kPlastanium, 4);

    EXPECT_TRUE(sim::buy(local(), exchange(), key(sim::kPlastanium), 150));

    const std::vector<sim::InventoryItem> gifts = sim::inventory(giftRecipient);
    // When the gift goes to the buyer, the buyer's inventory gains the gift and two ingot stacks;
    // when it goes to another player, that player gains only the gift.
    ASSERT_EQ(gifts.size(), giftsBefore + 1 + (c.toAnotherPlayer ? 0 : 2));
    EXPECT_EQ(gifts[giftsBefore].templateName, key(c.giftTemplate));
    // The gift keeps grade 0: only items of the scope's template bought by the buyer take the
    // scope's grade.
    EXPECT_EQ(gifts[giftsBefore].grade, 0);
    std::vector<sim::InventoryItem> bought = sim::inventory(local());
    // The gift arrives before the bought items, so for a buyer's gift dropping the first entry
    // leaves just the purchased stacks.
    if (!c.toAnotherPlayer) bought.erase(bought.begin());
    ASSERT_EQ(bought.size(), 2u);
    for (const sim::InventoryItem& item : bought) {
        EXPECT_EQ(item.templateName, key(sim::kPlastanium));
        EXPECT_EQ(item.grade, 4);
    }
    // The 150 units are split over two stacks; only their sum is fixed here.
    EXPECT_EQ(bought[0].quantity + bought[1].quantity, 150);
    EXPECT_EQ(sim::funds(local()), funds - 150 * price);
    EXPECT_EQ(end(token), kTrue);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GradedPurchaseWithAGift,
    testing::Values(GiftCase{"another_template_for_the_buyer", sim::kWaterFlask, false},
                    GiftCase{"the_same_template_for_another_player", sim::kPlastanium, true},
                    GiftCase{"another_template_for_another_player", sim::kWaterFlask, true}),
    [](const testing::TestParamInfo<GiftCase>& info) { return std::string(info.param.name); });

TEST_F(GradedPurchase, AnOfferThatHandsOutAnotherTemplateIsLeftToTheGame) {
    // A mislabelled offer: the shop lists stillsuits but hands out knives. The knife is not what
    // the scope bought, so it is neither graded nor withheld, and the scope reports no grant.
    sim::offer(exchange(), key(sim::kStillsuit))->grantedTemplate = key(sim::kCombatKnife);
    const int32_t price = sim::find_item_template(key(sim::kStillsuit))->unitPrice;
    const Holdings before = holdings(local(), exchange(), sim::kStillsuit);
    const int64_t token = begin_scope(sim::kStillsuit, 5);

    EXPECT_TRUE(sim::buy(local(), exchange(), key(sim::kStillsuit), 1));

    ASSERT_EQ(sim::inventory(local()).size(), 1u);
    EXPECT_EQ(sim::inventory(local())[0].templateName, key(sim::kCombatKnife));
    EXPECT_EQ(sim::inventory(local())[0].grade, 0);
    // Funds, stock and purchase calls move as in a normal purchase: the game's sale went through,
    // only the knife was left ungraded.
    EXPECT_EQ(holdings(local(), exchange(), sim::kStillsuit),
              (Holdings{before.funds - price, before.stock - 1, 1, before.purchaseCalls + 1}));
    EXPECT_EQ(game.log_count(kRejected), 0u);
    EXPECT_TRUE(is_false_refusal(end(token), "The game did not grant an item for this purchase."));
}

TEST_F(GradedPurchase, AStackThatCannotBeGradedIsRefundedEvenWhenItsResultIsUnwritable) {
    // The offer's item carries a grade the module does not know, so the grant is refused; the
    // game's result buffer is read-only, so the refusal cannot be written into it.
    sim::offer(exchange(), key(sim::kStillsuit))->grade = 6;
    // A read-only page into which route_grant_results sends the game's grant results, so writing a
    // refusal there cannot succeed.
    void* page = VirtualAlloc(nullptr, 4096, MEM_RESERVE | MEM_COMMIT, PAGE_READONLY);
    ASSERT_NE(page, nullptr);
    sim::route_grant_results(page);
    const Holdings before = holdings(local(), exchange(), sim::kStillsuit);
    const uint64_t grantsBefore = sim::ledger().grants;
    const int64_t token = begin_scope(sim::kStillsuit, 5);

    // The purchase reports failure because the game saw no item granted.
    EXPECT_FALSE(sim::buy(local(), exchange(), key(sim::kStillsuit), 1));

    // The game saw nothing granted and refunded through its own path: nothing paid is lost.
    EXPECT_EQ(sim::ledger().grants, grantsBefore);
    // Funds and stock are back to where they were and no item arrived, yet the purchase entry ran
    // once: the game refunded through its own path.
    EXPECT_EQ(holdings(local(), exchange(), sim::kStillsuit),
              (Holdings{before.funds, before.stock, 0, before.purchaseCalls + 1}));
    EXPECT_EQ(sim::ledger().lastPurchase.grantedQuantity, 0);
    EXPECT_EQ(sim::ledger().lastPurchase.paid, 0);
    EXPECT_EQ(game.log_count(kRejected), 0u);
    EXPECT_TRUE(is_false_refusal(end(token), "The game did not grant an item for this purchase."));

    // The purchase ended as the game ended it: the next graded purchase goes through.
    sim::route_grant_results(nullptr);
    VirtualFree(page, 0, MEM_RELEASE);
    sim::offer(exchange(), key(sim::kStillsuit))->grade = 0;
    // A new scope opens and its purchase is granted, so the refused purchase left no scope or
    // purchase state behind.
    const int64_t next = begin_scope(sim::kStillsuit, 1);
    EXPECT_TRUE(sim::buy(local(), exchange(), key(sim::kStillsuit), 1));
    EXPECT_EQ(end(next), kTrue);
}

TEST_F(GradedPurchase, OffTheGameThreadNoPurchaseGoesThrough) {
    // Off the game thread the catalog is not consulted, so even a template it does not grade is
    // refused.
    const Holdings before = holdings(local(), world().merchants[0], sim::kWaterFlask);
    std::thread other([&] { sim::buy(local(), world().merchants[0], key(sim::kWaterFlask), 1); });
    other.join();
    EXPECT_EQ(holdings(local(), world().merchants[0], sim::kWaterFlask), before);
    // One rejection line is logged even though the water flask is not catalogued.
    EXPECT_EQ(game.log_count(kRejected), 1u);
}

TEST_F(GradedPurchase, APurchaseNestedInAnotherIsRejected) {
    const int32_t price = sim::find_item_template(key(sim::kStillsuit))->unitPrice;
    const Holdings before = holdings(local(), exchange(), sim::kStillsuit);
    // A game event on the granted item buys again while the first purchase still runs.
    bool nestedTried = false;
    // The handler runs on every grant; nestedTried lets only the first grant buy again, so the
    // nested purchase cannot trigger further nested purchases.
    sim::on_item_granted([&](UObject* recipient, UObject*) {
        if (nestedTried) return;
        nestedTried = true;
        sim::buy(recipient, exchange(), key(sim::kStillsuit), 1);
    });
    const int64_t token = begin_scope(sim::kStillsuit, 5);

    EXPECT_TRUE(sim::buy(local(), exchange(), key(sim::kStillsuit), 1));

    EXPECT_TRUE(nestedTried);
    // Only the outer purchase counts: one price paid, one unit of stock, one item and one purchase
    // call; the nested purchase was turned away and logged once.
    EXPECT_EQ(holdings(local(), exchange(), sim::kStillsuit),
              (Holdings{before.funds - price, before.stock - 1, 1, before.purchaseCalls + 1}));
    EXPECT_EQ(sim::inventory(local())[0].grade, 5);
    EXPECT_EQ(game.log_count(kRejected), 1u);
    EXPECT_EQ(end(token), kTrue);
    // Clears the handler so grants in later tests do not start purchases.
    sim::on_item_granted({});
}

}  // namespace
