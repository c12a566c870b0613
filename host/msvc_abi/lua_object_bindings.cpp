// Lua objects made outside the loader (tests and the simulated game make their own); the module
// itself only uses the ones the loader hands it, so these two are not in the binding table.
#include "host/lua.hpp"
#include "host/msvc_abi/loader_calls.hpp"
#include "host/msvc_abi/loader_binding.hpp"
#include "host/msvc_abi/process_modules.hpp"

namespace {

template <class Function>
Function lua_object_operation(const char* exportName) {
    const void* address = msvc_abi::module_export(msvc_abi::loader_binding().module, exportName);
    if (address == nullptr) throw msvc_abi::MissingLoaderOperation();
    return reinterpret_cast<Function>(const_cast<void*>(address));
}

}  // namespace

namespace RC::LuaMadeSimple {

Lua::Registry::Registry(const Lua& lua) : m_lua_instance(lua) {}

Lua::Lua(lua_State* lua_state) : m_lua_state(lua_state), m_registry(*this) {
    const auto construct =
        lua_object_operation<void* (*)(void*, lua_State*)>("??0Lua@LuaMadeSimple@RC@@QEAA@PEAUlua_State@@@Z");
    msvc_abi::call_loader([&] { construct(this, lua_state); });
}

Lua::~Lua() {
    try {
        const auto destroy = lua_object_operation<void (*)(void*)>("??1Lua@LuaMadeSimple@RC@@QEAA@XZ");
        msvc_abi::call_loader([&] { destroy(this); });
    } catch (...) {
    }
}

}  // namespace RC::LuaMadeSimple
