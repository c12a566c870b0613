// What the status and the refusals say once the module is torn down after a successful
// activation. Runs with -nobattleye on its command line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lua_bridge/native_functions.hpp"
#include "module/lifecycle.hpp"
#include "tests/hooks/hook_world.hpp"
#include "tests/support/lua_reply.hpp"

namespace {

using namespace testsupport;
using standin::LuaValue;

// Checking the sizes first keeps text.size() - tail.size() from wrapping below zero.
bool ends_with(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Calls the native functions directly by pointer rather than through a registered Lua table. world
// lives for the whole test.
class TeardownStatus : public testing::Test {
protected:
    void TearDown() override { standin::delete_lua_state(state); }
    // Wraps a C++ function pointer as a Lua function value and calls it in this fixture's state.
    Reply call(int (*function)(const Lua&), const std::vector<LuaValue>& arguments = {}) {
        return standin::call_function(state, LuaValue::of(function), arguments);
    }
    HookWorld world;
    lua_State* state = standin::new_lua_state();
};

// After a successful activation and then tear_down, the status message goes back to waiting. The
// argument checks do not run: both a valid text and a wrong type get the waiting text.
TEST_F(TeardownStatus, NoRefusalClaimsReadinessOnceTornDown) {
    ASSERT_EQ(call(&lua_activate), Reply{LuaValue::of(true)});
    ASSERT_STREQ(lastMessage, "Native graded purchases and fair buyback prices are ready.");

    tear_down();

    EXPECT_STREQ(lastMessage, "Waiting for native item interfaces.");
    const Reply capabilities = call(&lua_capabilities);
    ASSERT_EQ(capabilities.size(), 1u);
    EXPECT_EQ(field(capabilities[0], "reason"), LuaValue::of("Waiting for native item interfaces."));
    // The last two calls pass a number and no argument. Torn down, they still get the waiting text
    // rather than the argument messages checked in the next test.
    const Reply refusals[] = {
        call(&lua_configure_catalog, {LuaValue::of("")}),
        call(&lua_configure_prices, {LuaValue::of("")}),
        call(&lua_configure_catalog, {LuaValue::of(5)}),
        call(&lua_configure_prices, std::vector<LuaValue>{}),
    };
    for (const Reply& reply : refusals) {
        EXPECT_TRUE(is_false_refusal(reply, "Waiting for native item interfaces."));
    }
}

// While ready, a wrong call gets an argument message. That message must never be the readiness
// status, which ends in "are ready.".
TEST_F(TeardownStatus, WhileReadyAWrongCallIsToldWhatWasWrong) {
    ASSERT_EQ(call(&lua_activate), Reply{LuaValue::of(true)});
    struct Case {
        int (*function)(const Lua&);
        std::vector<LuaValue> arguments;
        const char* message;
    };
    const Case cases[] = {
        {&lua_configure_catalog, {}, "Pass the Exchange catalog as one text."},
        {&lua_configure_catalog, {LuaValue::of(7)}, "Pass the Exchange catalog as one text."},
        {&lua_configure_catalog, {LuaValue::of("a:1"), LuaValue::of("b:1")}, "Pass the Exchange catalog as one text."},
        {&lua_configure_prices, {}, "Pass the merchant price catalog as one text."},
        {&lua_configure_prices, {LuaValue::of(true)}, "Pass the merchant price catalog as one text."},
    };
    for (const Case& c : cases) {
        const Reply reply = call(c.function, c.arguments);
        EXPECT_TRUE(is_false_refusal(reply, c.message));
        ASSERT_EQ(reply.size(), 2u);
        // reply[1] is the message string that follows the false.
        EXPECT_FALSE(ends_with(reply[1].string, "are ready."));
    }
    // Off the game thread, even a well-formed empty text is refused for the thread reason.
    standin::set_game_thread(GetCurrentThreadId() + 1);
    EXPECT_TRUE(is_false_refusal(call(&lua_configure_prices, {LuaValue::of("")}),
                                 "Native merchant configuration requires the game thread."));
    EXPECT_TRUE(is_false_refusal(call(&lua_configure_catalog, {LuaValue::of("")}),
                                 "Native merchant configuration requires the game thread."));
    // This fixture has no SetUp that resets the game thread, so the test restores it itself.
    standin::make_current_thread_game_thread();
}

}  // namespace
