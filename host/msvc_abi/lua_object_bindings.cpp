// Lua objects made outside the loader (tests and the simulated game make their own); the module
// itself only uses the ones the loader hands it, so this stays out of main.dll's imports.
#include "host/lua.hpp"
#include "host/msvc_abi/loader_calls.hpp"
#include "host/msvc_abi/loader_imports.hpp"

namespace RC::LuaMadeSimple {

Lua::Registry::Registry(const Lua& lua) : m_lua_instance(lua) {}

Lua::Lua(lua_State* lua_state) : m_lua_state(lua_state), m_registry(*this) {
    msvc_abi::call_loader([&] { ue4ss_Lua_construct(this, lua_state); });
}

Lua::~Lua() {
    try {
        msvc_abi::call_loader([&] { ue4ss_Lua_destroy(this); });
    } catch (...) {
    }
}

}  // namespace RC::LuaMadeSimple
