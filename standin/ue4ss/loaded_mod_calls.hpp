#pragma once
// Calls into a loaded mod's object as the real loader makes them: through MSVC's virtual-table
// slots of the loader's base class, with MSVC's layouts of the arguments.
#include <string>
#include <string_view>

#include "host/cpp_user_mod_base.hpp"
#include "host/lua.hpp"

namespace standin {

void call_on_unreal_init(RC::CppUserModBase* mod);
void call_on_lua_start(RC::CppUserModBase* mod, std::wstring_view modName, RC::LuaMadeSimple::Lua& lua,
                       RC::LuaMadeSimple::Lua& mainLua, RC::LuaMadeSimple::Lua& asyncLua, RC::LuaMadeSimple::Lua* hookLua);
// One of the five descriptor strings of the base, read through MSVC's layout (0 = ModName).
std::wstring read_descriptor(const RC::CppUserModBase* mod, int index);

}  // namespace standin
