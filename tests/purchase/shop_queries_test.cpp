// describe and windowMode through main.dll, on the simulated game's shop previews and merchant
// window. Runs as `sim.exe -nobattleye --gtest_filter=*ShopQueries*`.
#include <windows.h>

#include <gtest/gtest.h>

#include "sim/item_instance.hpp"
#include "sim/name_keys.hpp"
#include "sim/shop_actions.hpp"
#include "sim/shop_preview_layout.hpp"
#include "sim/world_content.hpp"
#include "sim/world_controls.hpp"
#include "sim/world_readings.hpp"
#include "tests/purchase/module_in_game.hpp"

namespace {

using namespace purchasetest;
using RC::Unreal::UObject;
using testsupport::field;
using testsupport::is_nil_refusal;
using testsupport::keys_of;

const Reply kTrue{LuaValue::of(true)};

// An address with nothing mapped at it.
uintptr_t unmapped_address() {
    // Reserving a region and releasing it at once gives an address that was mapped a moment ago
    // and now maps nothing; only the address is kept, never dereferenced here.
    void* region = VirtualAlloc(nullptr, 0x10000, MEM_RESERVE, PAGE_NOACCESS);
    VirtualFree(region, 0, MEM_RELEASE);
    return reinterpret_cast<uintptr_t>(region);
}

class ShopQueries : public testing::Test {
protected:
    void SetUp() override {
        // Every test stops here if the module is not ready in the game, or if activate replies
        // with anything other than a single true; the module's log is printed to show why.
        ASSERT_TRUE(game.ready());
        ASSERT_EQ(game.call("activate"), kTrue) << game.log();
    }
    // The last merchant in the world serves as the exchange; the stillsuit preview used by most
    // tests is read from it.
    UObject* exchange() const { return game.world().merchants.back(); }
    // Looks up the preview a vendor shows for a template through its name key; tests pass the
    // result straight to describe or windowMode.
    UObject* shown(UObject* vendor, const wchar_t* templateName) const {
        return sim::preview(vendor, sim::name_key(templateName));
    }
    // Addresses reach the module as signed 64-bit Lua integers, the same form a script would pass.
    Reply describe(uintptr_t address) { return game.call("describe", {LuaValue::of(static_cast<int64_t>(address))}); }
    Reply describe(const void* object) { return describe(reinterpret_cast<uintptr_t>(object)); }
    Reply window_mode(uintptr_t address) {
        return game.call("windowMode", {LuaValue::of(static_cast<int64_t>(address))});
    }
    Reply window_mode(const void* object) { return window_mode(reinterpret_cast<uintptr_t>(object)); }

    ModuleInGame game{L"shop-queries"};
};

TEST_F(ShopQueries, DescribeReadsAnOfferAsTheShopShowsIt) {
    UObject* preview = shown(exchange(), sim::kStillsuit);
    const Reply reply = describe(preview);
    ASSERT_EQ(reply.size(), 1u);
    const LuaValue& table = reply[0];
    // The key list is compared in order, so describe must build its table with these eight keys in
    // exactly this sequence.
    EXPECT_EQ(keys_of(table), (std::vector<std::string>{"id", "shopAddress", "itemAddress", "readOnly",
                                                        "gradeAvailable", "quality", "price", "currentStock"}));
    EXPECT_EQ(field(table, "id"), LuaValue::of("Stillsuit_Mk5"));
    EXPECT_EQ(field(table, "shopAddress"), address(preview));
    // itemAddress is the pointer stored inside the preview at kShopItemItemOffset, not the
    // preview's own address.
    EXPECT_EQ(field(table, "itemAddress"), address(sim::shop_field<UObject*>(preview, sim::kShopItemItemOffset)));
    EXPECT_EQ(field(table, "readOnly"), LuaValue::of(true));
    EXPECT_EQ(field(table, "gradeAvailable"), LuaValue::of(true));
    EXPECT_EQ(field(table, "quality"), LuaValue::of(0));
    EXPECT_EQ(field(table, "price"), LuaValue::of(12000));
    EXPECT_EQ(field(table, "currentStock"), LuaValue::of(10));

    // The shop shows the stock the game has left.
    ASSERT_TRUE(sim::buy(game.world().localCharacter, exchange(), sim::name_key(sim::kStillsuit), 3));
    EXPECT_EQ(field(describe(preview)[0], "currentStock"), LuaValue::of(7));
}

TEST_F(ShopQueries, DescribeReportsUnlimitedStockAndTheItemsGrade) {
    const Reply flask = describe(shown(game.world().merchants[0], sim::kWaterFlask));
    ASSERT_EQ(flask.size(), 1u);
    // Unlimited stock comes back as -1, here for the water flask at merchant 0.
    EXPECT_EQ(field(flask[0], "currentStock"), LuaValue::of(-1));
    const Reply knife = describe(shown(game.world().merchants[3], sim::kCombatKnife));
    ASSERT_EQ(knife.size(), 1u);
    // The combat knife sold by merchant 3 has grade 2, and describe reports it under quality.
    EXPECT_EQ(field(knife[0], "quality"), LuaValue::of(2));
}

// One address that describe must refuse. The builder runs inside the test against the live world,
// and message is the refusal text expected beside nil.
struct DescribeRefusal {
    const char* name;
    uintptr_t (*address)(const sim::SimulatedWorld& world);
    const char* message;
};

// Prints only the case name, so gtest output shows the name rather than a byte dump of the struct.
void PrintTo(const DescribeRefusal& c, std::ostream* out) { *out << c.name; }

class ShopQueriesDescribeRefuses : public ShopQueries, public testing::WithParamInterface<DescribeRefusal> {};

TEST_P(ShopQueriesDescribeRefuses, WithoutTouchingWhatIsNotThere) {
    // Addresses are built only when the test runs, so the freed or reused preview belongs to this
    // test's own world.
    EXPECT_TRUE(is_nil_refusal(describe(GetParam().address(game.world())), GetParam().message));
}

// Looked up afresh on each call, so every case starts from the preview the current world shows.
UObject* stillsuit_preview(const sim::SimulatedWorld& world) {
    return sim::preview(world.merchants.back(), sim::name_key(sim::kStillsuit));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ShopQueriesDescribeRefuses,
    testing::Values(DescribeRefusal{"misaligned",
                                    [](const sim::SimulatedWorld& w) {
                                        // Four bytes past a live object is not pointer-aligned, so
                                        // the alignment check refuses it first.
                                        return reinterpret_cast<uintptr_t>(stillsuit_preview(w)) + 4;
                                    },
                                    "Invalid shop address."},
                    DescribeRefusal{"unmapped", [](const sim::SimulatedWorld&) { return unmapped_address(); },
                                    "Shop item is no longer readable."},
                    DescribeRefusal{"freed_preview",
                                    [](const sim::SimulatedWorld& w) {
                                        UObject* preview = stillsuit_preview(w);
                                        // The preview is freed outright, so its memory no longer
                                        // reads as an object and the readability check refuses it.
                                        standin::free_object(preview);
                                        return reinterpret_cast<uintptr_t>(preview);
                                    },
                                    "Shop item is no longer readable."},
                    // The engine hands a destroyed preview's memory out again: the address now
                    // holds a live object of another class.
                    DescribeRefusal{"preview_memory_reused",
                                    [](const sim::SimulatedWorld& w) {
                                        UObject* preview = stillsuit_preview(w);
                                        standin::destroy_object(preview);
                                        // Adding a player is the allocation that takes over the
                                        // destroyed preview's memory. The address then reads fine
                                        // but fails the class check.
                                        sim::add_player(false, 0);
                                        return reinterpret_cast<uintptr_t>(preview);
                                    },
                                    "Object is not a live ShopItemGuiData."},
                    DescribeRefusal{
                        "merchant_window",
                        [](const sim::SimulatedWorld& w) { return reinterpret_cast<uintptr_t>(w.merchantWindow); },
                        "Object is not a live ShopItemGuiData."},
                    DescribeRefusal{"item_name_none",
                                    [](const sim::SimulatedWorld& w) {
                                        UObject* item =
                                            sim::shop_field<UObject*>(stillsuit_preview(w), sim::kShopItemItemOffset);
                                        // Clearing the item's template name key leaves a live,
                                        // readable preview whose item names nothing, so the
                                        // refusal comes from the name check.
                                        sim::shop_field<NameKey>(item, sim::kItemTemplateOffset) = 0;
                                        return reinterpret_cast<uintptr_t>(stillsuit_preview(w));
                                    },
                                    "Shop template name is invalid."}),
    [](const testing::TestParamInfo<DescribeRefusal>& info) { return std::string(info.param.name); });

TEST_F(ShopQueries, WindowModeFollowsTheMerchantWindow) {
    UObject* window = game.world().merchantWindow;
    // A fresh world's merchant window is in buy mode. set_window_mode then switches that same
    // window, and each answer follows the change.
    EXPECT_EQ(window_mode(window), Reply{LuaValue::of("buy")});
    sim::set_window_mode(sim::kWindowSelling);
    EXPECT_EQ(window_mode(window), Reply{LuaValue::of("sell")});
    // Mode 0 is neither buy nor sell, so windowMode refuses rather than guess.
    sim::set_window_mode(0);
    EXPECT_TRUE(is_nil_refusal(window_mode(window), "The merchant mode is unavailable."));
}

TEST_F(ShopQueries, WindowModeRefusesWhatIsNoMerchantWindow) {
    // An unmapped address and a shop preview both fail the layout check, while a string argument
    // fails earlier with its own argument message.
    EXPECT_TRUE(is_nil_refusal(window_mode(unmapped_address()), "The merchant window layout changed."));
    EXPECT_TRUE(is_nil_refusal(window_mode(shown(exchange(), sim::kStillsuit)), "The merchant window layout changed."));
    EXPECT_TRUE(
        is_nil_refusal(game.call("windowMode", {LuaValue::of("window")}), "A live merchant window is required."));
}

}  // namespace
