#pragma once
// The thirteen native functions offered to the companion Lua mod, in registration order.
#include "host/lua.hpp"

using RC::LuaMadeSimple::Lua;

int lua_activate(const Lua& lua);
int lua_features(const Lua& lua);
int lua_describe(const Lua& lua);
int lua_capabilities(const Lua& lua);
int lua_begin_purchase(const Lua& lua);
int lua_end_purchase(const Lua& lua);
int lua_set_preview_grade(const Lua& lua);
int lua_preview_buy_price(const Lua& lua);
int lua_restore_preview_grades(const Lua& lua);
int lua_window_mode(const Lua& lua);
int lua_configure_catalog(const Lua& lua);
int lua_configure_prices(const Lua& lua);
int lua_configure_policy(const Lua& lua);
