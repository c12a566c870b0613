/*
 * Lists every loader operation the module calls, with the decorated export names that may serve
 * it, plus the callback exports and virtual-table slot order of each known loader layout.
 * evaluate_loader walks both lists through a caller-supplied lookup. It records each operation's
 * address and which of its names answered, sets one bit per exported callback, then picks the
 * layout whose callback set equals those bits exactly. can_start and can_activate later read that
 * result against each operation's need. The rows of kLoaderOperations and kCallbackExports sit in
 * enum order, because operation_entry, callback_export and callback_readable index them by enum
 * value.
 */
#include "host/msvc_abi/loader_interface.hpp"

namespace msvc_abi {

using enum LoaderOperation;
using enum OperationNeed;

// Where a name changed between builds, the newer spelling comes first.
const std::array<OperationEntry, kLoaderOperationCount> kLoaderOperations{{
    {ModBaseConstruct, "CppUserModBase::CppUserModBase", Start, {"??0CppUserModBase@RC@@QEAA@XZ"}},
    {ModBaseDestroy, "CppUserModBase::~CppUserModBase", Start, {"??1CppUserModBase@RC@@UEAA@XZ"}},
    {LuaGetStackSize, "Lua::get_stack_size", Start, {"?get_stack_size@Lua@LuaMadeSimple@RC@@QEBAHXZ"}},
    {LuaIsInteger, "Lua::is_integer", Start, {"?is_integer@Lua@LuaMadeSimple@RC@@QEBA_NH@Z"}},
    {LuaGetInteger, "Lua::get_integer", Start, {"?get_integer@Lua@LuaMadeSimple@RC@@QEBA_JH@Z"}},
    {LuaIsString, "Lua::is_string", Start, {"?is_string@Lua@LuaMadeSimple@RC@@QEBA_NH@Z"}},
    {LuaGetString, "Lua::get_string", Start,
     {"?get_string@Lua@LuaMadeSimple@RC@@QEBA?AV?$basic_string_view@DU?$char_traits@D@std@@@std@@H@Z"}},
    {LuaSetBool, "Lua::set_bool", Start, {"?set_bool@Lua@LuaMadeSimple@RC@@QEBAX_N@Z"}},
    {LuaSetInteger, "Lua::set_integer", Start, {"?set_integer@Lua@LuaMadeSimple@RC@@QEBAX_J@Z"}},
    {LuaSetString, "Lua::set_string", Start,
     {"?set_string@Lua@LuaMadeSimple@RC@@QEBAXV?$basic_string_view@DU?$char_traits@D@std@@@std@@@Z"}},
    {LuaSetNil, "Lua::set_nil", Start, {"?set_nil@Lua@LuaMadeSimple@RC@@QEBAXXZ"}},
    {LuaPrepareNewTable, "Lua::prepare_new_table", Start,
     {"?prepare_new_table@Lua@LuaMadeSimple@RC@@QEBA?AVTable@123@HH@Z"}},
    {LuaTableFusePair, "Lua::Table::fuse_pair", Start, {"?fuse_pair@Table@Lua@LuaMadeSimple@RC@@QEAAXXZ"}},
    {LuaRegisterFunction, "Lua::register_function", Start,
     {"?register_function@Lua@LuaMadeSimple@RC@@QEBAXAEBV?$basic_string@DU?$char_traits@D@std@@V?$allocator@D@2@@std@@"
      "AEBQ6AHAEBV123@@Z@Z"}},
    {LuaExecuteString, "Lua::execute_string", Start,
     {"?execute_string@Lua@LuaMadeSimple@RC@@QEBAXV?$basic_string_view@DU?$char_traits@D@std@@@std@@@Z"}},
    {LuaGetLuaState, "Lua::get_lua_state", Start, {"?get_lua_state@Lua@LuaMadeSimple@RC@@QEBAPEAUlua_State@@XZ"}},
    {IsGameThreadInitialized, "RC::Unreal::IsGameThreadInitialized", Optional,
     {"?IsGameThreadInitialized@Unreal@RC@@YA_NXZ"}},
    {IsInGameThreadRaw, "RC::Unreal::IsInGameThreadRaw", Optional, {"?IsInGameThreadRaw@Unreal@RC@@YA_NXZ"}},
    {NameConstructor, "FName::ConstructorInternal", Activation,
     {"?ConstructorInternal@FName@Unreal@RC@@2V?$Function@$$A6A?AVFName@Unreal@RC@@PEB_WW4EFindName@23@@Z@3@A"}},
    {NameToString, "FName::ToString", Activation,
     {"?ToString@FName@Unreal@RC@@QEAA?AV?$basic_string@_WU?$char_traits@_W@std@@V?$allocator@_W@2@@std@@XZ"}},
    {ObjectItemGetObject, "FUObjectItem::GetUObject", Activation,
     {"?GetUObject@FUObjectItem@Unreal@RC@@QEBAPEAVUObject@23@XZ"}},
    {ObjectArrayIsValid, "FUObjectArray::IsValid", Activation,
     {"?IsValid@FUObjectArray@Unreal@RC@@SA_NPEAUFUObjectItem@23@_N@Z",
      "?IsValid@UObjectArray@Unreal@RC@@SA_NPEAUFUObjectItem@23@_N@Z"}},
    {ObjectGetItem, "UObjectBase::GetObjectItem", Activation,
     {"?GetObjectItem@UObjectBase@Unreal@RC@@QEAAPEAUFUObjectItem@23@XZ"}},
    {ObjectIsA, "UObjectBase::IsA", Activation, {"?IsA@UObjectBase@Unreal@RC@@QEBA_NPEAVUClass@23@@Z"}},
    {ObjectProcessEvent, "UObject::ProcessEvent", Activation,
     {"?ProcessEvent@UObject@Unreal@RC@@QEAAXPEAVUFunction@23@PEAX@Z"}},
    {ObjectValuePtrByName, "UObject::GetValuePtrByPropertyNameInChain", Activation,
     {"?GetValuePtrByPropertyNameInChain@UObject@Unreal@RC@@QEAAPEAXPEB_W@Z"}},
    {StructFindProperty, "UStruct::FindProperty", Activation,
     {"?FindProperty@UStruct@Unreal@RC@@QEAAPEAVFProperty@23@VFName@23@@Z"}},
    // Both spellings return the address of the same 32-bit flags word.
    {FunctionFlags, "UFunction::GetFunctionFlags", Activation,
     {"?GetFunctionFlags@UFunction@Unreal@RC@@QEAAAEAIXZ",
      "?GetFunctionFlags@UFunction@Unreal@RC@@QEAAAEAW4EFunctionFlags@23@XZ"}},
    {FunctionNumParms, "UFunction::GetNumParms", Activation, {"?GetNumParms@UFunction@Unreal@RC@@QEAAAEAEXZ"}},
    {FunctionParmsSize, "UFunction::GetParmsSize", Activation, {"?GetParmsSize@UFunction@Unreal@RC@@QEAAAEAGXZ"}},
    {PropertyOffset, "FProperty::GetOffset_Internal", Activation, {"?GetOffset_Internal@FProperty@Unreal@RC@@QEAAAEAHXZ"}},
    {PropertyElementSize, "FProperty::GetElementSize", Activation, {"?GetElementSize@FProperty@Unreal@RC@@QEAAAEAHXZ"}},
    {FindObject, "UObjectGlobals::FindObject", Activation,
     {"?FindObject@UObjectGlobals@Unreal@RC@@YAPEAVUObject@23@PEAVUClass@23@PEAV423@PEB_W_NPEAUObjectSearcher@23@@Z"}},
    {FStringConstruct, "FString::FString(const TCHAR*)", Activation, {"??0FString@Unreal@RC@@QEAA@PEB_W@Z"}},
    {FStringDestroy, "FString::~FString", Activation, {"??1FString@Unreal@RC@@QEAA@XZ"}},
}};

// Indexes by enum value, which works because each row of kLoaderOperations sits at the position of
// its own operation. A row inserted out of order would make this return another operation's entry.
const OperationEntry& operation_entry(LoaderOperation operation) {
    return kLoaderOperations[static_cast<size_t>(operation)];
}

namespace {

// One row per ModCallback, in enum order, pairing a readable signature for messages with the
// decorated export that the lookup asks for.
struct CallbackExport {
    const char* readable;
    const char* name;
};

// These are shared tails of the decorated names, one for the std::vector<Lua*>& parameter and one
// for the wide string view parameter. They are spliced in by string-literal concatenation and
// undefined right after the table, so no later code in this file sees them.
#define TVQ_LUA_VECTOR "AEAV?$vector@PEAVLua@LuaMadeSimple@RC@@V?$allocator@PEAVLua@LuaMadeSimple@RC@@@std@@@"
#define TVQ_NAME_VIEW "V?$basic_string_view@_WU?$char_traits@_W@std@@@std@@"
// The destructor row has no export name, and evaluate_loader's callback loop starts at 1 so that
// null name is never looked up.
constexpr std::array<CallbackExport, kModCallbackCount> kCallbackExports{{
    {"scalar deleting destructor", nullptr},
    {"on_update", "?on_update@CppUserModBase@RC@@UEAAXXZ"},
    {"on_unreal_init", "?on_unreal_init@CppUserModBase@RC@@UEAAXXZ"},
    {"on_ui_init", "?on_ui_init@CppUserModBase@RC@@UEAAXXZ"},
    {"on_program_start", "?on_program_start@CppUserModBase@RC@@UEAAXXZ"},
    {"on_lua_start(Lua&, Lua&, Lua&, std::vector<Lua*>&)",
     "?on_lua_start@CppUserModBase@RC@@UEAAXAEAVLua@LuaMadeSimple@2@00" TVQ_LUA_VECTOR "std@@@Z"},
    {"on_lua_start(wstring_view, Lua&, Lua&, Lua&, std::vector<Lua*>&)",
     "?on_lua_start@CppUserModBase@RC@@UEAAX" TVQ_NAME_VIEW "AEAVLua@LuaMadeSimple@2@11" TVQ_LUA_VECTOR "4@@Z"},
    {"on_lua_stop(Lua&, Lua&, Lua&, std::vector<Lua*>&)",
     "?on_lua_stop@CppUserModBase@RC@@UEAAXAEAVLua@LuaMadeSimple@2@00" TVQ_LUA_VECTOR "std@@@Z"},
    {"on_lua_stop(wstring_view, Lua&, Lua&, Lua&, std::vector<Lua*>&)",
     "?on_lua_stop@CppUserModBase@RC@@UEAAX" TVQ_NAME_VIEW "AEAVLua@LuaMadeSimple@2@11" TVQ_LUA_VECTOR "4@@Z"},
    {"on_dll_load", "?on_dll_load@CppUserModBase@RC@@UEAAX" TVQ_NAME_VIEW "@Z"},
    {"render_tab", "?render_tab@CppUserModBase@RC@@UEAAXXZ"},
    {"on_lua_start(Lua&, Lua&, Lua&, Lua*)", "?on_lua_start@CppUserModBase@RC@@UEAAXAEAVLua@LuaMadeSimple@2@00PEAV342@@Z"},
    {"on_lua_start(wstring_view, Lua&, Lua&, Lua&, Lua*)",
     "?on_lua_start@CppUserModBase@RC@@UEAAX" TVQ_NAME_VIEW "AEAVLua@LuaMadeSimple@2@11PEAV562@@Z"},
    {"on_lua_stop(Lua&, Lua&, Lua&, Lua*)", "?on_lua_stop@CppUserModBase@RC@@UEAAXAEAVLua@LuaMadeSimple@2@00PEAV342@@Z"},
    {"on_lua_stop(wstring_view, Lua&, Lua&, Lua&, Lua*)",
     "?on_lua_stop@CppUserModBase@RC@@UEAAX" TVQ_NAME_VIEW "AEAVLua@LuaMadeSimple@2@11PEAV562@@Z"},
    {"on_cpp_mods_loaded", "?on_cpp_mods_loaded@CppUserModBase@RC@@UEAAXXZ"},
}};
#undef TVQ_LUA_VECTOR
#undef TVQ_NAME_VIEW

using enum ModCallback;

// MSVC places the overloads of one name where the first of them is declared, the last declared
// first; the groups follow the header's order.
constexpr std::array<ModCallback, 16> kG1Slots{Destructor,     OnUpdate,           OnUnrealInit,  OnProgramStart,
                                               LuaStartVector, LuaStartNamedVector, LuaStopVector, LuaStopNamedVector,
                                               OnDllLoad,      RenderTab};
// Each slot array has 16 cells, but only the layout's slotCount are filled. The rest
// value-initialize to Destructor, which mask_of and virtual_table_for never read because both stop
// at slotCount. G2 differs from G1 only by OnUiInit in slot 3, giving 11 slots.
constexpr std::array<ModCallback, 16> kG2Slots{Destructor,     OnUpdate,            OnUnrealInit,
                                               OnUiInit,       OnProgramStart,      LuaStartVector,
                                               LuaStartNamedVector, LuaStopVector,  LuaStopNamedVector,
                                               OnDllLoad,      RenderTab};
// G3 places the four Lua* overloads ahead of their std::vector<Lua*>& counterparts, giving 15
// slots.
constexpr std::array<ModCallback, 16> kG3Slots{
    Destructor,      OnUpdate,           OnUnrealInit,  OnUiInit,          OnProgramStart,     LuaStartPointer,
    LuaStartNamedPointer, LuaStartVector, LuaStartNamedVector, LuaStopPointer, LuaStopNamedPointer, LuaStopVector,
    LuaStopNamedVector,   OnDllLoad,     RenderTab};
// G4 appends OnCppModsLoaded as the 16th slot, and both g4a and g4b use this array.
constexpr std::array<ModCallback, 16> kG4Slots{
    Destructor,      OnUpdate,           OnUnrealInit,  OnUiInit,          OnProgramStart,     LuaStartPointer,
    LuaStartNamedPointer, LuaStartVector, LuaStartNamedVector, LuaStopPointer, LuaStopNamedPointer, LuaStopVector,
    LuaStopNamedVector,   OnDllLoad,     RenderTab,         OnCppModsLoaded};

// Builds the export bit set a layout should produce. For G1, slots 1 to 9 set bits 1, 2, 4, 5, 6,
// 7, 8, 9 and 10, giving 0x7F6. G2 adds bit 3 for 0x7FE, G3 gives 0x7FFE and G4 gives 0xFFFE.
constexpr uint32_t mask_of(const std::array<ModCallback, 16>& slots, size_t count) {
    uint32_t mask = 0;
    // Starts at 1 to leave out slot 0, the destructor, which has no export and so never sets a bit
    // in exportedCallbacks either.
    for (size_t i = 1; i < count; ++i) mask |= 1u << static_cast<unsigned>(slots[i]);
    return mask;
}

}  // namespace

// Searched in this order, so when two rows share a mask, as g4a and g4b do, evaluate_loader takes
// g4a first and may raise it afterwards. Only g3 and the two g4 rows set callsPointerOverloads,
// which turns their vector slots into no-ops in the mod's virtual table.
const std::array<GenerationEntry, 5> kLoaderGenerations{{
    {LoaderGeneration::G1, "g1", "2024, release v3.0.1, std::vector<Lua*>& overloads only",
     "release v3.0.1 and experimental v3.0.1-1 to -57 (2024-02 to 2024-04)", 10, kG1Slots, false},
    {LoaderGeneration::G2, "g2", "2024-2025, on_ui_init", "experimental v3.0.1-58 to -580 (2024-04 to 2025-10)", 11,
     kG2Slots, false},
    {LoaderGeneration::G3, "g3", "2025, Lua* overloads", "experimental v3.0.1-586 to -774 (2025-10 to 2025-12)", 15,
     kG3Slots, true},
    {LoaderGeneration::G4a, "g4a", "2025-2026, on_cpp_mods_loaded, UObjectArray",
     "experimental v3.0.1-775 to -893 (2025-12 to 2026-01)", 16, kG4Slots, true},
    {LoaderGeneration::G4b, "g4b", "2026, on_cpp_mods_loaded, FUObjectArray",
     "experimental v3.0.1-929 to -1028 (2026-01 to 2026-08)", 16, kG4Slots, true},
}};

// A linear search over the five rows. Unknown has no row, so it yields null, which
// hand_mod_to_loader treats as a refusal.
const GenerationEntry* generation_entry(LoaderGeneration generation) {
    for (const GenerationEntry& entry : kLoaderGenerations) {
        if (entry.generation == generation) return &entry;
    }
    return nullptr;
}

// Both functions index by enum value, relying on kCallbackExports being in ModCallback order. For
// Destructor the name is null.
const char* callback_export(ModCallback callback) { return kCallbackExports[static_cast<size_t>(callback)].name; }
const char* callback_readable(ModCallback callback) { return kCallbackExports[static_cast<size_t>(callback)].readable; }

// Fails on an Unknown generation before looking at operations, so a build with every Start export
// but an unrecognised callback set still cannot start. Optional operations are never required
// here.
bool LoaderInterface::can_start() const {
    if (generation == LoaderGeneration::Unknown) return false;
    for (const OperationEntry& entry : kLoaderOperations) {
        if (entry.need == Start && !has(entry.operation)) return false;
    }
    return true;
}

// Builds on can_start, so a build missing any Start operation fails here even when every
// Activation operation resolved.
bool LoaderInterface::can_activate() const {
    if (!can_start()) return false;
    for (const OperationEntry& entry : kLoaderOperations) {
        if (entry.need == Activation && !has(entry.operation)) return false;
    }
    return true;
}

bool LoaderInterface::has_game_thread_queries() const {
    return has(IsGameThreadInitialized) && has(IsInGameThreadRaw);
}

// Starts from a value with every address null, every nameIndex 0, no callback bits and an Unknown
// generation, and fills in only what the lookup finds. A lookup that finds nothing therefore
// yields that value unchanged.
LoaderInterface evaluate_loader(ExportLookup lookup, void* context) {
    LoaderInterface found;
    for (const OperationEntry& entry : kLoaderOperations) {
        const auto index = static_cast<size_t>(entry.operation);
        // Tries at most two names, newest first, stopping early at a null entry. The first name
        // that resolves wins, and its position goes to nameIndex. An operation that no name serves
        // keeps a null address and nameIndex 0, so nameIndex alone cannot tell a served newest
        // name from nothing found.
        for (uint8_t n = 0; n < entry.names.size() && entry.names[n] != nullptr; ++n) {
            if (const void* address = lookup(context, entry.names[n])) {
                found.address[index] = address;
                found.nameIndex[index] = n;
                break;
            }
        }
    }
    // Bit c stands for ModCallback c, and starting at 1 skips the destructor, whose export name is
    // null. With all fifteen named callbacks exported, the result is 0xFFFE.
    for (size_t c = 1; c < kModCallbackCount; ++c) {
        if (lookup(context, kCallbackExports[c].name) != nullptr) found.exportedCallbacks |= 1u << c;
    }
    // A layout is taken only when the build exports exactly its callbacks: a build that shows the
    // mark of a newer layout without the rest of it is one the module does not know.
    for (const GenerationEntry& entry : kLoaderGenerations) {
        // The comparison is exact. A G2 build, 0x7FE, that also exports LuaStartPointer (bit 11)
        // gives 0xFFE, matches no row and stays Unknown.
        if (mask_of(entry.slots, entry.slotCount) != found.exportedCallbacks) continue;
        found.generation = entry.generation;
        break;
    }
    // g4a and g4b share the layout; the Unreal library of 2026 renamed the object array.
    const auto newest_name_served = [&](LoaderOperation operation) {
        // has is checked first because an operation that nothing served also leaves nameIndex at
        // 0, which would otherwise read as the newest name.
        return found.has(operation) && found.nameIndex[static_cast<size_t>(operation)] == 0;
    };
    // A G4 build is raised to g4b when either ObjectArrayIsValid or FunctionFlags resolved through
    // names[0]. When both resolved through their second names, or neither resolved at all, the
    // build stays g4a.
    if (found.generation == LoaderGeneration::G4a &&
        (newest_name_served(ObjectArrayIsValid) || newest_name_served(FunctionFlags))) {
        found.generation = LoaderGeneration::G4b;
    }
    return found;
}

}  // namespace msvc_abi
