// How many memory-region queries each detour and Lua function makes, against the distinct pages
// its checks touch.
//
// Within one call a region is asked about once and answers for every later check inside it; the
// world here keeps every object, item, row and buffer in a region of its own, so a call makes
// exactly one query per distinct region it checks and never more than one per distinct page. The
// caller's stack is one region: a quote buffer there and the module's own buffers share a query.
//
// Runs with -nobattleye.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "game/guarded_memory.hpp"
#include "hooks/purchase_scope.hpp"
#include "lua_bridge/native_functions.hpp"
#include "module/bridge_state.hpp"
#include "tests/hardening/hardening_game.hpp"
#include "tests/hardening/hardening_world.hpp"
#include "tests/hardening/reply_shapes.hpp"

namespace {

using namespace testsupport;
using standin::LuaValue;

constexpr uintptr_t kPageBytes = 4096;

uint64_t g_queries = 0;

size_t counting_query(const void* address, _MEMORY_BASIC_INFORMATION* region, size_t size) {
    ++g_queries;
    return VirtualQuery(address, region, size);
}

// Pages the checks of one operation touch; fixed storage, since checks run inside fault guards.
uintptr_t g_pages[4096];
size_t g_pageCount = 0;

void note_pages(uintptr_t address, size_t size) {
    for (uintptr_t page = address / kPageBytes; page <= (address + size - 1) / kPageBytes; ++page) {
        if (g_pageCount < std::size(g_pages)) g_pages[g_pageCount++] = page;
    }
}

size_t distinct_pages() {
    std::sort(g_pages, g_pages + g_pageCount);
    return static_cast<size_t>(std::unique(g_pages, g_pages + g_pageCount) - g_pages);
}

struct Operation {
    const char* name;
    uint64_t queries;
    const char* regions;  // the distinct regions its checks touch, one query each
    std::function<bool()> run;  // true when the operation took the path named
};

class QueryCount : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(world.install_detours()) << lastMessage;
        for (const auto& [function, text] :
             {std::pair{"configureCatalog", "Item_Rifle:63"}, std::pair{"configurePrices", "Item_Rifle:101"},
              std::pair{"configurePolicy", "Item_Rifle:2:1:0:0\n*:1:1:0:0"}}) {
            ASSERT_EQ(call(function, {LuaValue::of(text)}), Reply{LuaValue::of(true)});
        }
        preview = world.address_of(AddressKind::Preview, 0);
        item = reinterpret_cast<void*>(world.item_of(preview));
        row = world.rowsByName.at(PreviewWorld::name_key(L"TradingPost_Vendor2"));
        // The merchant rows are resolved once per vendor table, on the first merchant check.
        sell(10);
        const NameKey knife = world.templateKeys[1];
        std::memcpy(description, &knife, sizeof knife);
        const int32_t one = 1;
        std::memcpy(description + 8, &one, sizeof one);
        set_region_query(&counting_query);
        set_range_observer(&note_pages);
    }
    void TearDown() override {
        set_range_observer(nullptr);
        set_region_query(nullptr);
        reset_purchase_scope();
        standin::delete_lua_state(state);
    }

    using Reply = std::vector<LuaValue>;
    Reply call(const char* function, const std::vector<LuaValue>& arguments) {
        return standin::call_function(state, LuaValue::of(lua_function_shape(function).function), arguments);
    }
    int64_t character() const { return reinterpret_cast<int64_t>(world.character); }
    QuoteValue sell(int32_t quantity) {
        QuoteValue out{};
        hardening_game::sell_quote(&out, world.character, 3, reinterpret_cast<void*>(row), item, 6, 7, 8, quantity, 10);
        return out;
    }
    QuoteValue unit(bool flag) {
        QuoteValue out{};
        hardening_game::unit_quote(&out, world.character, reinterpret_cast<void*>(row + 16),
                                   reinterpret_cast<void*>(row + 48), item, flag);
        return out;
    }

    void* purchase_entry() {
        hardening_game::purchase_entry(world.character, reinterpret_cast<void*>(row), &world.templateIds[1], 1);
        return nullptr;
    }
    void* grant() {
        return hardening_game::item_grant(grantResult, reinterpret_cast<void*>(row), world.character, description, 22,
                                          nullptr);
    }

    HardeningWorld world;
    alignas(16) unsigned char grantResult[256] = {};
    alignas(8) unsigned char description[24] = {};
    lua_State* state = standin::new_lua_state();
    uint64_t preview = 0;
    void* item = nullptr;
    uint64_t row = 0;
};

TEST_F(QueryCount, EveryDetourAndLuaFunctionAsksAboutEachRegionItTouchesOnce) {
    // Item_Rifle: the game asks 240 and buys back at a quarter of that; the catalog's reference is
    // 101; the policy doubles the ask. The floor is half the higher ask per unit: 120.
    const int64_t shown = static_cast<int64_t>(preview);
    const int64_t window = static_cast<int64_t>(world.windows.front());
    const auto succeeds = [&](const char* function, const std::vector<LuaValue>& arguments) {
        return is_success(lua_function_shape(function), call(function, arguments));
    };
    const Operation operations[] = {
        {"unit quote, policy applied", 4, "item, quote buffer, character, controller",
         [&] { return unit(true).amount == 480; }},
        {"unit quote, flag false", 0, "passed through before any check", [&] { return unit(false).amount == 240; }},
        {"sell quote, floor raised", 5, "item, caller's stack (quote, the game's unit ask), character, controller, row",
         [&] { return sell(1).amount == 120; }},
        {"sell quote, not a merchant's row", 0, "passed through after the row check, which reads no memory",
         [&] {
             const uint64_t merchantRow = row;
             row = reinterpret_cast<uint64_t>(item);
             const bool unchanged = sell(1).amount == 60;
             row = merchantRow;
             return unchanged;
         }},
        {"sell quote, off the game thread", 0, "passed through before any check",
         [&] {
             standin::set_game_thread(GetCurrentThreadId() + 1);
             const bool unchanged = sell(1).amount == 60;
             standin::make_current_thread_game_thread();
             return unchanged;
         }},
        {"purchase entry, ungraded item", 1, "template id on the caller's stack", [&] {
             purchase_entry();
             return true;
         }},
        {"item grant, no purchase", 0, "passed to the game", [&] { return grant() == grantResult; }},
        {"activate, already active", 0, "nothing to check", [&] { return succeeds("activate", {}); }},
        {"features", 0, "no game memory", [&] { return succeeds("features", {}); }},
        {"capabilities", 0, "no game memory", [&] { return succeeds("capabilities", {}); }},
        {"describe", 2, "preview, item", [&] { return succeeds("describe", {LuaValue::of(shown)}); }},
        {"windowMode", 1, "window", [&] { return succeeds("windowMode", {LuaValue::of(window)}); }},
        {"beginPurchase", 2, "character, controller",
         [&] {
             const bool begun = succeeds("beginPurchase", {LuaValue::of(character()), LuaValue::of("Item_Rifle"),
                                                           LuaValue::of(3)});
             reset_purchase_scope();
             return begun;
         }},
        {"endPurchase, no scope", 0, "no game memory",
         [&] { return call("endPurchase", {LuaValue::of(int64_t{1})}).size() == 2; }},
        {"setPreviewGrade", 2, "preview, item",
         [&] { return succeeds("setPreviewGrade", {LuaValue::of(shown), LuaValue::of(4)}); }},
        {"previewBuyPrice, price shown", 5, "character, controller, preview, item, caller's stack (quotes)",
         [&] {
             return call("previewBuyPrice", {LuaValue::of(shown), LuaValue::of(character()),
                                             LuaValue::of("TradingPost_Vendor2")}) == Reply{LuaValue::of(true)};
         }},
        {"restorePreviewGrades", 2, "preview, item (the grade written back)",
         [&] { return succeeds("restorePreviewGrades", {}); }},
        {"configureCatalog", 0, "no game memory",
         [&] { return succeeds("configureCatalog", {LuaValue::of("Item_Rifle:63")}); }},
        {"configurePrices", 0, "no game memory",
         [&] { return succeeds("configurePrices", {LuaValue::of("Item_Rifle:101")}); }},
        {"configurePolicy", 0, "no game memory",
         [&] { return succeeds("configurePolicy", {LuaValue::of("Item_Rifle:2:1:0:0\n*:1:1:0:0")}); }},
    };
    std::printf("%-34s %8s %8s\n", "operation", "queries", "pages");
    for (const Operation& operation : operations) {
        g_queries = 0;
        g_pageCount = 0;
        EXPECT_TRUE(operation.run()) << operation.name << " took another path";
        const uint64_t counted = g_queries;
        const size_t pages = distinct_pages();
        std::printf("%-34s %8llu %8zu  %s\n", operation.name, static_cast<unsigned long long>(counted), pages,
                    operation.regions);
        EXPECT_LE(counted, pages) << operation.name;
        EXPECT_EQ(counted, operation.queries) << operation.name;
    }
}

// What one call learned is gone when it returns: a page the game protects between two quotes is
// asked about again, and the second quote is left as the game made it.
TEST_F(QueryCount, TheNextCallAsksAgainAboutAPageThatChanged) {
    EXPECT_EQ(sell(1).amount, 120);
    DWORD old = 0;
    ASSERT_TRUE(VirtualProtect(world.controller, 1, PAGE_NOACCESS, &old));
    g_queries = 0;
    EXPECT_EQ(sell(1).amount, 60);
    EXPECT_EQ(g_queries, 4u);  // item, caller's stack, character, controller: refused there
    ASSERT_TRUE(VirtualProtect(world.controller, 1, old, &old));
    g_queries = 0;
    EXPECT_EQ(sell(1).amount, 120);
    EXPECT_EQ(g_queries, 5u);
}

// In the game a lookup by path walks the whole object array: each object is found once and then
// re-used while it lives.
TEST_F(QueryCount, NoOperationLooksAnObjectUpByPathOnceItsObjectsAreFound) {
    const int64_t window = static_cast<int64_t>(world.windows.front());
    const std::function<void()> operations[] = {
        [&] { sell(1); },
        [&] { unit(true); },
        [&] {
            call("previewBuyPrice", {LuaValue::of(static_cast<int64_t>(preview)), LuaValue::of(character()),
                                     LuaValue::of("TradingPost_Vendor2")});
        },
        [&] { call("setPreviewGrade", {LuaValue::of(static_cast<int64_t>(preview)), LuaValue::of(4)}); },
        [&] { call("describe", {LuaValue::of(static_cast<int64_t>(preview))}); },
        [&] { call("windowMode", {LuaValue::of(window)}); },
        [&] {
            call("beginPurchase", {LuaValue::of(character()), LuaValue::of("Item_Rifle"), LuaValue::of(3)});
            reset_purchase_scope();
        },
        [&] { call("restorePreviewGrades", {}); },
    };
    for (const auto& operation : operations) operation();
    const uint64_t before = standin::path_lookup_count();
    for (const auto& operation : operations) operation();
    EXPECT_EQ(standin::path_lookup_count(), before);
}

TEST_F(QueryCount, ANewVendorTableCostsOneRangeCheckPerMerchantRowOnce) {
    auto* dataTable = reinterpret_cast<standin::UClass*>(
        RC::Unreal::UObjectGlobals::FindObject(nullptr, nullptr, L"/Script/Engine.DataTable", false, nullptr));
    standin::UObject* table =
        standin::spawn_object(dataTable, L"/Game/Dune/Systems/Trading/DT_VendorTable.DT_VendorTable", 0x100);
    hardening_game::set_vendor_rows(table, world.rowsByName);
    // The game destroys the table it replaces; the module keeps the one it found while that lives.
    standin::free_object(world.vendorTable);
    world.vendorTable = table;
    g_queries = 0;
    EXPECT_EQ(sell(1).amount, 120);
    // The five rows' 208-byte ranges, then the quote as before, whose row is one of the five.
    EXPECT_EQ(g_queries, 5u + 4u);
    g_queries = 0;
    EXPECT_EQ(sell(1).amount, 120);
    EXPECT_EQ(g_queries, 5u);
}

}  // namespace
