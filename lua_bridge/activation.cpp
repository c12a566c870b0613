// Activation from Lua: the one way detours get installed.
#include "host/loader_handoff.hpp"
#include "host/unreal.hpp"
#include "lua_bridge/call_conventions.hpp"
#include "lua_bridge/native_functions.hpp"
#include "lua_bridge/readiness.hpp"
#include "module/bridge_state.hpp"

int lua_activate(const Lua& lua) {
    if (lua.get_stack_size() != 0 || !bridgeState.gameReady || !RC::Unreal::IsGameThreadInitialized() ||
        !RC::Unreal::IsInGameThreadRaw()) {
        return reply_refusal(lua, RefusalValue::Nil, "Native merchant activation requires the game thread.");
    }
    // A loader build without one of the Unreal operations the detours and queries use: nothing can
    // be installed, and the text names what is missing for the player's report.
    if (const char* refusal = loader_activation_refusal()) {
        lastMessage = refusal;
        return reply_refusal(lua, RefusalValue::Nil, refusal);
    }
    if (bridgeState.purchaseHooksReady && bridgeState.salesHooksReady) return reply_true(lua);
    refresh_readiness();
    if (bridgeState.purchaseHooksReady && bridgeState.salesHooksReady) return reply_true(lua);
    return reply_refusal(lua, RefusalValue::Nil, lastMessage);
}
