#include "host/msvc_abi/mod_object.hpp"

#include <new>
#include <string_view>
#include <vector>

#include "host/loader_handoff.hpp"
#include "host/lua.hpp"
#include "host/msvc_abi/loader_calls.hpp"
#include "host/msvc_abi/loader_imports.hpp"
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

std::vector<Lua*> lua_list_of(const Vector* luas) {
    return std::vector<Lua*>(static_cast<Lua**>(luas->first), static_cast<Lua**>(luas->last));
}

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
    try {
        delete self->module;
    } catch (...) {
    }
    self->module = nullptr;
    release_own_texts(self);
    try {
        call_loader([&] { ue4ss_CppUserModBase_destroy(&self->base); });
    } catch (...) {
        // The loader's destructor failed; its object is still freed below.
    }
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

template <class F>
const void* slot(F* function) {
    return reinterpret_cast<const void*>(function);
}

const void* const kVirtualTable[kModSlotCount] = {
    slot(scalar_deleting_destructor),
    slot(on_update),
    slot(on_unreal_init),
    slot(on_ui_init),
    slot(on_program_start),
    slot(on_lua_start_hook_lua),
    slot(on_lua_start_named_hook_lua),
    slot(on_lua_start_hook_luas),
    slot(on_lua_start_named_hook_luas),
    slot(on_lua_stop_hook_lua),
    slot(on_lua_stop_named_hook_lua),
    slot(on_lua_stop_hook_luas),
    slot(on_lua_stop_named_hook_luas),
    slot(on_dll_load),
    slot(render_tab),
    slot(on_cpp_mods_loaded),
};

using ScalarDeletingDestructor = LoaderModObject* (*)(LoaderModObject*, unsigned);

}  // namespace
}  // namespace msvc_abi

RC::CppUserModBase* hand_mod_to_loader(RC::CppUserModBase* mod) {
    using namespace msvc_abi;
    if (mod == nullptr) return nullptr;
    auto* object = static_cast<LoaderModObject*>(::operator new(sizeof(LoaderModObject), std::nothrow));
    if (object == nullptr) {
        delete mod;
        return nullptr;
    }
    object->module = mod;
    for (const wchar_t*& text : object->ownTexts) text = nullptr;
    try {
        call_loader([&] { ue4ss_CppUserModBase_construct(&object->base); });
    } catch (...) {
        delete mod;
        ::operator delete(object);
        return nullptr;
    }
    object->base.virtualTable = kVirtualTable;
    const RC::StringType* texts[5] = {&mod->ModName, &mod->ModVersion, &mod->ModDescription, &mod->ModAuthors,
                                      &mod->ModIntendedSDKVersion};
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
    reinterpret_cast<ScalarDeletingDestructor>(object->base.virtualTable[kScalarDeletingDestructor])(object, 1);
}
