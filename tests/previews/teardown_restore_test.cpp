// Module teardown puts previews back only when it runs on the game thread.
#include <gtest/gtest.h>

#include "hooks/purchase_scope.hpp"
#include "lua_bridge/native_functions.hpp"
#include "module/lifecycle.hpp"
#include "tests/previews/preview_world.hpp"
#include "tests/support/lua_reply.hpp"

namespace {

using namespace testsupport;
using standin::LuaValue;

// Each test starts from a preview made at grade 1 and raised to 4 through lua_set_preview_grade
// from Lua, so a restored preview reads back 1 and an untouched one still reads 4.
class TeardownRestore : public testing::Test {
protected:
    void SetUp() override {
        preview = world.new_preview(L"Item_Rifle", 1, 100);
        ASSERT_EQ(standin::call_function(state, LuaValue::of(&lua_set_preview_grade),
                                         {LuaValue::of(static_cast<int64_t>(preview)), LuaValue::of(4)}),
                  Reply{LuaValue::of(true)});
    }
    void TearDown() override { standin::delete_lua_state(state); }
    // Reads the byte at kItemGradeOffset in the preview's item, the value the tests compare
    // against 1 and 4.
    uint8_t grade() const { return PreviewWorld::field<uint8_t>(world.item_of(preview), kItemGradeOffset); }

    PreviewWorld world;
    uint64_t preview = 0;
    // The Lua state is made as the fixture is constructed, so it exists before SetUp calls into
    // it, and TearDown deletes it.
    lua_State* state = standin::new_lua_state();
};

TEST_F(TeardownRestore, OnTheGameThreadPreviewsAreRestored) {
    // A nonzero token and active flag make the purchase scope look armed, so the test can see
    // teardown clear both.
    current_purchase_scope().token = 5;
    current_purchase_scope().active = 1;
    tear_down();
    EXPECT_EQ(current_purchase_scope().token, 0);
    EXPECT_FALSE(purchase_scope_busy());
    EXPECT_EQ(grade(), 1);
    EXPECT_TRUE(bridgeState.gradePreviews.empty());
    EXPECT_FALSE(bridgeState.gameReady);
    EXPECT_FALSE(bridgeState.purchaseHooksReady);
}

TEST_F(TeardownRestore, OffTheGameThreadPreviewsStayAsTheyAre) {
    // An id one above this thread's own makes the test thread count as off the game thread.
    standin::set_game_thread(GetCurrentThreadId() + 1);
    tear_down();
    EXPECT_EQ(grade(), 4);
    EXPECT_EQ(bridgeState.gradePreviews.size(), 1u);
    EXPECT_FALSE(bridgeState.gameReady);
    EXPECT_FALSE(bridgeState.salesHooksReady);
}

}  // namespace
