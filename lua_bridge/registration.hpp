#pragma once
#include <span>
#include <string_view>

#include "host/lua.hpp"

using RC::LuaMadeSimple::Lua;

inline constexpr std::wstring_view kCompanionModName = L"TVQ_Vaviviz_Direct";

// Registers the native functions as globals of the state and builds the TVQExchangeNative table.
// Exceptions of the loader's Lua layer propagate to the caller.
void register_native_functions(const Lua& lua);

// The loader starts a Lua mod: serve each distinct Lua state of the companion mod once. The
// loader hands the mod's own state, its main and async states, and its game-thread hook states:
// newer loaders one, null until the mod first asks for game-thread work; older ones a list.
void on_companion_lua_start(std::wstring_view modName, Lua& lua, Lua& mainLua, Lua& asyncLua,
                            std::span<Lua* const> hookLuas);
