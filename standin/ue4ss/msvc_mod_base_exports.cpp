// The mod base class's MSVC exports: the constructor and destructor a mod's constructor and
// destructor call on its object, in MSVC's layout, and the base's own virtual table.
#include <cstddef>

#include "host/msvc_abi/mod_object.hpp"
#include "host/msvc_abi/msvc_heap.hpp"
#include "standin/ue4ss/standin.hpp"

using msvc_abi::LoaderModBase;

namespace {

LoaderModBase* base_deleting_destructor(LoaderModBase* self, unsigned flags);
void base_callback(LoaderModBase*) {}

template <class F>
const void* slot(F* function) {
    return reinterpret_cast<const void*>(function);
}

const void* const kBaseVirtualTable[msvc_abi::kModSlotCount] = {
    slot(base_deleting_destructor), slot(base_callback), slot(base_callback), slot(base_callback),
    slot(base_callback),            slot(base_callback), slot(base_callback), slot(base_callback),
    slot(base_callback),            slot(base_callback), slot(base_callback), slot(base_callback),
    slot(base_callback),            slot(base_callback), slot(base_callback), slot(base_callback),
};

size_t g_liveModBases = 0;

}  // namespace

extern "C" {

LoaderModBase* standin_msvc_CppUserModBase_construct(LoaderModBase* self) {
    self->virtualTable = kBaseVirtualTable;
    self->guiTabs = {};
    for (auto& descriptor : self->descriptors) msvc_abi::make_empty(descriptor);
    ++g_liveModBases;
    return self;
}

// The base's own (empty) callbacks, which the loader exports with its class.
void standin_msvc_CppUserModBase_callback(LoaderModBase*) {}

void standin_msvc_CppUserModBase_destroy(LoaderModBase* self) {
    self->virtualTable = kBaseVirtualTable;
    for (auto& descriptor : self->descriptors) msvc_abi::release_string(descriptor);
    --g_liveModBases;
}

}  // extern "C"

namespace {

LoaderModBase* base_deleting_destructor(LoaderModBase* self, unsigned flags) {
    standin_msvc_CppUserModBase_destroy(self);
    if ((flags & 1u) != 0) msvc_abi::free_like_msvc(self, sizeof *self);
    return self;
}

}  // namespace

namespace standin {
size_t live_mod_bases() { return g_liveModBases; }
}  // namespace standin
