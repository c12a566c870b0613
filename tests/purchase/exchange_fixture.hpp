/*
 * Starts main.dll inside the simulated game for each test: SetUp requires the module to be ready,
 * activates it through Lua and installs kCatalog, and stops the test at the first of these that
 * fails. Tests then arm a graded scope with begin or begin_scope, buy through the simulated shop
 * and close the scope with end, each of these calling into the module's Lua functions. Holdings
 * snapshots what a purchase can change, so a snapshot taken before a purchase can be compared
 * whole against one taken after. All state lives in game, which is built before SetUp runs.
 */
#pragma once
// A test with main.dll activated in the simulated game and an Exchange catalog that grades
// stillsuits (grades 1 to 5), knives (4 and 5) and ingots (every grade).
#include <gtest/gtest.h>

#include <ostream>

#include "sim/name_keys.hpp"
#include "sim/sim_ledger.hpp"
#include "sim/world_readings.hpp"
#include "tests/purchase/module_in_game.hpp"

namespace purchasetest {

// Tests count this log line to tell whether the module turned a purchase away before the game
// changed anything.
inline constexpr char kRejected[] =
    "managed purchase rejected before funds or stock changes: missing, invalid or nested grade scope";
// One entry per line, each a template name and a number after a colon, passed to configureCatalog
// as a single string.
inline constexpr char kCatalog[] = "Stillsuit_Mk5:62\nCombat_Knife:48\nPlastanium_Ingot:63";

inline const Reply kTrue{LuaValue::of(true)};

// What a purchase can change.
struct Holdings {
    int64_t funds;
    int32_t stock;
    size_t items;
    uint64_t purchaseCalls;  // times the game's purchase entry ran
    // The defaulted equality compares all four fields, so one EXPECT_EQ checks that a purchase
    // changed nothing, or exactly the expected amounts.
    friend bool operator==(const Holdings&, const Holdings&) = default;
};

inline void PrintTo(const Holdings& h, std::ostream* out) {
    *out << "{funds " << h.funds << ", stock " << h.stock << ", items " << h.items << ", purchase calls "
         << h.purchaseCalls << "}";
}

class ExchangeInGame : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(game.ready());
        ASSERT_EQ(game.call("activate"), kTrue) << game.log();
        ASSERT_EQ(game.call("configureCatalog", {LuaValue::of(kCatalog)}), kTrue);
    }

    const sim::SimulatedWorld& world() const { return game.world(); }
    RC::Unreal::UObject* local() const { return world().localCharacter; }
    // The Exchange is the last merchant in the world; other merchants are reached by index.
    RC::Unreal::UObject* exchange() const { return world().merchants.back(); }
    static NameKey key(const wchar_t* name) { return sim::name_key(name); }

    Reply begin(const RC::Unreal::UObject* character, const wchar_t* templateName, int64_t grade) {
        return game.call("beginPurchase", {address(character), name_text(templateName), LuaValue::of(grade)});
    }
    // The token of a scope that must open.
    int64_t begin_scope(const wchar_t* templateName, int64_t grade) {
        const Reply reply = begin(local(), templateName, grade);
        EXPECT_EQ(reply.size(), 1u);
        return reply.size() == 1 ? reply[0].integer : 0;
    }
    Reply end(int64_t token) { return game.call("endPurchase", {LuaValue::of(token)}); }

    Holdings holdings(const RC::Unreal::UObject* character, const RC::Unreal::UObject* vendor,
                      const wchar_t* templateName) const {
        return Holdings{sim::funds(character), sim::stock(vendor, key(templateName)), sim::inventory(character).size(),
                        sim::ledger().purchaseCalls};
    }

    // Built with its label before SetUp runs, so SetUp can check ready() and activate it.
    ModuleInGame game{L"exchange"};
};

}  // namespace purchasetest
