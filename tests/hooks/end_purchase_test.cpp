// Closing a graded purchase scope from Lua.
#include <gtest/gtest.h>

#include "hooks/purchase_scope.hpp"
#include "lua_bridge/native_functions.hpp"
#include "module/bridge_state.hpp"
#include "standin/ue4ss/standin.hpp"
#include "tests/support/lua_reply.hpp"

namespace {

using namespace testsupport;
using standin::LuaValue;

// SetUp creates the conditions lua_end_purchase accepts: the current thread is the game thread,
// the game is ready and no scope is open. TearDown undoes them.
class EndPurchase : public testing::Test {
protected:
    void SetUp() override {
        standin::make_current_thread_game_thread();
        bridgeState.gameReady = 1;
        reset_purchase_scope();
    }
    void TearDown() override {
        reset_purchase_scope();
        bridgeState.gameReady = 0;
        standin::delete_lua_state(state);
    }
    Reply end(const std::vector<LuaValue>& arguments) {
        return standin::call_function(state, LuaValue::of(&lua_end_purchase), arguments);
    }
    // Fills the current scope as an open purchase with the given token; granted says whether the
    // game granted an item within it.
    void arm(int64_t token, bool granted) {
        PurchaseScope& scope = current_purchase_scope();
        scope.token = token;
        scope.templateName = make_name_key(12, 0);
        scope.character = 0x20000;
        scope.grade = 3;
        scope.granted = granted;
    }
    lua_State* state = standin::new_lua_state();
};

// A matching token on a granted scope returns true and clears the scope back to token 0, no longer
// busy.
TEST_F(EndPurchase, AGrantedScopeClosesWithTrue) {
    arm(41, true);
    EXPECT_EQ(end({LuaValue::of(41)}), Reply{LuaValue::of(true)});
    EXPECT_EQ(current_purchase_scope().token, 0);
    EXPECT_FALSE(purchase_scope_busy());
}

// Setting active makes the scope busy. A matching token still closes it, returning false with the
// reason.
TEST_F(EndPurchase, AScopeWithoutAGrantClosesWithItsReason) {
    arm(41, false);
    current_purchase_scope().active = 1;
    EXPECT_TRUE(is_false_refusal(end({LuaValue::of(41)}), "The game did not grant an item for this purchase."));
    EXPECT_EQ(current_purchase_scope().token, 0);
    EXPECT_FALSE(purchase_scope_busy());
}

TEST_F(EndPurchase, AForeignOrZeroTokenLeavesTheScopeAlone) {
    arm(41, true);
    // Zero, a different token and the negated token are all refused and leave token 41 in place.
    // After a reset the scope's own token is 0, yet 0 still matches nothing.
    for (int64_t token : {int64_t{0}, int64_t{40}, int64_t{-41}}) {
        EXPECT_TRUE(is_false_refusal(end({LuaValue::of(token)}), "The purchase scope no longer matches."));
    }
    EXPECT_EQ(current_purchase_scope().token, 41);
    reset_purchase_scope();
    EXPECT_TRUE(is_false_refusal(end({LuaValue::of(0)}), "The purchase scope no longer matches."));
}

TEST_F(EndPurchase, WrongArgumentsOrThreadAreAnInvalidScope) {
    arm(41, true);
    // No argument, a string instead of an integer, and an extra argument each give the
    // invalid-scope refusal, not the mismatch one.
    const std::vector<LuaValue> wrong[] = {{}, {LuaValue::of("41")}, {LuaValue::of(41), LuaValue::of(1)}};
    for (const auto& arguments : wrong) EXPECT_TRUE(is_false_refusal(end(arguments), "Invalid purchase scope."));
    // Another thread id as the game thread, and then a game that is not ready, are refused the
    // same way. The scope keeps token 41 throughout.
    standin::set_game_thread(GetCurrentThreadId() + 1);
    EXPECT_TRUE(is_false_refusal(end({LuaValue::of(41)}), "Invalid purchase scope."));
    standin::make_current_thread_game_thread();
    bridgeState.gameReady = 0;
    EXPECT_TRUE(is_false_refusal(end({LuaValue::of(41)}), "Invalid purchase scope."));
    EXPECT_EQ(current_purchase_scope().token, 41);
}

}  // namespace
