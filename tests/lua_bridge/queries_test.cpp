// The features and capabilities replies, key by key, through the DLL.
#include <gtest/gtest.h>

#include "standin/ue4ss/standin.hpp"
#include "tests/support/loaded_module.hpp"
#include "tests/support/lua_reply.hpp"

namespace {

using namespace testsupport;
using standin::LuaValue;
using Kind = LuaValue::Kind;

// Fixture that loads the module, starts its C++ mod on a thread marked as the game thread, and
// registers the native functions in one Lua state. Each test then reaches those functions through
// the TVQExchangeNative table.
class Queries : public testing::Test {
protected:
    void SetUp() override {
        // An assertion failure in SetUp ends the test before anything uses module.mod().
        ASSERT_TRUE(module.loaded());
        // The refusals checked below assume this thread is the game thread. SetUp runs again for
        // each test, so a test that points the game thread elsewhere does not affect the next one.
        standin::make_current_thread_game_thread();
        standin::start_cpp_mod(module.mod());
        // The same Lua object fills all three slots and the fourth is null, so the functions are
        // registered once, in the one state. Only this exact mod name gets them, as the
        // registration tests show.
        standin::fire_lua_start(module.mod(), L"TVQ_Vaviviz_Direct", lua, lua, lua, nullptr);
    }
    // Only the raw state is deleted here. The Lua wrapper member goes away with the fixture after
    // TearDown returns.
    void TearDown() override { standin::delete_lua_state(state); }

    // Looks a function up by its field in TVQExchangeNative, as the companion mod's Lua would, and
    // returns all of the values it gave back.
    Reply call(const char* field, const std::vector<LuaValue>& arguments = {}) {
        const LuaValue table = standin::get_global(state, "TVQExchangeNative");
        return standin::call_function(state, testsupport::field(table, field), arguments);
    }

    LoadedModule module{L"queries"};
    // state must be declared before lua, because members are built in declaration order and lua
    // wraps state.
    lua_State* state = standin::new_lua_state();
    RC::LuaMadeSimple::Lua lua{state};
};

// Checks the record right after load: every readiness flag is false and every counter is zero.
// keys_of is compared as an ordered vector, so the key order is part of what is checked.
TEST_F(Queries, CapabilitiesRightAfterLoad) {
    const Reply reply = call("capabilities");
    ASSERT_EQ(reply.size(), 1u);
    const LuaValue& caps = reply[0];
    // The hint of 14 equals the 14 keys listed below, so the table is presized for exactly its
    // record fields.
    EXPECT_EQ(caps.table->recordSizeHint, 14);
    EXPECT_EQ(keys_of(caps),
              (std::vector<std::string>{"schema", "describe", "grade", "write", "gameReady", "priceFloor", "quoteCalls",
                                        "eligibleQuotes", "floorsRaised", "lastUnitAsk", "lastQuantity", "lastBefore",
                                        "lastAfter", "reason"}));
    EXPECT_EQ(field(caps, "schema"), LuaValue::of(1));
    // The loop shares one source line, so the streamed key tells which field failed.
    for (const char* key : {"describe", "grade", "write", "gameReady", "priceFloor"}) {
        EXPECT_EQ(field(caps, key), LuaValue::of(false)) << key;
    }
    for (const char* key : {"quoteCalls", "eligibleQuotes", "floorsRaised", "lastQuantity", "lastBefore", "lastAfter"}) {
        EXPECT_EQ(field(caps, key), LuaValue::of(0)) << key;
    }
    // lastUnitAsk starts at -1, while the other last* fields start at 0.
    EXPECT_EQ(field(caps, "lastUnitAsk"), LuaValue::of(-1));
    EXPECT_EQ(field(caps, "reason"), LuaValue::of("Waiting for native item interfaces."));
}

// Marking the game thread uninitialized and passing stray arguments changes nothing: capabilities
// still answers with its one record.
TEST_F(Queries, CapabilitiesIgnoreArgumentsAndTheThread) {
    standin::set_game_thread_initialized(false);
    const Reply reply = call("capabilities", {LuaValue::of(5), LuaValue::of("x")});
    ASSERT_EQ(reply.size(), 1u);
    EXPECT_EQ(field(reply[0], "schema"), LuaValue::of(1));
    EXPECT_EQ(field(reply[0], "reason"), LuaValue::of("Waiting for native item interfaces."));
}

// fire_unreal_init sets gameReady but leaves grade false, because the native item interfaces are
// still not in place.
TEST_F(Queries, CapabilitiesFollowGameReady) {
    standin::fire_unreal_init(module.mod());
    const Reply reply = call("capabilities");
    ASSERT_EQ(reply.size(), 1u);
    EXPECT_EQ(field(reply[0], "gameReady"), LuaValue::of(true));
    EXPECT_EQ(field(reply[0], "grade"), LuaValue::of(false));
}

// Before fire_unreal_init, features returns nil plus this message.
TEST_F(Queries, FeaturesBeforeTheGameIsReady) {
    EXPECT_TRUE(is_nil_refusal(call("features"), "The Vaviviz package selection is not ready."));
}

// Every argument is refused, including an explicit nil, because a nil still counts as one
// argument.
TEST_F(Queries, FeaturesRefuseAnyArgument) {
    standin::fire_unreal_init(module.mod());
    for (const LuaValue& argument : {LuaValue::of(1), LuaValue::of(""), LuaValue::nil()}) {
        EXPECT_TRUE(is_nil_refusal(call("features", {argument}), "The Vaviviz feature query takes no arguments."));
    }
}

// After game ready, every option reports selected. The size hints match the key counts: 4 for the
// outer record and 12 for the categories.
TEST_F(Queries, FeaturesAfterGameReadyKeyByKey) {
    standin::fire_unreal_init(module.mod());
    const Reply reply = call("features");
    ASSERT_EQ(reply.size(), 1u);
    const LuaValue& features = reply[0];
    EXPECT_EQ(features.table->recordSizeHint, 4);
    EXPECT_EQ(keys_of(features), (std::vector<std::string>{"schema", "all", "sales", "categories"}));
    EXPECT_EQ(field(features, "schema"), LuaValue::of(1));
    EXPECT_EQ(field(features, "all"), LuaValue::of(true));
    EXPECT_EQ(field(features, "sales"), LuaValue::of(true));
    const LuaValue& categories = field(features, "categories");
    ASSERT_EQ(categories.kind, Kind::Table);
    EXPECT_EQ(categories.table->recordSizeHint, 12);
    EXPECT_EQ(keys_of(categories),
              (std::vector<std::string>{"ammo", "armor", "augments", "components", "consumables", "equipment", "fuel",
                                        "ingots", "resources", "schematics", "vehicle_parts", "weapons"}));
    // This loops over every stored field, not just the listed keys, so an extra category that is
    // not true would also fail.
    for (const auto& [key, value] : categories.table->fields) EXPECT_EQ(value, LuaValue::of(true)) << key.string;
}

// Without detours (this process never passes the BattlEye gate), every function that needs them
// refuses as its convention says.
struct ReadinessRefusal {
    // The field name under TVQExchangeNative to call.
    const char* field;
    std::vector<LuaValue> arguments;
    // Kind of the first reply value. Each function has its own refusal convention: nil or false.
    Kind first;
    // The expected refusal text that follows the first value.
    const char* message;
};

// Even after game ready, each of these is refused. The two activate rows differ only in whether an
// argument is passed, and they get different messages, so the order of activate's checks is pinned
// too.
TEST_F(Queries, GameFunctionsRefuseUntilTheirReadinessHolds) {
    standin::fire_unreal_init(module.mod());
    const ReadinessRefusal cases[] = {
        {"describe", {LuaValue::of(0x10000)}, Kind::Nil, "The Exchange identity query requires the game thread."},
        {"beginPurchase", {LuaValue::of(0x10000), LuaValue::of("Item"), LuaValue::of(1)}, Kind::Nil,
         "Waiting for native item interfaces."},
        {"setPreviewGrade", {LuaValue::of(0x10000), LuaValue::of(1)}, Kind::Boolean, "Waiting for native item interfaces."},
        {"previewBuyPrice", {LuaValue::of(1), LuaValue::of(2), LuaValue::of("m")}, Kind::Boolean,
         "Merchant prices are unavailable."},
        {"windowMode", {LuaValue::of(0x10000)}, Kind::Nil, "A live merchant window is required."},
        {"configureCatalog", {LuaValue::of("")}, Kind::Boolean, "Waiting for native item interfaces."},
        {"configurePrices", {LuaValue::of("")}, Kind::Boolean, "Waiting for native item interfaces."},
        {"configurePolicy", {LuaValue::of("*:1:1:0:0")}, Kind::Boolean,
         "Merchant customization requires an idle local game session."},
        {"activate", {}, Kind::Nil, "Start local singleplayer with BattlEye disabled."},
        {"activate", {LuaValue::of(1)}, Kind::Nil, "Native merchant activation requires the game thread."},
    };
    for (const ReadinessRefusal& c : cases) {
        // activate appears twice, so the field name alone does not identify a row; the message
        // check tells the two apart.
        EXPECT_TRUE(is_refusal(call(c.field, c.arguments), c.first, c.message)) << c.field;
    }
}

TEST_F(Queries, RestoringPreviewsNeedsTheGameThread) {
    standin::fire_unreal_init(module.mod());
    // On the game thread, restorePreviewGrades answers a bare 0 even with an argument.
    EXPECT_EQ(call("restorePreviewGrades", {LuaValue::of(7)}), Reply{LuaValue::of(0)});
    // Adding 1 to this thread's id names some other thread, so this thread stops counting as the
    // game thread. The next test's SetUp restores it.
    standin::set_game_thread(GetCurrentThreadId() + 1);
    EXPECT_TRUE(is_false_refusal(call("restorePreviewGrades"), "Shop previews must be restored on the game thread."));
}

}  // namespace
