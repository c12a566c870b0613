// How many memory-region queries each operation makes, against the least its checks need.
//
// The least is read off the checks each operation must make: every guarded read, guarded write and
// range check of a range that lies in one region needs exactly one query, and the world here keeps
// every object, item, row and buffer in a region of its own, so a check costs one query and no
// check may be merged with another (each is made at the moment its operation requires, on memory
// that may have changed since the last). Checks of the session gate, per character: the
// character's Controller, the controller's Pawn, and the Role of each, four reads.
//
// Runs with -nobattleye.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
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

uint64_t g_queries = 0;

size_t counting_query(const void* address, _MEMORY_BASIC_INFORMATION* region, size_t size) {
    ++g_queries;
    return VirtualQuery(address, region, size);
}

struct Operation {
    const char* name;
    uint64_t minimum;
    const char* checks;  // how the minimum follows from the operation's checks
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
        set_region_query(&counting_query);
    }
    void TearDown() override {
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

    HardeningWorld world;
    lua_State* state = standin::new_lua_state();
    uint64_t preview = 0;
    void* item = nullptr;
    uint64_t row = 0;
};

TEST_F(QueryCount, EachOperationMakesTheQueriesItsChecksNeedAndNoMore) {
    // Item_Rifle: the game asks 240 and buys back at a quarter of that; the catalog's reference is
    // 101; the policy doubles the ask. The floor is half the higher ask per unit: 120.
    const Operation operations[] = {
        {"unit quote, policy applied", 9,
         "item name, game quote (2 reads); gate (6); quote written back (1)",
         [&] { return unit(true).amount == 480; }},
        {"unit quote, flag false", 0, "passed through before any check", [&] { return unit(false).amount == 240; }},
        {"sell quote, floor raised", 11,
         "item name, game quote (2); gate (6); vendor row range (1); game's unit ask read (1); written back (1)",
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
        {"previewBuyPrice, price shown", 25,
         "gate (6); preview: header range, item pointer, template, owner, container, grade, item pointer again "
         "(7); customizing: item name, quote (2), gate again (6), quote written (1); final quote, shown price (2); "
         "price written (1)",
         [&] {
             return call("previewBuyPrice", {LuaValue::of(static_cast<int64_t>(preview)), LuaValue::of(character()),
                                             LuaValue::of("TradingPost_Vendor2")}) == Reply{LuaValue::of(true)};
         }},
        {"describe", 8,
         "200-byte range (1); item pointer, template (2); price, stock, grade (3); item pointer, template again (2)",
         [&] { return call("describe", {LuaValue::of(static_cast<int64_t>(preview))}).size() == 1; }},
        {"beginPurchase", 6, "gate (6)",
         [&] {
             const Reply reply = call("beginPurchase", {LuaValue::of(character()), LuaValue::of("Item_Rifle"), LuaValue::of(3)});
             reset_purchase_scope();
             return reply.size() == 1 && reply[0].kind == LuaValue::Kind::Integer;
         }},
    };
    std::printf("%-34s %8s %8s\n", "operation", "queries", "minimum");
    for (const Operation& operation : operations) {
        g_queries = 0;
        EXPECT_TRUE(operation.run()) << operation.name << " took another path";
        const uint64_t counted = g_queries;
        std::printf("%-34s %8llu %8llu  %s\n", operation.name, static_cast<unsigned long long>(counted),
                    static_cast<unsigned long long>(operation.minimum), operation.checks);
        EXPECT_EQ(counted, operation.minimum) << operation.name;
    }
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
    EXPECT_EQ(g_queries, 11u + 5u);  // the five rows' 208-byte ranges, then the quote as before
    g_queries = 0;
    EXPECT_EQ(sell(1).amount, 120);
    EXPECT_EQ(g_queries, 11u);
}

}  // namespace
