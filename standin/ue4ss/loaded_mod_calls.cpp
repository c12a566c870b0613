#include "standin/ue4ss/loaded_mod_calls.hpp"

#include "host/msvc_abi/mod_object.hpp"

namespace standin {
namespace {

using msvc_abi::LoaderModBase;
using RC::LuaMadeSimple::Lua;

template <class Function>
Function slot_of(RC::CppUserModBase* mod, msvc_abi::ModSlot slot) {
    return reinterpret_cast<Function>(reinterpret_cast<LoaderModBase*>(mod)->virtualTable[slot]);
}

}  // namespace

void call_on_unreal_init(RC::CppUserModBase* mod) {
    slot_of<void (*)(RC::CppUserModBase*)>(mod, msvc_abi::kOnUnrealInit)(mod);
}

void call_on_lua_start(RC::CppUserModBase* mod, std::wstring_view modName, Lua& lua, Lua& mainLua, Lua& asyncLua,
                       Lua* hookLua) {
    // A class argument of 16 bytes travels as a pointer to the caller's copy.
    msvc_abi::StringView<wchar_t> name = msvc_abi::view_of(modName);
    using OnLuaStart = void (*)(RC::CppUserModBase*, msvc_abi::StringView<wchar_t>*, Lua*, Lua*, Lua*, Lua*);
    slot_of<OnLuaStart>(mod, msvc_abi::kOnLuaStartNamedHookLua)(mod, &name, &lua, &mainLua, &asyncLua, hookLua);
}

std::wstring read_descriptor(const RC::CppUserModBase* mod, int index) {
    const auto& descriptor = reinterpret_cast<const LoaderModBase*>(mod)->descriptors[index];
    return std::wstring(descriptor.text(), descriptor.size);
}

}  // namespace standin
