#pragma once
// Inside of the simulated engine's object model. Objects are real memory with the engine's
// header; reflection data of classes, structs and functions sits after the header of their
// objects, where only the stand-in's own code reads it.
#include <cstdint>
#include <vector>

#include "host/unreal.hpp"
#include "host/unreal_objects.hpp"
#include "standin/ue4ss/standin.hpp"

namespace standin {

struct ObjectHeader {
    void* vtable;
    int32_t flags;
    int32_t internalIndex;
    RC::Unreal::UClass* objectClass;
    RC::Unreal::FName name;
    RC::Unreal::UObject* outer;
};
static_assert(offsetof(ObjectHeader, flags) == 0x8);
static_assert(offsetof(ObjectHeader, internalIndex) == 0xC);
static_assert(offsetof(ObjectHeader, objectClass) == 0x10);
static_assert(offsetof(ObjectHeader, name) == 0x18);
static_assert(offsetof(ObjectHeader, outer) == 0x20);

struct SimProperty {
    RC::Unreal::FName name;
    int32_t offset;
    int32_t elementSize;
};

// Classes, script structs and functions.
struct StructObject {
    ObjectHeader header;
    RC::Unreal::UStruct* super = nullptr;
    std::vector<SimProperty*> properties;
    RC::Unreal::EFunctionFlags functionFlags{};
    uint16_t parmsSize = 0;
    uint8_t numParms = 0;
    ProcessEventHandler handler;
};

inline ObjectHeader& header_of(const void* object) {
    return *static_cast<ObjectHeader*>(const_cast<void*>(object));
}
inline StructObject& struct_of(const void* object) {
    return *static_cast<StructObject*>(const_cast<void*>(object));
}

// Registered object at an internal index, or null when the slot is free or out of range.
RC::Unreal::UObject* object_at(int32_t internalIndex);
// The object array's slot at an internal index, or null out of range.
RC::Unreal::UObject* const* object_slot(int32_t internalIndex);

}  // namespace standin
