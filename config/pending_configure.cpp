// The configuration functions before their parsers exist: each answers its readiness refusal,
// which is all Lua can get while no detour group is installed.
#include "lua_bridge/call_conventions.hpp"
#include "lua_bridge/native_functions.hpp"
#include "module/bridge_state.hpp"

int lua_configure_catalog(const Lua& lua) { return reply_refusal(lua, RefusalValue::False, lastMessage); }
int lua_configure_prices(const Lua& lua) { return reply_refusal(lua, RefusalValue::False, lastMessage); }
int lua_configure_policy(const Lua& lua) {
    return reply_refusal(lua, RefusalValue::False, "Merchant customization requires an idle local game session.");
}
