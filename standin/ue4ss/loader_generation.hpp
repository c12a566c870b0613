#pragma once
// Which loader generation this UE4SS.dll stands in for, and what differs between them for a C++
// mod: the base class's virtual table, which callbacks the loader calls, how it passes the hook
// Lua states, and how set_string pushes a view. One DLL is built per generation from the same
// sources; only loader_generation.cpp is compiled per generation.
#include <array>
#include <cstddef>
#include <cstdint>

#include "standin/ue4ss/standin_api.hpp"

namespace standin {

enum class LoaderGeneration : uint8_t { G1, G2, G3, G4a, G4b };

// The base class's virtual functions. (v): last parameter std::vector<Lua*>&; (p): Lua*;
// Named: the first parameter is the Lua mod's name.
enum class BaseVirtual : uint8_t {
    DeletingDestructor,
    OnUpdate,
    OnUnrealInit,
    OnUiInit,
    OnProgramStart,
    LuaStartPointer,
    LuaStartNamedPointer,
    LuaStartVector,
    LuaStartNamedVector,
    LuaStopPointer,
    LuaStopNamedPointer,
    LuaStopVector,
    LuaStopNamedVector,
    OnDllLoad,
    RenderTab,
    OnCppModsLoaded,
};
inline constexpr size_t kMaxBaseSlots = 16;

struct GenerationTraits {
    LoaderGeneration generation;
    const char* label;  // "g4b"
    size_t slotCount;
    std::array<BaseVirtual, kMaxBaseSlots> slots;  // MSVC's order; the first slotCount are used
    // g3 on: the Lua* overload, then the vector one with the same states.
    bool callsPointerOverloads;
    // g1 and g2 keep a vector that gains a hook state for every ExecuteInGameThread (and hook
    // registration); g3 on keep one hook state, made on the first.
    bool hookStatePerRequest;
    // Before 2025-11-06 set_string(std::string_view) was lua_pushstring(view.data()).
    bool setStringStopsAtNul;
    // Only the 2026 Unreal library exports IsGameThreadInitialized and IsInGameThreadRaw.
    bool exportsGameThreadQueries;
};

STANDIN_API const GenerationTraits& generation_traits(LoaderGeneration generation);
// The generation this DLL was built as.
STANDIN_API const GenerationTraits& loader_generation();

// How many hook states the loader holds for a Lua mod that made this many game-thread requests.
STANDIN_API size_t hook_states_for(size_t gameThreadRequests);

// The callback's slot in this DLL's base class, or -1 when its generation has none.
STANDIN_API int base_slot_of(BaseVirtual callback);

}  // namespace standin
