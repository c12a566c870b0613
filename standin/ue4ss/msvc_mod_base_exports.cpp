// The mod base class's MSVC exports: the constructor and destructor a mod's constructor and
// destructor call on its object, the base's own (empty) virtual functions, which the loader
// exports because they are inline members of an exported class, and the base's virtual table in
// this generation's slot order.
#include <cstddef>

#include "host/msvc_abi/msvc_heap.hpp"
#include "standin/ue4ss/loader_generation.hpp"
#include "standin/ue4ss/mod_base_record.hpp"
#include "standin/ue4ss/standin.hpp"

using standin::ModBaseRecord;

namespace {
// Counts base objects constructed and not yet destroyed, for live_mod_bases; each construct adds
// one and each destroy, direct or through the deleting destructor, takes one away, so a destroy
// without a matching construct wraps the unsigned count.
size_t g_liveModBases = 0;
// Declared ahead because implementation_of must take its address, while its body calls the
// exported destroy defined in the extern "C" block below.
ModBaseRecord* base_deleting_destructor(ModBaseRecord* self, unsigned flags);
}  // namespace

extern "C" {

// Fills the base's fields in place over caller-provided memory: this generation's base virtual
// table, an empty tab list, and each descriptor string made empty so that destroy can release it.
ModBaseRecord* standin_msvc_CppUserModBase_construct(ModBaseRecord* self) {
    self->virtualTable = standin::base_virtual_table();
    self->guiTabs = {};
    for (auto& descriptor : self->descriptors) msvc_abi::make_empty(descriptor);
    ++g_liveModBases;
    return self;
}

// Puts the base's virtual table back before releasing anything, so a virtual call made during
// teardown reaches the empty base functions rather than the derived mod's. Then releases each
// descriptor string.
void standin_msvc_CppUserModBase_destroy(ModBaseRecord* self) {
    self->virtualTable = standin::base_virtual_table();
    for (auto& descriptor : self->descriptors) msvc_abi::release_string(descriptor);
    --g_liveModBases;
}

// Distinct functions, so that a slot's address tells which virtual it is. The parameters after
// `this` are never read.
void standin_base_on_update(ModBaseRecord*) {}
void standin_base_on_unreal_init(ModBaseRecord*) {}
void standin_base_on_ui_init(ModBaseRecord*) {}
void standin_base_on_program_start(ModBaseRecord*) {}
void standin_base_on_lua_start_pointer(ModBaseRecord*) {}
void standin_base_on_lua_start_named_pointer(ModBaseRecord*) {}
void standin_base_on_lua_start_vector(ModBaseRecord*) {}
void standin_base_on_lua_start_named_vector(ModBaseRecord*) {}
void standin_base_on_lua_stop_pointer(ModBaseRecord*) {}
void standin_base_on_lua_stop_named_pointer(ModBaseRecord*) {}
void standin_base_on_lua_stop_vector(ModBaseRecord*) {}
void standin_base_on_lua_stop_named_vector(ModBaseRecord*) {}
void standin_base_on_dll_load(ModBaseRecord*) {}
void standin_base_render_tab(ModBaseRecord*) {}
void standin_base_on_cpp_mods_loaded(ModBaseRecord*) {}

}  // extern "C"

namespace {

// Bit 0 of flags asks for the memory to be freed as well, through the MSVC heap with the object's
// size; with bit 0 clear the object is only destroyed, as for one not allocated on that heap.
// Returns self either way.
ModBaseRecord* base_deleting_destructor(ModBaseRecord* self, unsigned flags) {
    standin_msvc_CppUserModBase_destroy(self);
    if ((flags & 1u) != 0) msvc_abi::free_like_msvc(self, sizeof *self);
    return self;
}

// Turns a function pointer into a data pointer so that functions of different signatures fit one
// slot array.
template <class F>
const void* address_of(F* function) {
    return reinterpret_cast<const void*>(function);
}

// Maps each base virtual to its own empty function; a value outside the listed enumerators yields
// nullptr.
const void* implementation_of(standin::BaseVirtual callback) {
    using enum standin::BaseVirtual;
    switch (callback) {
        case DeletingDestructor: return address_of(base_deleting_destructor);
        case OnUpdate: return address_of(standin_base_on_update);
        case OnUnrealInit: return address_of(standin_base_on_unreal_init);
        case OnUiInit: return address_of(standin_base_on_ui_init);
        case OnProgramStart: return address_of(standin_base_on_program_start);
        case LuaStartPointer: return address_of(standin_base_on_lua_start_pointer);
        case LuaStartNamedPointer: return address_of(standin_base_on_lua_start_named_pointer);
        case LuaStartVector: return address_of(standin_base_on_lua_start_vector);
        case LuaStartNamedVector: return address_of(standin_base_on_lua_start_named_vector);
        case LuaStopPointer: return address_of(standin_base_on_lua_stop_pointer);
        case LuaStopNamedPointer: return address_of(standin_base_on_lua_stop_named_pointer);
        case LuaStopVector: return address_of(standin_base_on_lua_stop_vector);
        case LuaStopNamedVector: return address_of(standin_base_on_lua_stop_named_vector);
        case OnDllLoad: return address_of(standin_base_on_dll_load);
        case RenderTab: return address_of(standin_base_render_tab);
        case OnCppModsLoaded: return address_of(standin_base_on_cpp_mods_loaded);
    }
    return nullptr;
}

// Sized for the largest slot count; slots past a generation's slotCount stay null from the
// value-initialization in make_base_virtual_table.
struct BaseVirtualTable {
    const void* slots[standin::kMaxBaseSlots];
};

// Places implementations in the order the generation's traits list, e.g. if traits.slots[1] is
// OnUpdate, slot 1 holds standin_base_on_update.
BaseVirtualTable make_base_virtual_table() {
    const standin::GenerationTraits& traits = standin::loader_generation();
    BaseVirtualTable table{};
    for (size_t slot = 0; slot < traits.slotCount; ++slot) table.slots[slot] = implementation_of(traits.slots[slot]);
    return table;
}

}  // namespace

namespace standin {

// Built once, on the first call, from the generation current at that moment; a later change to
// loader_generation() does not reach the table that every constructed base points to.
const void* const* base_virtual_table() {
    static const BaseVirtualTable table = make_base_virtual_table();
    return table.slots;
}

size_t live_mod_bases() { return g_liveModBases; }

}  // namespace standin
