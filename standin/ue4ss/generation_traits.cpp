#include "standin/ue4ss/loader_generation.hpp"

namespace standin {
namespace {

using enum BaseVirtual;

// MSVC gathers the overloads of one name where the first of them is declared, the last declared
// first; the base class only ever appended declarations.
constexpr std::array<BaseVirtual, kMaxBaseSlots> kVectorOnlySlots{
    DeletingDestructor, OnUpdate, OnUnrealInit, OnProgramStart, LuaStartVector, LuaStartNamedVector,
    LuaStopVector, LuaStopNamedVector, OnDllLoad, RenderTab};
constexpr std::array<BaseVirtual, kMaxBaseSlots> kUiInitSlots{
    DeletingDestructor, OnUpdate, OnUnrealInit, OnUiInit, OnProgramStart, LuaStartVector, LuaStartNamedVector,
    LuaStopVector, LuaStopNamedVector, OnDllLoad, RenderTab};
constexpr std::array<BaseVirtual, kMaxBaseSlots> kPointerSlots{
    DeletingDestructor, OnUpdate, OnUnrealInit, OnUiInit, OnProgramStart, LuaStartPointer, LuaStartNamedPointer,
    LuaStartVector, LuaStartNamedVector, LuaStopPointer, LuaStopNamedPointer, LuaStopVector, LuaStopNamedVector,
    OnDllLoad, RenderTab, OnCppModsLoaded};

constexpr std::array<GenerationTraits, 5> kGenerations{{
    {LoaderGeneration::G1, "g1", 10, kVectorOnlySlots, false, true, true, false},
    {LoaderGeneration::G2, "g2", 11, kUiInitSlots, false, true, true, false},
    {LoaderGeneration::G3, "g3", 15, kPointerSlots, true, false, true, false},
    // Whether g4a's Unreal library exports the game-thread queries is not known; it is given them.
    {LoaderGeneration::G4a, "g4a", 16, kPointerSlots, true, false, false, true},
    {LoaderGeneration::G4b, "g4b", 16, kPointerSlots, true, false, false, true},
}};

}  // namespace

const GenerationTraits& generation_traits(LoaderGeneration generation) {
    return kGenerations[static_cast<size_t>(generation)];
}

size_t hook_states_for(size_t gameThreadRequests) {
    if (loader_generation().hookStatePerRequest) return gameThreadRequests;
    return gameThreadRequests == 0 ? 0 : 1;
}

int base_slot_of(BaseVirtual callback) {
    const GenerationTraits& traits = loader_generation();
    for (size_t slot = 0; slot < traits.slotCount; ++slot) {
        if (traits.slots[slot] == callback) return static_cast<int>(slot);
    }
    return -1;
}

}  // namespace standin
