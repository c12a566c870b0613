// The simulated engine's objects, reflection and ProcessEvent.
#include "standin/ue4ss/world.hpp"

#include <windows.h>

#include <cstring>
#include <map>
#include <string>

namespace standin {
namespace {

using namespace RC::Unreal;

// Simulates the engine's object array, path lookup, class hierarchy, properties and ProcessEvent
// over one process-wide World. register_object is the single way in: it fills the object's header,
// gives it the next slot index and, when there is a path, a path entry. Classes, structs and
// functions are heap StructObjects registered this way, while spawn_object registers its own
// VirtualAlloc pages and records them in spawned. Slots are never reused, so an index stays stable
// and a removed object leaves a null slot that the object array accessors report as invalid. The
// engine-side members at the end read these headers, slots and StructObjects back.
struct World {
    std::vector<UObject*> objects;
    std::map<std::wstring, UObject*> byPath;
    std::vector<UObject*> spawned;  // objects whose pages we own
};

World& world() {
    static World instance;
    return instance;
}

// The short name of a path: the text after its last '.', ':' or '/'.
std::wstring short_name(const wchar_t* path) {
    // "/Script/Engine.Controller:Foo" gives "Foo" and "/Script/Engine.Controller" gives
    // "Controller"; a text with none of the three separators is returned whole.
    const std::wstring text(path);
    const size_t cut = text.find_last_of(L".:/");
    return cut == std::wstring::npos ? text : text.substr(cut + 1);
}

void register_object(UObject* object, UClass* objectClass, const wchar_t* path, int32_t flags) {
    World& w = world();
    ObjectHeader& header = header_of(object);
    header.vtable = nullptr;
    header.flags = flags;
    // The index is the slot about to be pushed, so object_slot and object_at find the object
    // again; slots are appended and never reused.
    header.internalIndex = static_cast<int32_t>(w.objects.size());
    header.objectClass = objectClass;
    // Only the short name goes into the name table; an object without a path gets a default FName.
    header.name = path ? FName(short_name(path).c_str(), FNAME_Add) : FName();
    header.outer = nullptr;
    w.objects.push_back(object);
    // A second object with the same path replaces the first in path lookup, while both keep their
    // slots.
    if (path) w.byPath[path] = object;
}

StructObject* new_struct_object(const wchar_t* path) {
    auto* object = new StructObject();
    register_object(reinterpret_cast<UObject*>(object), nullptr, path, 0);
    return object;
}

SimProperty* find_property(const UStruct* owner, FName name) {
    // Searches the struct, then each super in turn, and returns the first match, so a subclass
    // property hides one of the same name further up; the name's comparison index and number must
    // both match.
    for (const UStruct* s = owner; s; s = struct_of(s).super) {
        for (SimProperty* property : struct_of(s).properties) {
            if (property->name.GetComparisonIndex() == name.GetComparisonIndex() &&
                property->name.GetNumber() == name.GetNumber()) {
                return property;
            }
        }
    }
    return nullptr;
}

// Raised by each FString construction and lowered by each destruction that owns a buffer.
size_t g_liveFStrings = 0;

}  // namespace

// Returns the slot's address rather than its contents, so a later free shows through as null; a
// negative or too large index gives null.
UObject* const* object_slot(int32_t internalIndex) {
    const World& w = world();
    if (internalIndex < 0 || static_cast<size_t>(internalIndex) >= w.objects.size()) return nullptr;
    return &w.objects[static_cast<size_t>(internalIndex)];
}

UObject* object_at(int32_t internalIndex) {
    const World& w = world();
    if (internalIndex < 0 || static_cast<size_t>(internalIndex) >= w.objects.size()) return nullptr;
    return w.objects[static_cast<size_t>(internalIndex)];
}

UClass* define_class(const wchar_t* path, UClass* parent) {
    StructObject* object = new_struct_object(path);
    object->super = parent;
    return reinterpret_cast<UClass*>(object);
}

UStruct* define_struct(const wchar_t* path) { return reinterpret_cast<UStruct*>(new_struct_object(path)); }

void define_property(UStruct* owner, const wchar_t* name, int32_t offset, int32_t elementSize) {
    struct_of(owner).properties.push_back(new SimProperty{FName(name, FNAME_Add), offset, elementSize});
}

UFunction* define_function(const wchar_t* path, uint32_t functionFlags, uint8_t numParms, uint16_t parmsSize,
                           ProcessEventHandler handler) {
    StructObject* object = new_struct_object(path);
    object->functionFlags = static_cast<RC::Unreal::EFunctionFlags>(functionFlags);
    object->numParms = numParms;
    object->parmsSize = parmsSize;
    object->handler = std::move(handler);
    return reinterpret_cast<UFunction*>(object);
}

void set_function_handler(UFunction* function, ProcessEventHandler handler) {
    struct_of(function).handler = std::move(handler);
}

void set_function_shape(UFunction* function, uint8_t numParms, uint16_t parmsSize) {
    struct_of(function).numParms = numParms;
    struct_of(function).parmsSize = parmsSize;
}

UObject* spawn_object(UClass* objectClass, const wchar_t* path, size_t size, int32_t flags) {
    // Sizes below the header are raised to it; VirtualAlloc commits whole pages and returns them
    // zeroed, and on failure nothing is registered.
    if (size < sizeof(ObjectHeader)) size = sizeof(ObjectHeader);
    void* memory = VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (!memory) return nullptr;
    auto* object = static_cast<UObject*>(memory);
    register_object(object, objectClass, path, flags);
    world().spawned.push_back(object);
    return object;
}

void set_object_flags(UObject* object, int32_t flags) { header_of(object).flags = flags; }

void free_object(UObject* object) {
    World& w = world();
    const int32_t index = header_of(object).internalIndex;
    // The slot is cleared only when it still holds this object; then every path entry that maps to
    // the object is removed.
    if (object_at(index) == object) w.objects[static_cast<size_t>(index)] = nullptr;
    for (auto it = w.byPath.begin(); it != w.byPath.end();) {
        it = it->second == object ? w.byPath.erase(it) : std::next(it);
    }
    // Only spawned objects have their pages released; a StructObject made by the define calls is
    // only unregistered.
    for (auto it = w.spawned.begin(); it != w.spawned.end(); ++it) {
        if (*it == object) {
            w.spawned.erase(it);
            VirtualFree(object, 0, MEM_RELEASE);
            return;
        }
    }
}

void reset_world() {
    World& w = world();
    // Releases the pages of spawned objects and forgets every slot and path, so indices start at
    // zero again.
    for (UObject* object : w.spawned) VirtualFree(object, 0, MEM_RELEASE);
    w.spawned.clear();
    w.objects.clear();
    w.byPath.clear();
}

size_t live_fstring_count() { return g_liveFStrings; }

}  // namespace standin

namespace RC::Unreal {

using standin::header_of;
using standin::struct_of;

// An object array entry is the slot that holds the object's pointer.
auto FUObjectItem::GetUObject() const -> UObject* { return *reinterpret_cast<UObject* const*>(this); }

// False for a null item, or for the slot of an object that was freed or reset away.
auto UObjectArray::IsValid(FUObjectItem* ObjectItem, bool) -> bool {
    return ObjectItem && ObjectItem->GetUObject() != nullptr;
}

// Reads the object's header, as the engine does: a wild pointer faults here.
auto UObjectBase::GetObjectItem() -> FUObjectItem* {
    return const_cast<FUObjectItem*>(static_cast<const UObjectBase*>(this)->GetObjectItem());
}

auto UObjectBase::GetObjectItem() const -> const FUObjectItem* {
    // An index outside the array yields a null item.
    return reinterpret_cast<const FUObjectItem*>(standin::object_slot(header_of(this).internalIndex));
}

auto UObjectBase::IsA(UClass* someClass) const -> bool {
    // Walks from the object's class up the super chain. The class itself counts, and an object
    // without a class matches no class.
    for (const UStruct* s = header_of(this).objectClass; s; s = struct_of(s).super) {
        if (s == someClass) return true;
    }
    return false;
}

void UObject::ProcessEvent(UFunction* function, void* parameters) {
    // A null function, or one without a handler, does nothing.
    if (function && struct_of(function).handler) struct_of(function).handler(this, parameters);
}

void* UObject::GetValuePtrByPropertyNameInChain(const wchar_t* propertyName) {
    // FNAME_Find adds nothing, so a name never entered into the table is None and returns null
    // without a search; otherwise the result is the object's address plus the property's offset.
    const FName name(propertyName, FNAME_Find);
    if (name.GetComparisonIndex().IsNone()) return nullptr;
    const standin::SimProperty* property = standin::find_property(header_of(this).objectClass, name);
    return property ? reinterpret_cast<char*>(this) + property->offset : nullptr;
}

FProperty* UStruct::FindProperty(FName propertyName) {
    // The returned FProperty is really a SimProperty, which the offset and size accessors below
    // cast back.
    return reinterpret_cast<FProperty*>(standin::find_property(this, propertyName));
}

// These return references into the StructObject, so writing through them changes what the
// simulation uses.
EFunctionFlags& UFunction::GetFunctionFlags() { return struct_of(this).functionFlags; }
const EFunctionFlags& UFunction::GetFunctionFlags() const { return struct_of(this).functionFlags; }
uint16& UFunction::GetParmsSize() { return struct_of(this).parmsSize; }
const uint16& UFunction::GetParmsSize() const { return struct_of(this).parmsSize; }
uint8& UFunction::GetNumParms() { return struct_of(this).numParms; }
const uint8& UFunction::GetNumParms() const { return struct_of(this).numParms; }

int32& FProperty::GetOffset_Internal() { return reinterpret_cast<standin::SimProperty*>(this)->offset; }
const int32& FProperty::GetOffset_Internal() const {
    return reinterpret_cast<const standin::SimProperty*>(this)->offset;
}
int32& FProperty::GetElementSize() { return reinterpret_cast<standin::SimProperty*>(this)->elementSize; }
const int32& FProperty::GetElementSize() const {
    return reinterpret_cast<const standin::SimProperty*>(this)->elementSize;
}

// Only the exact path is looked up; the class, outer and other arguments are ignored, and a null
// path finds nothing.
UObject* UObjectGlobals::FindObject(UClass*, UObject*, const TCHAR* path, bool, ObjectSearcher*) {
    if (!path) return nullptr;
    const auto& byPath = standin::world().byPath;
    const auto it = byPath.find(path);
    return it == byPath.end() ? nullptr : it->second;
}

FString::FString(const wchar_t* text) {
    const size_t length = text ? wcslen(text) : 0;
    m_data = new wchar_t[length + 1];
    if (length) std::memcpy(m_data, text, length * sizeof(wchar_t));
    m_data[length] = L'\0';
    // Count and capacity include the terminator: "ab" gives 3, and a null text gives 1.
    m_count = m_capacity = static_cast<int32_t>(length + 1);
    ++standin::g_liveFStrings;
}

FString::~FString() {
    // Only an FString holding a buffer was counted, so only such a one is subtracted from the
    // count.
    if (m_data) --standin::g_liveFStrings;
    delete[] m_data;
}

}  // namespace RC::Unreal
