#include "game/resolved_objects.hpp"

#include <array>
#include <cstring>
#include <string_view>

#include "game/exception_guard.hpp"
#include "game/object_flags.hpp"

using namespace RC::Unreal;

namespace {

// The engine's object header, as every object begins (host/unreal_objects.hpp).
struct EngineObjectHeader {
    void* vtable;
    int32_t flags;
    int32_t internalIndex;
    void* objectClass;
    uint64_t name;
    void* outer;
};

constexpr int32_t kDestroyedFlags = RF_BeginDestroyed | RF_FinishDestroyed;

struct ResolvedPath {
    const wchar_t* path = nullptr;
    UObject* object = nullptr;  // null: not found at the last lookup
    EngineObjectHeader header{};
};

// More than the module's distinct paths; a path beyond them is simply looked up on each use.
constexpr size_t kCachedPaths = 32;
std::array<ResolvedPath, kCachedPaths> g_resolved{};

struct HeaderRead {
    UObject* object;
    EngineObjectHeader header;
    volatile bool registered;
};

// A freed object's memory may be gone: the guard turns the fault into "not the same object".
TVQ_NOINLINE void read_registered_header(void* context) {
    auto* read = static_cast<HeaderRead*>(context);
    read->registered = is_registered_object(read->object);
    std::memcpy(&read->header, read->object, sizeof read->header);
}

bool read_header(UObject* object, EngineObjectHeader& header) {
    HeaderRead read{object, {}, false};
    if (!call_guarded(&read_registered_header, &read) || !read.registered) return false;
    header = read.header;
    return true;
}

bool is_same_object(const ResolvedPath& entry) {
    EngineObjectHeader now{};
    return read_header(entry.object, now) && now.internalIndex == entry.header.internalIndex &&
           now.objectClass == entry.header.objectClass && now.name == entry.header.name &&
           now.outer == entry.header.outer && (now.flags & kDestroyedFlags) == 0;
}

// The name table holds every loaded package's name; asked in find mode, it never grows.
bool package_name_known(const wchar_t* path) {
    const std::wstring_view text(path);
    const size_t dot = text.find(L'.');
    if (dot == std::wstring_view::npos || dot > 1023) return false;
    wchar_t package[1024];
    text.copy(package, dot);
    package[dot] = L'\0';
    return !FName(package, FNAME_Find).GetComparisonIndex().IsNone();
}

UObject* look_up(const wchar_t* path) {
    if (!package_name_known(path)) return nullptr;
    return UObjectGlobals::FindObject(nullptr, nullptr, path, false, nullptr);
}

ResolvedPath* entry_for(const wchar_t* path) {
    for (ResolvedPath& entry : g_resolved) {
        if (entry.path == path) return &entry;
        if (!entry.path) {
            entry.path = path;
            return &entry;
        }
    }
    return nullptr;
}

}  // namespace

UObject* find_object_by_path(const wchar_t* path) {
    if (!path) return nullptr;
    ResolvedPath* entry = entry_for(path);
    if (!entry) return look_up(path);
    if (entry->object && is_same_object(*entry)) return entry->object;
    UObject* found = look_up(path);
    entry->object = found && read_header(found, entry->header) ? found : nullptr;
    return found;
}

UClass* find_class_by_path(const wchar_t* path) { return reinterpret_cast<UClass*>(find_object_by_path(path)); }
