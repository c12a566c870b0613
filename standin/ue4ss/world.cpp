// The simulated engine's objects, reflection and ProcessEvent.
#include "standin/ue4ss/world.hpp"

#include <windows.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace standin {
namespace {

using namespace RC::Unreal;

// What the lookup by path reads of an object: its name and where it sits. Kept beside the object
// array rather than read from the objects, which tests put on pages of every protection.
struct ObjectRecord {
    FName name;
    int32_t outer = -1;  // index of the outer, -1 for none
    bool package = false;
};

struct World {
    std::vector<UObject*> objects;
    std::vector<ObjectRecord> records;  // one per slot of the object array
    // Named objects by path, for building the world: an object's outer is found here, the last
    // one registered at a path winning. FindObject does not use it.
    std::map<std::wstring, UObject*> byPath;
    std::map<UObject*, size_t> spawned;  // live objects in pooled blocks, with their block size
    // Blocks of freed objects by block size, the latest freed last. As in the engine's allocator,
    // they stay committed and are handed out again, so a pointer kept past an object's end finds
    // readable memory: its stale bytes, then whatever object comes next of any class.
    std::map<size_t, std::vector<void*>> freeBlocks;
    // Packages and the outers that paths name but nobody defined, and the filler: headers only.
    std::vector<std::unique_ptr<ObjectHeader[]>> headerBlocks;
    UClass* packageClass = nullptr;
    std::vector<UClass*> fillerClasses;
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

uint64_t g_pathLookups = 0;

void register_object(UObject* object, UClass* objectClass, const wchar_t* path, int32_t flags);

ObjectHeader* new_headers(size_t count) {
    auto block = std::make_unique<ObjectHeader[]>(count);
    ObjectHeader* headers = block.get();
    world().headerBlocks.push_back(std::move(block));
    return headers;
}

UObject* outer_at(const std::wstring& path);

// The class of packages. It lives in a package itself, which can be made only once the class is
// there, so it is named and placed after registering.
UClass* package_class() {
    World& w = world();
    if (w.packageClass) return w.packageClass;
    auto* object = new StructObject();
    register_object(reinterpret_cast<UObject*>(object), nullptr, nullptr, 0);
    w.packageClass = reinterpret_cast<UClass*>(object);
    object->header.name = FName(L"Package", FNAME_Add);
    object->header.outer = outer_at(L"/Script/CoreUObject");
    w.records[object->header.internalIndex].name = object->header.name;
    w.records[object->header.internalIndex].outer = header_of(object->header.outer).internalIndex;
    w.byPath[L"/Script/CoreUObject.Package"] = reinterpret_cast<UObject*>(object);
    return w.packageClass;
}


// Where a path's own name begins: after its last '.' or ':'; a path without either names a
// package, whose name is the whole path.
size_t name_start(std::wstring_view path) {
    const size_t cut = path.find_last_of(L".:");
    return cut == std::wstring_view::npos ? 0 : cut + 1;
}

// The object at a path, made as an empty package or plain outer when nothing is registered there.
UObject* outer_at(const std::wstring& path) {
    World& w = world();
    const auto it = w.byPath.find(path);
    if (it != w.byPath.end()) return it->second;
    auto* object = reinterpret_cast<UObject*>(new_headers(1));
    register_object(object, name_start(path) == 0 ? package_class() : nullptr, path.c_str(), 0);
    return object;
}

void register_object(UObject* object, UClass* objectClass, const wchar_t* path, int32_t flags) {
    World& w = world();
    ObjectHeader& header = header_of(object);
    header.vtable = nullptr;
    header.flags = flags;
    header.internalIndex = static_cast<int32_t>(w.objects.size());
    header.objectClass = objectClass;
    header.name = FName();
    header.outer = nullptr;
    w.objects.push_back(object);
    w.records.push_back({FName(), -1, objectClass && objectClass == w.packageClass});
    if (!path) return;
    const std::wstring text(path);
    const size_t start = name_start(text);
    header.name = FName(text.c_str() + start, FNAME_Add);
    if (start != 0) header.outer = outer_at(text.substr(0, start - 1));
    ObjectRecord& record = w.records[static_cast<size_t>(header.internalIndex)];
    record.name = header.name;
    record.outer = header.outer ? header_of(header.outer).internalIndex : -1;
    w.byPath[text] = object;
}

// The object's path name as the engine writes it: outers first, joined by ':' after an outer
// that sits directly in its package and by '.' otherwise.
void append_path_name(const std::vector<ObjectRecord>& records, const ObjectRecord& record, std::wstring& out) {
    if (record.outer >= 0) {
        const ObjectRecord& outer = records[static_cast<size_t>(record.outer)];
        append_path_name(records, outer, out);
        const bool subobject = !outer.package && outer.outer >= 0 && records[static_cast<size_t>(outer.outer)].package;
        out += subobject ? L':' : L'.';
    }
    out += record.name.ToString();
}

const ObjectRecord& outermost(const std::vector<ObjectRecord>& records, const ObjectRecord& record) {
    const ObjectRecord* current = &record;
    while (current->outer >= 0) current = &records[static_cast<size_t>(current->outer)];
    return *current;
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
    w.records.clear();
    w.byPath.clear();
    w.headerBlocks.clear();
    w.packageClass = nullptr;
    w.fillerClasses.clear();
}

size_t object_count() { return world().objects.size(); }

uint64_t path_lookup_count() { return g_pathLookups; }

// Filler as a game of this size has it: objects of many classes, spread over many packages and a
// few large script packages, most with a name of their own, so the name table grows with them.
void add_filler_objects(size_t objectCount) {
    constexpr size_t kFillerClasses = 1024;
    constexpr size_t kObjectsPerPackage = 20;
    World& w = world();
    if (w.objects.size() >= objectCount) return;
    if (w.fillerClasses.empty()) {
        for (size_t i = 0; i < kFillerClasses; ++i) {
            const std::wstring path =
                L"/Script/FillerModule" + std::to_wstring(i % 32) + L".FillerClass" + std::to_wstring(i);
            w.fillerClasses.push_back(define_class(path.c_str()));
        }
    }
    UObject* scriptPackages[] = {outer_at(L"/Script/Engine"), outer_at(L"/Script/DuneSandbox")};
    // Packages made on the way take slots too, so the block may keep a few headers unused.
    ObjectHeader* headers = new_headers(objectCount - std::min(objectCount, w.objects.size()));
    UObject* package = nullptr;
    for (size_t i = 0; w.objects.size() < objectCount; ++i) {
        const size_t serial = w.objects.size();
        if (!package || i % kObjectsPerPackage == 0) {
            package = outer_at(L"/Game/Filler/Package" + std::to_wstring(serial));
            continue;
        }
        auto* object = reinterpret_cast<UObject*>(&headers[i]);
        // Names repeat with a number half the time, as instances of one asset do.
        const std::wstring name = L"FillerObject" + std::to_wstring(serial / 2) + L"_" + std::to_wstring(serial % 2);
        register_object(object, w.fillerClasses[serial % kFillerClasses], nullptr, 0);
        ObjectHeader& header = header_of(object);
        header.name = FName(name.c_str(), FNAME_Add);
        header.outer = serial % 50 == 0 ? scriptPackages[(serial / 50) % 2] : package;
        w.records.back() = {header.name, header_of(header.outer).internalIndex, false};
    }
}

size_t live_fstring_count() { return g_liveFStrings; }

}  // namespace standin

namespace RC::Unreal {

using standin::header_of;
using standin::struct_of;

// An object array entry is the slot that holds the object's pointer.
auto FUObjectItem::GetUObject() const -> UObject* { return *reinterpret_cast<UObject* const*>(this); }

auto UObjectArray::IsValid(FUObjectItem* ObjectItem, bool) -> bool {
    return ObjectItem && ObjectItem->GetUObject() != nullptr;
}

// Reads the object's header, as the engine does: a wild pointer faults here.
auto UObjectBase::GetObjectItem() -> FUObjectItem* {
    return const_cast<FUObjectItem*>(static_cast<const UObjectBase*>(this)->GetObjectItem());
}

auto UObjectBase::GetObjectItem() const -> const FUObjectItem* {
    return reinterpret_cast<const FUObjectItem*>(standin::object_slot(header_of(this).internalIndex));
}

auto UObjectBase::IsA(UClass* someClass) const -> bool {
    for (const UStruct* s = header_of(this).objectClass; s; s = struct_of(s).super) {
        if (s == someClass) return true;
    }
    return false;
}

void UObject::ProcessEvent(UFunction* function, void* parameters) {
    standin::run_process_event_pre_hook();
    if (function && struct_of(function).handler) struct_of(function).handler(this, parameters);
}

void* UObject::GetValuePtrByPropertyNameInChain(const wchar_t* propertyName) {
    const FName name(propertyName, FNAME_Find);
    if (name.GetComparisonIndex().IsNone()) return nullptr;
    const standin::SimProperty* property = standin::find_property(header_of(this).objectClass, name);
    return property ? reinterpret_cast<char*>(this) + property->offset : nullptr;
}

FProperty* UStruct::FindProperty(FName propertyName) {
    return reinterpret_cast<FProperty*>(standin::find_property(this, propertyName));
}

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

// As the loader does it without a class or an outer: the package name is made (added when new),
// then the whole object array is walked, and every object whose outermost package has that name
// has its path name built and compared. Where two objects share a path, the last one registered
// is found.
UObject* UObjectGlobals::FindObject(UClass*, UObject*, const TCHAR* path, bool, ObjectSearcher*) {
    ++standin::g_pathLookups;
    if (!path) return nullptr;
    const std::wstring_view text(path);
    const size_t dot = text.find(L'.');
    if (dot == std::wstring_view::npos) return nullptr;
    const FName packageName(std::wstring(text.substr(0, dot)).c_str(), FNAME_Add);
    const auto& w = standin::world();
    UObject* found = nullptr;
    std::wstring pathName;
    for (size_t i = 0; i < w.objects.size(); ++i) {
        if (!w.objects[i]) continue;
        const standin::ObjectRecord& record = w.records[i];
        const FName outermostName = standin::outermost(w.records, record).name;
        if (outermostName.GetComparisonIndex() != packageName.GetComparisonIndex() ||
            outermostName.GetNumber() != packageName.GetNumber()) {
            continue;
        }
        pathName.clear();
        standin::append_path_name(w.records, record, pathName);
        if (pathName == text) found = w.objects[i];
    }
    return found;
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
