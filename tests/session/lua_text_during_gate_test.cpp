// A Lua text stays good while the session gate's ProcessEvent calls run Lua, as the loader's
// ProcessEvent hook does with pending game-thread actions. Run with "-nobattleye".
#include <gtest/gtest.h>

#include "config/name_key.hpp"
#include "hooks/purchase_scope.hpp"
#include "lua_bridge/native_functions.hpp"
#include "module/bridge_state.hpp"
#include "standin/ue4ss/standin.hpp"
#include "tests/support/game_world.hpp"
#include "tests/support/lua_reply.hpp"

namespace {

using namespace testsupport;
using standin::LuaValue;

class LuaTextDuringGate : public testing::Test {
protected:
    void SetUp() override {
        standin::make_current_thread_game_thread();
        bridgeState.gameReady = 1;
        bridgeState.purchaseHooksReady = 1;
        const RC::Unreal::FName rifle(L"Rifle", RC::Unreal::FNAME_Add);
        (void)rifle;
        // The controller query now also lets Lua allocate, which collects removed texts.
        standin::set_function_handler(world.isLocalPlayerController, [this](standin::UObject*, void* block) {
            ++world.calls;
            static_cast<uint8_t*>(block)[0] = world.localControllerAnswer;
            standin::run_lua_collector(state);
        });
    }
    void TearDown() override {
        bridgeState.gameReady = 0;
        bridgeState.purchaseHooksReady = 0;
        reset_purchase_scope();
        standin::delete_lua_state(state);
    }
    GameWorld world;
    lua_State* state = standin::new_lua_state();
};

TEST_F(LuaTextDuringGate, TheTemplateNameIsReadAfterTheGateRanLua) {
    const Reply reply = standin::call_function(
        state, LuaValue::of(&lua_begin_purchase),
        {LuaValue::of(static_cast<int64_t>(reinterpret_cast<uintptr_t>(world.character))), LuaValue::of("Rifle"),
         LuaValue::of(2)});
    EXPECT_GT(world.calls, 0);
    // The template resolves (the catalog is empty, so the grade is refused after it).
    EXPECT_TRUE(is_nil_refusal(reply, "This template grade is not in the active Exchange catalog."));
}

}  // namespace
