// The purchase detour's scope check on states Lua cannot arm (a scope with token 0, a grade the
// catalog does not sell or above 5, a begin tick in the future, a purchase already counted as
// running, a catalog entry of mask 0), the grant detour's choice among the grants the game makes
// while a purchase runs, and the token counter's wrap. The module's code is linked into this test with the
// simulated game's functions, which it patches as an identified build. Runs with -nobattleye.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

#include "game/game_build.hpp"
#include "hooks/hook_installation.hpp"
#include "hooks/purchase_clock.hpp"
#include "hooks/purchase_scope.hpp"
#include "module/bridge_state.hpp"
#include "sim/name_keys.hpp"
#include "sim/native_functions.hpp"
#include "sim/shop_actions.hpp"
#include "sim/sim_ledger.hpp"
#include "sim/sim_world.hpp"
#include "sim/world_content.hpp"
#include "sim/world_readings.hpp"

namespace {

using RC::Unreal::UObject;

constexpr uint64_t kNow = 5000000;
uint64_t fixed_clock() { return kNow; }

// The linked simulated game presented as the identified build, with the purchase group installed.
class InstalledPurchaseGroup {
public:
    InstalledPurchaseGroup() {
        const auto base = reinterpret_cast<uintptr_t>(GetModuleHandleW(nullptr));
        m_build.label = "Linked simulated game";
        for (size_t i = 0; i < kHashedRangeCount; ++i) {
            const auto function = reinterpret_cast<uintptr_t>(simulated_game_functions()[i]);
            m_build.ranges[i] = {static_cast<uint32_t>(function - base), 16, ""};
        }
        bridgeState.identifiedBuild = &m_build;
        bridgeState.gameReady = 1;
        installed = install_purchase_hooks();
        bridgeState.purchaseHooksReady = installed;
        set_purchase_clock(&fixed_clock);
    }
    ~InstalledPurchaseGroup() {
        set_purchase_clock(nullptr);
        reset_purchase_scope();
        purchase_nesting() = 0;
        remove_installed_hooks();
        bridgeState.exchangeCatalog.clear();
        bridgeState.identifiedBuild = nullptr;
        bridgeState.purchaseHooksReady = 0;
        bridgeState.directPurchaseReady = 0;
        bridgeState.gameReady = 0;
        bridgeState.grantTrampoline = nullptr;
        bridgeState.purchaseEntryTrampoline = nullptr;
    }
    bool installed = false;

private:
    GameBuild m_build{};
};

struct ScopeCase {
    const char* name;
    uint8_t mask;                   // the catalog's grades for the stillsuit
    void (*arrange)(PurchaseScope& scope);  // changes a scope that would otherwise match
    bool reachesTheGame;
    int grantedGrade;  // of the bought stillsuit, when the game sold it
};

void PrintTo(const ScopeCase& c, std::ostream* out) { *out << c.name; }

class ScopeCheck : public testing::TestWithParam<ScopeCase> {
protected:
    void SetUp() override {
        ASSERT_TRUE(purchase.installed) << lastMessage;
        stillsuit = sim::name_key(sim::kStillsuit);
        bridgeState.exchangeCatalog[stillsuit] = GetParam().mask;
        PurchaseScope& scope = current_purchase_scope();
        scope = PurchaseScope{41, stillsuit, kNow, reinterpret_cast<uint64_t>(world.localCharacter), 4, 1, 0, 0, 0, 0};
    }
    void TearDown() override { sim::tear_down_simulated_world(); }

    const sim::SimulatedWorld& world = sim::build_simulated_world();
    InstalledPurchaseGroup purchase;
    NameKey stillsuit = 0;
};

TEST_P(ScopeCheck, DecidesWhetherTheGameSells) {
    const ScopeCase& c = GetParam();
    c.arrange(current_purchase_scope());
    UObject* exchange = world.merchants.back();
    const int64_t funds = sim::funds(world.localCharacter);
    const uint64_t calls = sim::ledger().purchaseCalls;

    const bool bought = sim::buy(world.localCharacter, exchange, stillsuit, 1);

    purchase_nesting() = 0;
    EXPECT_EQ(sim::ledger().purchaseCalls != calls, c.reachesTheGame);
    EXPECT_EQ(bought, c.reachesTheGame);
    if (!c.reachesTheGame) {
        EXPECT_EQ(sim::funds(world.localCharacter), funds);
        EXPECT_EQ(sim::stock(exchange, stillsuit), 10);
        return;
    }
    ASSERT_EQ(sim::inventory(world.localCharacter).size(), 1u);
    EXPECT_EQ(sim::inventory(world.localCharacter)[0].grade, c.grantedGrade);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ScopeCheck,
    testing::Values(
        ScopeCase{"matching_scope", 0b110000, [](PurchaseScope&) {}, true, 4},
        ScopeCase{"token_0", 0b110000, [](PurchaseScope& s) { s.token = 0; }, false, 0},
        ScopeCase{"grade_not_in_the_mask", 0b100000, [](PurchaseScope&) {}, false, 0},
        ScopeCase{"grade_6", 0b111111, [](PurchaseScope& s) { s.grade = 6; }, false, 0},
        ScopeCase{"grade_minus_1", 0b111111, [](PurchaseScope& s) { s.grade = -1; }, false, 0},
        ScopeCase{"begun_in_the_future", 0b110000, [](PurchaseScope& s) { s.beginTick = kNow + 1; }, false, 0},
        ScopeCase{"purchase_already_running", 0b110000, [](PurchaseScope&) { purchase_nesting() = 1; }, false, 0},
        ScopeCase{"inactive_scope", 0b110000, [](PurchaseScope& s) { s.active = 0; }, false, 0},
        // A catalog entry without grades grades nothing: the game sells the offer's own grade.
        ScopeCase{"mask_0_without_scope", 0, [](PurchaseScope& s) { s = PurchaseScope{}; }, true, 0}),
    [](const testing::TestParamInfo<ScopeCase>& info) { return std::string(info.param.name); });

// One grant the game makes while a managed purchase of 150 ingots at grade 4 runs, of which it
// has granted 100 so far (the granted flag starts clear, to show which grants set it).
struct GrantCase {
    const char* name;
    bool otherTemplate;  // a water flask instead of an ingot
    bool toOtherPlayer;
    uint8_t kind;
    int32_t quantity;
    bool handedOut;
    uint8_t arrivingGrade;
    int32_t gradedAfter;  // units of the purchase granted at its grade
};

void PrintTo(const GrantCase& c, std::ostream* out) { *out << c.name; }

class GrantDuringPurchase : public testing::TestWithParam<GrantCase> {
protected:
    void SetUp() override { ASSERT_TRUE(purchase.installed) << lastMessage; }
    void TearDown() override { sim::tear_down_simulated_world(); }

    const sim::SimulatedWorld& world = sim::build_simulated_world();
    InstalledPurchaseGroup purchase;
};

TEST_P(GrantDuringPurchase, OnlyTheBoughtUnitsAreGradedAndNothingElseEndsTheScope) {
    const GrantCase& c = GetParam();
    const NameKey ingot = sim::name_key(sim::kPlastanium);
    current_purchase_scope() =
        PurchaseScope{41, ingot, kNow, reinterpret_cast<uint64_t>(world.localCharacter), 4, 1, 0, 1, 150, 100};
    purchase_nesting() = 1;
    UObject* recipient = c.toOtherPlayer ? world.otherCharacter : world.localCharacter;
    const NameKey granted = c.otherTemplate ? sim::name_key(sim::kWaterFlask) : ingot;
    SimItemDescription description{granted, c.quantity, {0, 0}, 0};
    alignas(16) unsigned char result[kGrantResultSize];
    std::memset(result, 0xCC, sizeof result);

    const auto* returned = static_cast<const unsigned char*>(
        game_item_grant(result, world.merchants.back(), recipient, &description, c.kind, nullptr));

    const PurchaseScope scope = current_purchase_scope();
    purchase_nesting() = 0;
    ASSERT_NE(returned, nullptr);
    EXPECT_EQ(returned[kGrantResultGrantedOffset] != 0, c.handedOut);
    const std::vector<sim::InventoryItem> items = sim::inventory(recipient);
    ASSERT_EQ(items.size(), c.handedOut ? 1u : 0u);
    if (c.handedOut) {
        EXPECT_EQ(items[0].templateName, granted);
        EXPECT_EQ(items[0].quantity, c.quantity);
        EXPECT_EQ(items[0].grade, c.arrivingGrade);
    }
    EXPECT_EQ(description.grade, 0);
    EXPECT_EQ(scope.active, 1);
    EXPECT_EQ(scope.granted, c.gradedAfter > 100 ? 1 : 0);
    EXPECT_EQ(scope.gradedQuantity, c.gradedAfter);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GrantDuringPurchase,
    testing::Values(GrantCase{"the_last_stack_bought", false, false, kShopPurchaseGrantKind, 50, true, 4, 150},
                    GrantCase{"more_than_was_paid_for", false, false, kShopPurchaseGrantKind, 51, false, 0, 100},
                    GrantCase{"another_template_for_the_buyer", true, false, kShopPurchaseGrantKind, 1, true, 0, 100},
                    GrantCase{"the_bought_template_for_another_player", false, true, kShopPurchaseGrantKind, 50, true,
                              0, 100},
                    GrantCase{"another_grant_kind", false, false, 7, 50, true, 0, 100}),
    [](const testing::TestParamInfo<GrantCase>& info) { return std::string(info.param.name); });

// Whether configuration must wait for the calling thread's purchase, by the scope's age at kNow.
TEST(PurchaseScopeBusy, OnlyARunningPurchaseOrAFreshArmedScopeHoldsConfiguration) {
    struct Case {
        const char* name;
        uint8_t active;
        uint64_t beginTick;
        int32_t nesting;
        bool busy;
    };
    const Case cases[] = {
        {"idle", 0, 0, 0, false},
        {"armed_now", 1, kNow, 0, true},
        {"armed_2000_ms_ago", 1, kNow - 2000, 0, true},
        {"armed_2001_ms_ago", 1, kNow - 2001, 0, false},
        {"armed_in_the_future", 1, kNow + 1, 0, false},
        {"closed_out", 0, kNow, 0, false},
        {"purchase_running_under_an_old_scope", 0, kNow - 60000, 1, true},
    };
    set_purchase_clock(&fixed_clock);
    for (const Case& c : cases) {
        current_purchase_scope() = PurchaseScope{41, 7, c.beginTick, 0x20000, 3, c.active, 0, 0, 0, 0};
        purchase_nesting() = c.nesting;
        EXPECT_EQ(purchase_scope_busy(), c.busy) << c.name;
    }
    purchase_nesting() = 0;
    reset_purchase_scope();
    set_purchase_clock(nullptr);
}

TEST(PurchaseToken, IsNeverZeroOrNegative) {
    const int64_t saved = bridgeState.purchaseTokenCounter;
    bridgeState.purchaseTokenCounter = 0;
    EXPECT_EQ(next_purchase_token(), 1);
    bridgeState.purchaseTokenCounter = std::numeric_limits<int64_t>::max() - 1;
    EXPECT_EQ(next_purchase_token(), std::numeric_limits<int64_t>::max());
    EXPECT_EQ(next_purchase_token(), 1);
    bridgeState.purchaseTokenCounter = saved;
}

}  // namespace
