// The simulated engine's objects, reflection and ProcessEvent.
#include "standin/ue4ss/world.hpp"

#include <windows.h>

#include <cstring>
#include <map>
#include <string>

namespace standin {
namespace {

using namespace RC::Unreal;

struct World {
    std::vector<UObject*> objects;
    std::map<std::wstring, UObject*> byPath;
    std::map<UObject*, size_t> spawned;  // live objects in pooled blocks, with their block size
    // Blocks of freed objects by block size, the latest freed last. As in the engine's allocator,
    // they stay committed and are handed out again, so a pointer kept past an object's end finds
    // readable memory: its stale bytes, then whatever object comes next of any class.
    std::map<size_t, std::vector<void*>> freeBlocks;
};

// Whole pages per object, so that a test can change one object's protection without its
// neighbours'; objects of any class that round to the same size share a pool.
size_t block_size_for(size_t size) {
    constexpr size_t kPage = 4096;
    return (size + kPage - 1) / kPage * kPage;
}

void* take_block(World& w, size_t blockSize) {
    auto pool = w.freeBlocks.find(blockSize);
    if (pool == w.freeBlocks.end() || pool->second.empty()) {
        return VirtualAlloc(nullptr, blockSize, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    }
    void* block = pool->second.back();
    pool->second.pop_back();
    // A test may have re-protected or decommitted the block while an object lived in it.
    DWORD previous = 0;
    if (!VirtualAlloc(block, blockSize, MEM_COMMIT, PAGE_READWRITE) ||
        !VirtualProtect(block, blockSize, PAGE_READWRITE, &previous)) {
        VirtualFree(block, 0, MEM_RELEASE);
        return VirtualAlloc(nullptr, blockSize, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    }
    std::memset(block, 0, blockSize);
    return block;
}

World& world() {
    static World instance;
    return instance;
}

// The short name of a path: the text after its last '.', ':' or '/'.
std::wstring short_name(const wchar_t* path) {
    const std::wstring text(path);
    const size_t cut = text.find_last_of(L".:/");
    return cut == std::wstring::npos ? text : text.substr(cut + 1);
}

void register_object(UObject* object, UClass* objectClass, const wchar_t* path, int32_t flags) {
    World& w = world();
    ObjectHeader& header = header_of(object);
    header.vtable = nullptr;
    header.flags = flags;
    header.internalIndex = static_cast<int32_t>(w.objects.size());
    header.objectClass = objectClass;
    header.name = path ? FName(short_name(path).c_str(), FNAME_Add) : FName();
    header.outer = nullptr;
    w.objects.push_back(object);
    if (path) w.byPath[path] = object;
}

StructObject* new_struct_object(const wchar_t* path) {
    auto* object = new StructObject();
    register_object(reinterpret_cast<UObject*>(object), nullptr, path, 0);
    return object;
}

SimProperty* find_property(const UStruct* owner, FName name) {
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

size_t g_liveFStrings = 0;

}  // namespace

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
    object->functionFlags = functionFlags;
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
    if (size < sizeof(ObjectHeader)) size = sizeof(ObjectHeader);
    World& w = world();
    const size_t blockSize = block_size_for(size);
    void* memory = take_block(w, blockSize);
    if (!memory) return nullptr;
    auto* object = static_cast<UObject*>(memory);
    register_object(object, objectClass, path, flags);
    w.spawned[object] = blockSize;
    return object;
}

void set_object_flags(UObject* object, int32_t flags) { header_of(object).flags = flags; }

namespace {

// Takes the object out of the object array and the path index; its memory is the caller's.
void unregister_object(UObject* object) {
    World& w = world();
    const int32_t index = header_of(object).internalIndex;
    if (object_at(index) == object) w.objects[static_cast<size_t>(index)] = nullptr;
    for (auto it = w.byPath.begin(); it != w.byPath.end();) {
        it = it->second == object ? w.byPath.erase(it) : std::next(it);
    }
}

}  // namespace

void destroy_object(UObject* object) {
    World& w = world();
    unregister_object(object);
    const auto block = w.spawned.find(object);
    if (block == w.spawned.end()) return;
    // The memory keeps the object's bytes until the block is handed out again.
    w.freeBlocks[block->second].push_back(object);
    w.spawned.erase(block);
}

void free_object(UObject* object) {
    World& w = world();
    unregister_object(object);
    const auto block = w.spawned.find(object);
    if (block == w.spawned.end()) return;
    w.spawned.erase(block);
    VirtualFree(object, 0, MEM_RELEASE);
}

void reset_world() {
    World& w = world();
    for (const auto& [object, blockSize] : w.spawned) VirtualFree(object, 0, MEM_RELEASE);
    for (const auto& [blockSize, blocks] : w.freeBlocks) {
        for (void* block : blocks) VirtualFree(block, 0, MEM_RELEASE);
    }
    w.spawned.clear();
    w.freeBlocks.clear();
    w.objects.clear();
    w.byPath.clear();
}

size_t live_fstring_count() { return g_liveFStrings; }

}  // namespace standin

namespace RC::Unreal {

using standin::header_of;
using standin::struct_of;

bool UObjectBase::IsA(UClass* someClass) const {
    for (const UStruct* s = header_of(this).objectClass; s; s = struct_of(s).super) {
        if (s == someClass) return true;
    }
    return false;
}

bool UObject::HasAnyFlags(EObjectFlags flags) const { return (header_of(this).flags & flags) != 0; }

void UObject::ProcessEvent(UFunction* function, void* parameters) {
    if (function && struct_of(function).handler) struct_of(function).handler(this, parameters);
}

void* UObject::GetValuePtrByPropertyNameInChain(const wchar_t* propertyName) {
    const FName name(propertyName, FNAME_Find);
    if (name.GetComparisonIndex() == 0) return nullptr;
    const standin::SimProperty* property = standin::find_property(header_of(this).objectClass, name);
    return property ? reinterpret_cast<char*>(this) + property->offset : nullptr;
}

FProperty* UStruct::FindProperty(FName propertyName) {
    return reinterpret_cast<FProperty*>(standin::find_property(this, propertyName));
}

uint32_t UFunction::GetFunctionFlags() { return struct_of(this).functionFlags; }
uint16_t UFunction::GetParmsSize() { return struct_of(this).parmsSize; }
uint8_t UFunction::GetNumParms() { return struct_of(this).numParms; }

int32_t FProperty::GetOffset_Internal() { return reinterpret_cast<standin::SimProperty*>(this)->offset; }
int32_t FProperty::GetElementSize() { return reinterpret_cast<standin::SimProperty*>(this)->elementSize; }

UObject* UObjectGlobals::FindObject(UClass*, UObject*, const wchar_t* path, bool, void*) {
    if (!path) return nullptr;
    const auto& byPath = standin::world().byPath;
    const auto it = byPath.find(path);
    return it == byPath.end() ? nullptr : it->second;
}

// Reads the object's header, as the engine does: a wild pointer faults here.
bool UObjectGlobals::IsValidObjectForFindXOf(UObject* object) {
    if (!object) return false;
    const int32_t index = header_of(object).internalIndex;
    return standin::object_at(index) == object;
}

FString::FString(const wchar_t* text) {
    const size_t length = text ? wcslen(text) : 0;
    m_data = new wchar_t[length + 1];
    if (length) std::memcpy(m_data, text, length * sizeof(wchar_t));
    m_data[length] = L'\0';
    m_count = m_capacity = static_cast<int32_t>(length + 1);
    ++standin::g_liveFStrings;
}

FString::~FString() {
    if (m_data) --standin::g_liveFStrings;
    delete[] m_data;
}

}  // namespace RC::Unreal
