// Native functions whose game-side work is not built yet. Each already answers its readiness
// refusal exactly; none of those readiness conditions can hold before detours are installed, and
// installation does not exist yet, so these refusals are what Lua really gets today.
#include "lua_bridge/call_conventions.hpp"
#include "lua_bridge/native_functions.hpp"
#include "module/bridge_state.hpp"

int lua_describe(const Lua& lua) {
    return reply_refusal(lua, RefusalValue::Nil, "The Exchange identity query requires the game thread.");
}

int lua_begin_purchase(const Lua& lua) { return reply_refusal(lua, RefusalValue::Nil, lastMessage); }

int lua_window_mode(const Lua& lua) {
    return reply_refusal(lua, RefusalValue::Nil, "A live merchant window is required.");
}
