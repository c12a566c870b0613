#include "standin/ue4ss/loaded_mod_calls.hpp"

#include "host/msvc_abi/msvc_layouts.hpp"
#include "standin/ue4ss/mod_base_record.hpp"

namespace standin {
namespace {

using NameView = msvc_abi::StringView<wchar_t>;

template <class Function>
Function slot_function(RC::CppUserModBase* mod, BaseVirtual callback) {
    const int slot = base_slot_of(callback);
    if (slot < 0) return nullptr;
    return reinterpret_cast<Function>(reinterpret_cast<ModBaseRecord*>(mod)->virtualTable[slot]);
}

BaseVirtual overload_of(LuaEvent event, bool named, bool pointer) {
    using enum BaseVirtual;
    if (event == LuaEvent::Start) {
        if (pointer) return named ? LuaStartNamedPointer : LuaStartPointer;
        return named ? LuaStartNamedVector : LuaStartVector;
    }
    if (pointer) return named ? LuaStopNamedPointer : LuaStopPointer;
    return named ? LuaStopNamedVector : LuaStopVector;
}

// The hook argument is the last one, a Lua* or a std::vector<Lua*>* (a reference is a pointer).
void call_overload(RC::CppUserModBase* mod, BaseVirtual callback, bool named, const LuaModStates& states,
                   void* hookArgument) {
    if (named) {
        // A class argument of 16 bytes travels as a pointer to the caller's copy.
        NameView name = msvc_abi::view_of(states.name);
        using Named = void (*)(RC::CppUserModBase*, NameView*, Lua*, Lua*, Lua*, void*);
        if (auto function = slot_function<Named>(mod, callback)) {
            function(mod, &name, &states.lua, &states.mainLua, &states.asyncLua, hookArgument);
        }
        return;
    }
    using Unnamed = void (*)(RC::CppUserModBase*, Lua*, Lua*, Lua*, void*);
    if (auto function = slot_function<Unnamed>(mod, callback)) {
        function(mod, &states.lua, &states.mainLua, &states.asyncLua, hookArgument);
    }
}

// std::vector<Lua*> as MSVC's library lays it out, over the caller's elements.
msvc_abi::Vector vector_over(std::vector<Lua*>& elements) {
    Lua** first = elements.data();
    return {first, first + elements.size(), first + elements.size()};
}

}  // namespace

void call_plain_callback(RC::CppUserModBase* mod, BaseVirtual callback) {
    if (auto function = slot_function<void (*)(RC::CppUserModBase*)>(mod, callback)) function(mod);
}

void call_lua_event(RC::CppUserModBase* mod, LuaEvent event, bool named, const LuaModStates& states) {
    if (!loader_generation().callsPointerOverloads) {
        msvc_abi::Vector hookLuas = vector_over(states.hookLuas);
        call_overload(mod, overload_of(event, named, false), named, states, &hookLuas);
        return;
    }
    // The loader keeps one hook state and builds the vector for the older overload from it.
    Lua* hookLua = states.hookLuas.empty() ? nullptr : states.hookLuas.front();
    call_overload(mod, overload_of(event, named, true), named, states, hookLua);
    std::vector<Lua*> built;
    if (hookLua) built.push_back(hookLua);
    msvc_abi::Vector hookLuas = vector_over(built);
    call_overload(mod, overload_of(event, named, false), named, states, &hookLuas);
}

std::wstring read_descriptor(const RC::CppUserModBase* mod, int index) {
    const auto& descriptor = reinterpret_cast<const ModBaseRecord*>(mod)->descriptors[index];
    return std::wstring(descriptor.text(), descriptor.size);
}

}  // namespace standin
