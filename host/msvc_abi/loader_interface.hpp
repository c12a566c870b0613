#pragma once
// What the module needs of the loader, by the names the loader's builds export it under, and how
// a build's export table tells which base-class layout it has. Players run loader builds whose
// exports differ, so nothing is bound at load time: start_mod looks each operation up here, and
// the maintainers' checker reads a UE4SS.dll file with the same table. No Windows call in here.
#include <array>
#include <cstddef>
#include <cstdint>

namespace msvc_abi {

// Every loader operation the module calls.
enum class LoaderOperation : uint8_t {
    ModBaseConstruct,
    ModBaseDestroy,
    LuaGetStackSize,
    LuaIsInteger,
    LuaGetInteger,
    LuaIsString,
    LuaGetString,
    LuaSetBool,
    LuaSetInteger,
    LuaSetString,
    LuaSetNil,
    LuaPrepareNewTable,
    LuaTableFusePair,
    LuaRegisterFunction,
    LuaExecuteString,
    LuaGetLuaState,
    IsGameThreadInitialized,
    IsInGameThreadRaw,
    NameConstructor,
    NameToString,
    ObjectItemGetObject,
    ObjectArrayIsValid,
    ObjectGetItem,
    ObjectIsA,
    ObjectProcessEvent,
    ObjectValuePtrByName,
    StructFindProperty,
    FunctionFlags,
    FunctionNumParms,
    FunctionParmsSize,
    PropertyOffset,
    PropertyElementSize,
    FindObject,
    FStringConstruct,
    FStringDestroy,
};
constexpr size_t kLoaderOperationCount = static_cast<size_t>(LoaderOperation::FStringDestroy) + 1;

// Without a Start operation the module cannot hand the loader a mod or register its Lua functions;
// without an Activation operation it starts but cannot act on the game; an Optional one has a
// stand-in of the module's own.
enum class OperationNeed : uint8_t { Start, Activation, Optional };

struct OperationEntry {
    LoaderOperation operation;
    const char* readable;            // "UFunction::GetFunctionFlags"
    OperationNeed need;
    std::array<const char*, 2> names;  // the decorated exports that serve it, newest first; null ends
};
extern const std::array<OperationEntry, kLoaderOperationCount> kLoaderOperations;
const OperationEntry& operation_entry(LoaderOperation operation);

// The base class's virtual functions as the loader exports them (a dllexport'ed class exports its
// inline virtuals). Which of them a build exports is what tells its layout.
enum class ModCallback : uint8_t {
    Destructor,  // the scalar deleting destructor; no export of its own
    OnUpdate,
    OnUnrealInit,
    OnUiInit,
    OnProgramStart,
    LuaStartVector,         // on_lua_start(Lua&, Lua&, Lua&, std::vector<Lua*>&)
    LuaStartNamedVector,    // on_lua_start(wstring_view, Lua&, Lua&, Lua&, std::vector<Lua*>&)
    LuaStopVector,
    LuaStopNamedVector,
    OnDllLoad,
    RenderTab,
    LuaStartPointer,        // on_lua_start(Lua&, Lua&, Lua&, Lua*)
    LuaStartNamedPointer,   // on_lua_start(wstring_view, Lua&, Lua&, Lua&, Lua*)
    LuaStopPointer,
    LuaStopNamedPointer,
    OnCppModsLoaded,
};
constexpr size_t kModCallbackCount = static_cast<size_t>(ModCallback::OnCppModsLoaded) + 1;

// The decorated export of a callback; null for the destructor.
const char* callback_export(ModCallback callback);
const char* callback_readable(ModCallback callback);

enum class LoaderGeneration : uint8_t { Unknown, G1, G2, G3, G4a, G4b };

struct GenerationEntry {
    LoaderGeneration generation;
    const char* label;    // "g4b"
    const char* summary;  // "2026, on_cpp_mods_loaded, FUObjectArray"
    const char* builds;   // the loader builds it covers
    size_t slotCount;
    std::array<ModCallback, 16> slots;  // virtual-table order; the first slotCount are used
    // Whether the loader calls the Lua* overloads (then the vector ones with the same states).
    bool callsPointerOverloads;
};
extern const std::array<GenerationEntry, 5> kLoaderGenerations;
const GenerationEntry* generation_entry(LoaderGeneration generation);

// Finds a decorated export: its address, or null when the build has none (or it resolves to
// null, which is the same to the module).
using ExportLookup = const void* (*)(void* context, const char* decoratedName);

struct LoaderInterface {
    LoaderGeneration generation = LoaderGeneration::Unknown;
    std::array<const void*, kLoaderOperationCount> address{};
    std::array<uint8_t, kLoaderOperationCount> nameIndex{};  // which of the entry's names served it
    uint32_t exportedCallbacks = 0;                           // bit per ModCallback

    const void* at(LoaderOperation operation) const { return address[static_cast<size_t>(operation)]; }
    bool has(LoaderOperation operation) const { return at(operation) != nullptr; }
    // A generation matched and every Start operation is there.
    bool can_start() const;
    // can_start, and every Activation operation is there.
    bool can_activate() const;
    // Both game-thread queries are there (one alone is not used).
    bool has_game_thread_queries() const;
};

// Reads the build's exports through lookup. Never fails: what is missing shows in the result.
LoaderInterface evaluate_loader(ExportLookup lookup, void* context);

}  // namespace msvc_abi
