/*
 * Reads an object's flag word directly from the engine header and combines it with the engine's
 * object array to answer flag, find-validity and registration questions about one object.
 */
#include "game/object_flags.hpp"

#include <cstdint>
#include <cstring>

using namespace RC::Unreal;

namespace {
constexpr size_t kObjectFlagsOffset = 0x8;
}  // namespace

bool has_any_flags(const UObject* object, EObjectFlags flags) {
    int32_t objectFlags = 0;
    // memcpy reads the 32-bit word at offset 8 with no alignment or type assumption; a word of
    // 0x30 against a mask of 0x10 gives true.
    std::memcpy(&objectFlags, reinterpret_cast<const char*>(object) + kObjectFlagsOffset, sizeof objectFlags);
    return (objectFlags & flags) != 0;
}

bool is_valid_object_for_find(const UObject* object, UClass* classClass) {
    constexpr auto kTemplateFlags = static_cast<EObjectFlags>(RF_ClassDefaultObject | RF_ArchetypeObject);
    return !has_any_flags(object, kTemplateFlags) && !(classClass && object->IsA(classClass));
}

bool is_registered_object(UObject* object) {
    FUObjectItem* item = object->GetObjectItem();
    // The entry must point back at this object, so an entry now holding a different object fails
    // even when its index is valid.
    return item && item->GetUObject() == object && UObjectArray::IsValid(item, false);
}
