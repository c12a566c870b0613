#pragma once
// Calls into a loaded mod's object as this generation's loader makes them: through the base
// class's MSVC virtual-table slots, with MSVC's layouts of the arguments.
#include <string>
#include <string_view>

#include "host/cpp_user_mod_base.hpp"
#include "host/lua.hpp"
#include "standin/ue4ss/loader_generation.hpp"
#include "standin/ue4ss/standin.hpp"

namespace standin {

using RC::LuaMadeSimple::Lua;

// A callback without arguments (on_unreal_init, on_ui_init, on_program_start, on_cpp_mods_loaded);
// nothing when this generation's base has no such virtual.
void call_plain_callback(RC::CppUserModBase* mod, BaseVirtual callback);

// on_lua_start or on_lua_stop as fire_on_lua_start/stop call it: the Lua* overload (g3 on), then
// the std::vector<Lua*>& one. Named or unnamed overloads as asked.
void call_lua_event(RC::CppUserModBase* mod, LuaEvent event, bool named, const LuaModStates& states);

// One of the five descriptor strings of the base, read through MSVC's layout (0 = ModName).
std::wstring read_descriptor(const RC::CppUserModBase* mod, int index);

}  // namespace standin
