#pragma once
// What the module needs of two loader helpers it cannot call: UObject::HasAnyFlags is inline in
// the loader (through its versioned containers) and IsValidObjectForFindXOf is private to the
// loader's object search. Both are done here from the engine's object header and from what the
// loader exports, with the loader's meaning. Callers hold untrusted pointers only under the fault
// guard.
#include "host/unreal_objects.hpp"

// The object's flags (header offset 0x8) hold any of these.
bool has_any_flags(const RC::Unreal::UObject* object, RC::Unreal::EObjectFlags flags);

// The loader's IsValidObjectForFindXOf: neither a class default object nor an archetype, and not
// itself a class.
bool is_valid_object_for_find(const RC::Unreal::UObject* object, RC::Unreal::UClass* classClass);

// The engine's object array holds this object at its internal index, and the entry is valid
// (not pending kill).
bool is_registered_object(RC::Unreal::UObject* object);
