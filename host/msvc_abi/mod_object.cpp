/*
 * Wraps a mod of the module in an object the loader can use as its own mod. hand_mod_to_loader
 * constructs the loader's base in a raw block, points the base's virtual table at forwarders laid
 * out for the detected generation, and copies the mod's five texts into the base's descriptors.
 * Each forwarder calls the matching method of the module's mod and stops any exception.
 * destroy_loader_mod goes through slot 0 of that table, and the ownTexts field records which
 * descriptor texts the module placed and must release.
 */
#include "host/msvc_abi/mod_object.hpp"

#include <new>
#include <string_view>
#include <vector>

#include "host/loader_handoff.hpp"
#include "host/lua.hpp"
#include "host/msvc_abi/loader_calls.hpp"
#include "host/msvc_abi/loader_functions.hpp"
#include "host/msvc_abi/msvc_heap.hpp"

namespace RC {
// The module's own base: the loader's constructor and destructor run on the loader's object.
CppUserModBase::CppUserModBase() = default;
CppUserModBase::~CppUserModBase() = default;
}  // namespace RC

namespace msvc_abi {
namespace {

using RC::LuaMadeSimple::Lua;

// Runs one callback of the module's object; nothing the module throws may reach the loader.
template <class F>
void forward(LoaderModObject* self, F&& callback) {
    try {
        callback(*self->module);
    } catch (...) {
    }
}

std::wstring_view name_of(const StringView<wchar_t>* name) { return view_of(*name); }

// Copies the pointers in the loader's half-open range, from first to last, into a std::vector of
// the module's own, so the mod gets a standard container. An empty range gives an empty vector.
std::vector<Lua*> lua_list_of(const Vector* luas) {
    return std::vector<Lua*>(static_cast<Lua**>(luas->first), static_cast<Lua**>(luas->last));
}

// Frees a descriptor's text only when the module placed it: ownTexts must hold a pointer, and the
// descriptor must still be on the heap and still point at that text. Every entry is nulled
// afterwards, so a second call frees nothing.
void release_own_texts(LoaderModObject* self) {
    for (size_t i = 0; i < 5; ++i) {
        String<wchar_t>& descriptor = self->base.descriptors[i];
        if (self->ownTexts[i] != nullptr && !descriptor.is_inline() && descriptor.heapText == self->ownTexts[i]) {
            release_string(descriptor);
        }
        self->ownTexts[i] = nullptr;
    }
}

// Slot 0. Bit 0 of flags: free the object's memory too.
LoaderModObject* scalar_deleting_destructor(LoaderModObject* self, unsigned flags) {
    // The binding was checked before the object was made; it cannot have changed since.
    const auto destroy = loader_function<LoaderOperation::ModBaseDestroy>();
    // The mod is deleted first, then its texts are released, then the loader's base destructor
    // runs. The delete and the loader's destructor are each guarded, so a throw from one still
    // lets the later steps run.
    try {
        delete self->module;
    } catch (...) {
    }
    self->module = nullptr;
    release_own_texts(self);
    try {
        call_loader([&] { destroy(&self->base); });
    } catch (...) {
        // The loader's destructor failed; its object is still freed below.
    }
    // destroy_loader_mod passes 1, so the block taken with ::operator new in hand_mod_to_loader is
    // freed with the matching ::operator delete. With 0, only the contents are torn down.
    if ((flags & 1u) != 0) ::operator delete(self);
    return self;
}

void on_update(LoaderModObject* self) { forward(self, [](auto& mod) { mod.on_update(); }); }
void on_unreal_init(LoaderModObject* self) { forward(self, [](auto& mod) { mod.on_unreal_init(); }); }
void on_ui_init(LoaderModObject* self) { forward(self, [](auto& mod) { mod.on_ui_init(); }); }
void on_program_start(LoaderModObject* self) { forward(self, [](auto& mod) { mod.on_program_start(); }); }

void on_lua_start_hook_lua(LoaderModObject* self, Lua* lua, Lua* mainLua, Lua* asyncLua, Lua* hookLua) {
    forward(self, [&](auto& mod) { mod.on_lua_start(*lua, *mainLua, *asyncLua, hookLua); });
}
void on_lua_start_named_hook_lua(LoaderModObject* self, const StringView<wchar_t>* modName, Lua* lua, Lua* mainLua,
                                 Lua* asyncLua, Lua* hookLua) {
    forward(self, [&](auto& mod) { mod.on_lua_start(name_of(modName), *lua, *mainLua, *asyncLua, hookLua); });
}
void on_lua_start_hook_luas(LoaderModObject* self, Lua* lua, Lua* mainLua, Lua* asyncLua, Vector* hookLuas) {
    forward(self, [&](auto& mod) {
        // The copy is made inside the guarded lambda, so a failed allocation is caught like any
        // throw from the mod.
        std::vector<Lua*> luas = lua_list_of(hookLuas);
        mod.on_lua_start(*lua, *mainLua, *asyncLua, luas);
    });
}
void on_lua_start_named_hook_luas(LoaderModObject* self, const StringView<wchar_t>* modName, Lua* lua, Lua* mainLua,
                                  Lua* asyncLua, Vector* hookLuas) {
    forward(self, [&](auto& mod) {
        std::vector<Lua*> luas = lua_list_of(hookLuas);
        mod.on_lua_start(name_of(modName), *lua, *mainLua, *asyncLua, luas);
    });
}
void on_lua_stop_hook_lua(LoaderModObject* self, Lua* lua, Lua* mainLua, Lua* asyncLua, Lua* hookLua) {
    forward(self, [&](auto& mod) { mod.on_lua_stop(*lua, *mainLua, *asyncLua, hookLua); });
}
void on_lua_stop_named_hook_lua(LoaderModObject* self, const StringView<wchar_t>* modName, Lua* lua, Lua* mainLua,
                                Lua* asyncLua, Lua* hookLua) {
    forward(self, [&](auto& mod) { mod.on_lua_stop(name_of(modName), *lua, *mainLua, *asyncLua, hookLua); });
}
void on_lua_stop_hook_luas(LoaderModObject* self, Lua* lua, Lua* mainLua, Lua* asyncLua, Vector* hookLuas) {
    forward(self, [&](auto& mod) {
        std::vector<Lua*> luas = lua_list_of(hookLuas);
        mod.on_lua_stop(*lua, *mainLua, *asyncLua, luas);
    });
}
void on_lua_stop_named_hook_luas(LoaderModObject* self, const StringView<wchar_t>* modName, Lua* lua, Lua* mainLua,
                                 Lua* asyncLua, Vector* hookLuas) {
    forward(self, [&](auto& mod) {
        std::vector<Lua*> luas = lua_list_of(hookLuas);
        mod.on_lua_stop(name_of(modName), *lua, *mainLua, *asyncLua, luas);
    });
}
void on_dll_load(LoaderModObject* self, const StringView<wchar_t>* dllName) {
    forward(self, [&](auto& mod) { mod.on_dll_load(name_of(dllName)); });
}
void render_tab(LoaderModObject* self) { forward(self, [](auto& mod) { mod.render_tab(); }); }
void on_cpp_mods_loaded(LoaderModObject* self) { forward(self, [](auto& mod) { mod.on_cpp_mods_loaded(); }); }

// What the loader calls and the module does not hear: the newer loaders call the Lua* overload
// and then the std::vector<Lua*>& one with the same states, and the module serves each state once.
void ignored_lua_call(LoaderModObject*) {}

template <class F>
const void* slot(F* function) {
    return reinterpret_cast<const void*>(function);
}

// Maps each slot to its function. For layouts where the loader calls the Lua* overloads first, the
// four vector slots get the no-op so each state reaches the mod once. G1 and G2 have no pointer
// slots, so there the vector slots do the work.
const void* forwarder(ModCallback callback, bool loaderCallsPointerOverloads) {
    switch (callback) {
        case ModCallback::Destructor: return slot(scalar_deleting_destructor);
        case ModCallback::OnUpdate: return slot(on_update);
        case ModCallback::OnUnrealInit: return slot(on_unreal_init);
        case ModCallback::OnUiInit: return slot(on_ui_init);
        case ModCallback::OnProgramStart: return slot(on_program_start);
        case ModCallback::LuaStartPointer: return slot(on_lua_start_hook_lua);
        case ModCallback::LuaStartNamedPointer: return slot(on_lua_start_named_hook_lua);
        case ModCallback::LuaStopPointer: return slot(on_lua_stop_hook_lua);
        case ModCallback::LuaStopNamedPointer: return slot(on_lua_stop_named_hook_lua);
        case ModCallback::LuaStartVector:
            return loaderCallsPointerOverloads ? slot(ignored_lua_call) : slot(on_lua_start_hook_luas);
        case ModCallback::LuaStartNamedVector:
            return loaderCallsPointerOverloads ? slot(ignored_lua_call) : slot(on_lua_start_named_hook_luas);
        case ModCallback::LuaStopVector:
            return loaderCallsPointerOverloads ? slot(ignored_lua_call) : slot(on_lua_stop_hook_luas);
        case ModCallback::LuaStopNamedVector:
            return loaderCallsPointerOverloads ? slot(ignored_lua_call) : slot(on_lua_stop_named_hook_luas);
        case ModCallback::OnDllLoad: return slot(on_dll_load);
        case ModCallback::RenderTab: return slot(render_tab);
        case ModCallback::OnCppModsLoaded: return slot(on_cpp_mods_loaded);
    }
    // Reached only for a value outside the enum. The no-op reads only self.
    return slot(ignored_lua_call);
}

// The virtual table for the loader this load of the module found, in its layout. One loader per
// process, so one table; it outlives every object that points at it.
const void* const* virtual_table_for(const GenerationEntry& generation) {
    static const void* table[16];
    // The lambda runs on the first call only, so the table keeps the layout of the first
    // generation passed, and later calls return it unchanged. Slots past slotCount stay null, as
    // static storage starts zeroed.
    static const bool filled = [&] {
        for (size_t i = 0; i < generation.slotCount; ++i) {
            table[i] = forwarder(generation.slots[i], generation.callsPointerOverloads);
        }
        return true;
    }();
    (void)filled;
    return table;
}

using ScalarDeletingDestructor = LoaderModObject* (*)(LoaderModObject*, unsigned);

}  // namespace
}  // namespace msvc_abi

RC::CppUserModBase* hand_mod_to_loader(RC::CppUserModBase* mod) {
    using namespace msvc_abi;
    // Every refusal below deletes mod and returns null, so the caller never keeps ownership of a
    // mod it handed in.
    if (mod == nullptr) return nullptr;
    const LoaderBinding& binding = loader_binding();
    const GenerationEntry* generation = generation_entry(binding.loader.generation);
    if (generation == nullptr || !binding.loader.can_start()) {
        delete mod;
        return nullptr;
    }
    const auto construct = loader_function<LoaderOperation::ModBaseConstruct>();
    // The nothrow form returns null instead of throwing. The block is raw memory until the
    // loader's constructor runs on its base.
    auto* object = static_cast<LoaderModObject*>(::operator new(sizeof(LoaderModObject), std::nothrow));
    if (object == nullptr) {
        delete mod;
        return nullptr;
    }
    object->module = mod;
    // These are cleared before anything can fail, so release_own_texts never reads uninitialized
    // pointers.
    for (const wchar_t*& text : object->ownTexts) text = nullptr;
    try {
        // If the loader's constructor throws, the base is never destroyed; only the raw memory is
        // freed.
        call_loader([&] { construct(&object->base); });
    } catch (...) {
        delete mod;
        ::operator delete(object);
        return nullptr;
    }
    // This is set after the constructor because the loader's constructor writes its own
    // virtual-table pointer into base. Overwriting it sends the loader's virtual calls to the
    // forwarders.
    object->base.virtualTable = virtual_table_for(*generation);
    const RC::StringType* texts[5] = {&mod->ModName, &mod->ModVersion, &mod->ModDescription, &mod->ModAuthors,
                                      &mod->ModIntendedSDKVersion};
    // The five texts go into descriptors 0 to 4 in this order. Only a text that ended up on the
    // heap is recorded, since an inline one lives inside the descriptor and needs no release.
    for (size_t i = 0; i < 5; ++i) {
        String<wchar_t>& descriptor = object->base.descriptors[i];
        // A text that cannot be placed stays empty; the loader shows the mod without it.
        if (assign_string(descriptor, *texts[i]) && !descriptor.is_inline()) object->ownTexts[i] = descriptor.heapText;
    }
    return reinterpret_cast<RC::CppUserModBase*>(object);
}

void destroy_loader_mod(RC::CppUserModBase* handed) {
    using namespace msvc_abi;
    if (handed == nullptr) return;
    auto* object = reinterpret_cast<LoaderModObject*>(handed);
    // Slot 0 is Destructor in every layout, so this always calls scalar_deleting_destructor. Flag
    // 1 deletes the mod, releases its texts, runs the loader's destructor and frees the block.
    reinterpret_cast<ScalarDeletingDestructor>(object->base.virtualTable[static_cast<size_t>(ModCallback::Destructor)])(object, 1);
}
