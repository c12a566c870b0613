// The loader stand-in of one generation (the UE4SS.dll beside this executable, built once per
// generation; TVQ_EXPECTED_GENERATION says which) against the generations as the loader's history
// describes them: its exports, its base class's virtual table, the callbacks it makes into a mod
// and what set_string pushes.
#include <gtest/gtest.h>

#include <windows.h>

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "host/msvc_abi/msvc_layouts.hpp"
#include "standin/ue4ss/loader_generation.hpp"
#include "standin/ue4ss/standin.hpp"

namespace {

using RC::LuaMadeSimple::Lua;

// Row indices into kSlots and bounds for ExportCase, ordered so that "from g3 on" is a plain
// integer comparison.
constexpr int kG1 = 0, kG2 = 1, kG3 = 2, kG4a = 3, kG4b = 4;
// Set at build time, so each build of this test checks exactly one generation.
constexpr int kGeneration = TVQ_EXPECTED_GENERATION;

// Shared fragments of the decorated names below, joined to them by adjacent string-literal
// concatenation and undefined once the constants exist.
#define TVQ_VECTOR "AEAV?$vector@PEAVLua@LuaMadeSimple@RC@@V?$allocator@PEAVLua@LuaMadeSimple@RC@@@std@@@"
#define TVQ_NAME "V?$basic_string_view@_WU?$char_traits@_W@std@@@std@@"
// The base class's virtuals by their exported names.
const char* const kOnUpdate = "?on_update@CppUserModBase@RC@@UEAAXXZ";
const char* const kOnUnrealInit = "?on_unreal_init@CppUserModBase@RC@@UEAAXXZ";
const char* const kOnUiInit = "?on_ui_init@CppUserModBase@RC@@UEAAXXZ";
const char* const kOnProgramStart = "?on_program_start@CppUserModBase@RC@@UEAAXXZ";
const char* const kStartP = "?on_lua_start@CppUserModBase@RC@@UEAAXAEAVLua@LuaMadeSimple@2@00PEAV342@@Z";
const char* const kStartNP = "?on_lua_start@CppUserModBase@RC@@UEAAX" TVQ_NAME "AEAVLua@LuaMadeSimple@2@11PEAV562@@Z";
const char* const kStartV = "?on_lua_start@CppUserModBase@RC@@UEAAXAEAVLua@LuaMadeSimple@2@00" TVQ_VECTOR "std@@@Z";
const char* const kStartNV = "?on_lua_start@CppUserModBase@RC@@UEAAX" TVQ_NAME "AEAVLua@LuaMadeSimple@2@11" TVQ_VECTOR "4@@Z";
const char* const kStopP = "?on_lua_stop@CppUserModBase@RC@@UEAAXAEAVLua@LuaMadeSimple@2@00PEAV342@@Z";
const char* const kStopNP = "?on_lua_stop@CppUserModBase@RC@@UEAAX" TVQ_NAME "AEAVLua@LuaMadeSimple@2@11PEAV562@@Z";
const char* const kStopV = "?on_lua_stop@CppUserModBase@RC@@UEAAXAEAVLua@LuaMadeSimple@2@00" TVQ_VECTOR "std@@@Z";
const char* const kStopNV = "?on_lua_stop@CppUserModBase@RC@@UEAAX" TVQ_NAME "AEAVLua@LuaMadeSimple@2@11" TVQ_VECTOR "4@@Z";
const char* const kOnDllLoad = "?on_dll_load@CppUserModBase@RC@@UEAAX" TVQ_NAME "@Z";
const char* const kRenderTab = "?render_tab@CppUserModBase@RC@@UEAAXXZ";
const char* const kOnCppModsLoaded = "?on_cpp_mods_loaded@CppUserModBase@RC@@UEAAXXZ";
#undef TVQ_VECTOR
#undef TVQ_NAME
// Not an export name: slot 0 holds the destructor, which is never looked up. It is only checked to
// differ from every other slot.
const char* const kDestructor = "scalar deleting destructor";

// The virtual-table slots of each generation, in MSVC's order (null ends a shorter table).
const std::array<std::array<const char*, 16>, 5> kSlots{{
    {kDestructor, kOnUpdate, kOnUnrealInit, kOnProgramStart, kStartV, kStartNV, kStopV, kStopNV, kOnDllLoad,
     kRenderTab},
    {kDestructor, kOnUpdate, kOnUnrealInit, kOnUiInit, kOnProgramStart, kStartV, kStartNV, kStopV, kStopNV,
     kOnDllLoad, kRenderTab},
    {kDestructor, kOnUpdate, kOnUnrealInit, kOnUiInit, kOnProgramStart, kStartP, kStartNP, kStartV, kStartNV, kStopP,
     kStopNP, kStopV, kStopNV, kOnDllLoad, kRenderTab},
    {kDestructor, kOnUpdate, kOnUnrealInit, kOnUiInit, kOnProgramStart, kStartP, kStartNP, kStartV, kStartNV, kStopP,
     kStopNP, kStopV, kStopNV, kOnDllLoad, kRenderTab, kOnCppModsLoaded},
    {kDestructor, kOnUpdate, kOnUnrealInit, kOnUiInit, kOnProgramStart, kStartP, kStartNP, kStartV, kStartNV, kStopP,
     kStopNP, kStopV, kStopNV, kOnDllLoad, kRenderTab, kOnCppModsLoaded},
}};
// This generation's row. Rows are padded with null to 16, so g1 has 10 real entries and g2 has 11.
const std::array<const char*, 16>& slots() { return kSlots[kGeneration]; }

// Counts entries up to the first null, capped at 16: 10 for g1, 11 for g2, 15 for g3 and 16 for
// both g4 rows. The cap stops a full row from being read past its end.
int slot_count() {
    int count = 0;
    while (count < 16 && slots()[count]) ++count;
    return count;
}

HMODULE loader() { return GetModuleHandleW(L"UE4SS.dll"); }
// Null when the name is not exported; the export test relies on that to check absence as strictly
// as presence.
const void* exported(const char* name) { return reinterpret_cast<const void*>(GetProcAddress(loader(), name)); }

// Compares text, not pointers, so names built separately still match the constants.
bool is_one_of(const char* name, std::initializer_list<const char*> names) {
    for (const char* candidate : names) {
        if (std::string(candidate) == name) return true;
    }
    return false;
}
// Named overloads take the Lua mod's name as their first argument, which shifts the states and
// hook argument one place along.
bool is_named(const char* callback) { return is_one_of(callback, {kStartNP, kStartNV, kStopNP, kStopNV}); }
// These overloads take the hook state as a single Lua*, not as a vector.
bool takes_pointer(const char* callback) { return is_one_of(callback, {kStartP, kStartNP, kStopP, kStopNP}); }
// Every on_lua_start and on_lua_stop overload, eight in all.
bool takes_lua(const char* callback) { return is_named(callback) || is_one_of(callback, {kStartP, kStartV, kStopP, kStopV}); }

// The inclusive range of generations in which the name must be exported; outside it, the name must
// be absent.
struct ExportCase {
    const char* name;
    int first;
    int last;
};

TEST(LoaderGenerationExports, AreTheGenerationsNames) {
    const ExportCase cases[] = {
        {kOnUpdate, kG1, kG4b}, {kOnUnrealInit, kG1, kG4b}, {kOnUiInit, kG2, kG4b},
        {kOnProgramStart, kG1, kG4b}, {kStartV, kG1, kG4b}, {kStartNV, kG1, kG4b},
        {kStopV, kG1, kG4b}, {kStopNV, kG1, kG4b}, {kStartP, kG3, kG4b},
        {kStartNP, kG3, kG4b}, {kStopP, kG3, kG4b}, {kStopNP, kG3, kG4b},
        {kOnDllLoad, kG1, kG4b}, {kRenderTab, kG1, kG4b}, {kOnCppModsLoaded, kG4a, kG4b},
        {"??0CppUserModBase@RC@@QEAA@XZ", kG1, kG4b},
        {"??0Lua@LuaMadeSimple@RC@@QEAA@PEAUlua_State@@@Z", kG1, kG4b},
        {"??1Lua@LuaMadeSimple@RC@@QEAA@XZ", kG1, kG4b},
        {"?set_bool@Lua@LuaMadeSimple@RC@@QEBAX_N@Z", kG1, kG4b},
        {"?set_string@Lua@LuaMadeSimple@RC@@QEBAXV?$basic_string_view@DU?$char_traits@D@std@@@std@@@Z", kG1, kG4b},
        {"?set_string@Lua@LuaMadeSimple@RC@@QEBAXPEBD_K@Z", kG4a, kG4b},
        {"?set_string@Lua@LuaMadeSimple@RC@@QEBAXPEBE_K@Z", kG4a, kG4b},
        {"?IsGameThreadInitialized@Unreal@RC@@YA_NXZ", kG4a, kG4b},
        {"?IsInGameThreadRaw@Unreal@RC@@YA_NXZ", kG4a, kG4b},
        {"?IsValid@UObjectArray@Unreal@RC@@SA_NPEAUFUObjectItem@23@_N@Z", kG1, kG4a},
        {"?IsValid@FUObjectArray@Unreal@RC@@SA_NPEAUFUObjectItem@23@_N@Z", kG4b, kG4b},
        {"?GetFunctionFlags@UFunction@Unreal@RC@@QEAAAEAW4EFunctionFlags@23@XZ", kG1, kG4a},
        {"?GetFunctionFlags@UFunction@Unreal@RC@@QEAAAEAIXZ", kG4b, kG4b},
    };
    for (const ExportCase& c : cases) {
        // For example, kOnUiInit is {kG2, kG4b}. Under g1 (0), expected is false, so finding that
        // export fails the test.
        const bool expected = c.first <= kGeneration && kGeneration <= c.last;
        EXPECT_EQ(exported(c.name) != nullptr, expected) << c.name;
    }
}

// What a mod's constructor gets from the loader's base constructor: the base's own virtual table,
// whose slots are the exported (empty) virtuals in this generation's order.
TEST(LoaderGenerationBase, VirtualTableIsTheExportedVirtualsInTheGenerationsOrder) {
    // Zeroed storage for the base object. The constructor writes the table pointer into its first
    // word and must return the same address.
    alignas(16) unsigned char object[192] = {};
    auto construct = reinterpret_cast<void* (*)(void*)>(exported("??0CppUserModBase@RC@@QEAA@XZ"));
    auto destroy = reinterpret_cast<void (*)(void*)>(exported("??1CppUserModBase@RC@@UEAA@XZ"));
    ASSERT_TRUE(construct && destroy);
    EXPECT_EQ(construct(object), object);
    const void* const* table = *reinterpret_cast<const void* const**>(object);
    // Slot 0 is skipped because the destructor has no export to compare with. Every other entry
    // must be exactly the exported empty virtual of the same name.
    for (int slot = 1; slot < slot_count(); ++slot) {
        EXPECT_EQ(table[slot], exported(slots()[slot])) << "slot " << slot << ": " << slots()[slot];
    }
    for (int slot = 1; slot < slot_count(); ++slot) EXPECT_NE(table[0], table[slot]);
    // Called through its export, not through the table, so the destructor slot itself is never
    // invoked.
    destroy(object);
}

// ---- Calls into a mod ------------------------------------------------------------------------

struct RecordedCall {
    const char* callback;
    std::wstring name;
    // Kept as raw addresses so tests can compare them with the exact Lua objects they passed.
    std::vector<Lua*> states;    // lua, main, async
    bool pointerHook = false;
    // A null Lua* adds nothing, so an empty list covers both "null pointer" and "empty vector".
    std::vector<Lua*> hooks;     // the Lua* (when not null) or the vector's elements
};
// Global because each record<Slot> is a plain function placed in a hand-made virtual table and
// cannot capture. It is cleared before each scenario.
std::vector<RecordedCall> g_calls;

// MSVC's convention: `this` first, a 16-byte name by pointer to a copy, references as pointers.
template <int Slot>
void record(void*, void* a1, void* a2, void* a3, void* a4, void* a5) {
    // The template index is the table slot the call came through, so slots()[Slot] names the
    // callback the caller meant. Callbacks without Lua arguments record only that name.
    RecordedCall call{slots()[Slot], {}, {}, false, {}};
    if (takes_lua(call.callback)) {
        const std::array<void*, 4> unnamed{a1, a2, a3, a4};
        const std::array<void*, 4> named{a2, a3, a4, a5};
        void* const* args = is_named(call.callback) ? named.data() : unnamed.data();
        if (is_named(call.callback)) {
            // The name arrives as a pointer to a copy of the view. Copying data and size together
            // keeps any length, with no reliance on a terminating NUL.
            const auto* view = static_cast<const msvc_abi::StringView<wchar_t>*>(a1);
            call.name.assign(view->data, view->size);
        }
        // The first three arguments are always the lua, main and async states, in that order.
        for (int i = 0; i < 3; ++i) call.states.push_back(static_cast<Lua*>(args[i]));
        call.pointerHook = takes_pointer(call.callback);
        if (call.pointerHook) {
            if (args[3]) call.hooks.push_back(static_cast<Lua*>(args[3]));
        } else {
            // Walks the vector through msvc_abi's layout, from first up to last, taking each
            // element as a Lua*.
            const auto* vector = static_cast<const msvc_abi::Vector*>(args[3]);
            for (auto** it = static_cast<Lua**>(vector->first); it != static_cast<Lua**>(vector->last); ++it) {
                call.hooks.push_back(*it);
            }
        }
    }
    g_calls.push_back(call);
}

// Builds a table whose entry i is record<i>, for i from 0 to 15. Whichever slot the caller
// invokes, the recorder learns that slot's index.
template <int... Slots>
constexpr std::array<const void*, 16> recorders(std::integer_sequence<int, Slots...>) {
    return {reinterpret_cast<const void*>(&record<Slots>)...};
}
const std::array<const void*, 16> kRecorders = recorders(std::make_integer_sequence<int, 16>());

class LoaderGenerationCalls : public testing::Test {
protected:
    // Points the object's first word at kRecorders, so the mod appears to override every slot. It
    // then opens a fresh Lua state, which TearDown deletes.
    void SetUp() override {
        g_calls.clear();
        *reinterpret_cast<const void* const**>(object) = kRecorders.data();
        mod.mod = reinterpret_cast<RC::CppUserModBase*>(object);
        state = standin::new_lua_state();
    }
    void TearDown() override { standin::delete_lua_state(state); }

    // Callback names in call order, for comparison with present().
    std::vector<const char*> called() const {
        std::vector<const char*> callbacks;
        for (const RecordedCall& call : g_calls) callbacks.push_back(call.callback);
        return callbacks;
    }
    // The callbacks of `wanted` this generation has, in order.
    static std::vector<const char*> present(std::initializer_list<const char*> wanted) {
        // Keeps the order of `wanted`, not slot order, and drops names missing from this
        // generation's row. The pointer comparison works because each recorded name comes from the
        // same constants that fill kSlots.
        std::vector<const char*> result;
        for (const char* callback : wanted) {
            for (int slot = 1; slot < slot_count(); ++slot) {
                if (slots()[slot] == callback) result.push_back(callback);
            }
        }
        return result;
    }

    // Only the first word is used: the table pointer set in SetUp.
    alignas(16) unsigned char object[192] = {};
    standin::LoadedCppMod mod;
    lua_State* state = nullptr;
    // Four Lua-sized buffers. lua(i) writes the state into the first word of buffer i, so each
    // index gives a distinct, stable address that tests compare.
    alignas(8) unsigned char luaStorage[4][64] = {};
    Lua& lua(int i) {
        *reinterpret_cast<lua_State**>(luaStorage[i]) = state;
        return *reinterpret_cast<Lua*>(luaStorage[i]);
    }
};

// Fires all four regardless of generation. Under g1, only on_unreal_init and on_program_start
// should arrive, because that row lacks the other two.
TEST_F(LoaderGenerationCalls, CallbacksWithoutArgumentsOnlyWhereTheGenerationHasThem) {
    standin::fire_unreal_init(mod);
    standin::fire_ui_init(mod);
    standin::fire_program_start(mod);
    standin::fire_cpp_mods_loaded(mod);
    EXPECT_EQ(called(), present({kOnUnrealInit, kOnUiInit, kOnProgramStart, kOnCppModsLoaded}));
}

struct LuaEventCase {
    const char* what;
    standin::LuaEvent event;
    const wchar_t* cppMod;
    // present() removes the overloads the generation lacks before the comparison.
    std::initializer_list<const char*> expected;  // before dropping those the generation lacks
};

// Per Lua mod: the unnamed overloads only when the Lua mod's folder has the C++ mod's name, then
// the named ones; in each, the Lua* overload (g3 on) before the vector one.
TEST_F(LoaderGenerationCalls, LuaEventsCallTheGenerationsOverloadsInOrder) {
    // The C++ mod name is compared with the Lua mod's folder, "Direct". "TVQ Vaviviz" differs, so
    // only named overloads are called. For example, with "stop, own folder" under g2, the P
    // overloads drop out, leaving kStopV then kStopNV.
    const LuaEventCase cases[] = {
        {"start, another mod", standin::LuaEvent::Start, L"TVQ Vaviviz", {kStartNP, kStartNV}},
        {"start, own folder", standin::LuaEvent::Start, L"Direct", {kStartP, kStartV, kStartNP, kStartNV}},
        {"stop, another mod", standin::LuaEvent::Stop, L"TVQ Vaviviz", {kStopNP, kStopNV}},
        {"stop, own folder", standin::LuaEvent::Stop, L"Direct", {kStopP, kStopV, kStopNP, kStopNV}},
    };
    for (const LuaEventCase& c : cases) {
        // Cleared per case, since SetUp runs only once for the whole loop.
        g_calls.clear();
        std::vector<Lua*> hooks;
        // No hook states are passed, so every recorded call must show none.
        standin::fire_lua_event(mod, c.cppMod, c.event, {L"Direct", lua(0), lua(1), lua(2), hooks});
        EXPECT_EQ(called(), present(c.expected)) << c.what;
        for (const RecordedCall& call : g_calls) {
            EXPECT_EQ(call.states, (std::vector<Lua*>{&lua(0), &lua(1), &lua(2)})) << c.what;
            EXPECT_TRUE(call.hooks.empty()) << c.what;
            if (is_named(call.callback)) {
                EXPECT_EQ(call.name, L"Direct") << c.what;
            }
        }
    }
}

// g1 and g2 pass their vector of hook states (one per game-thread request); g3 on pass their one
// state as Lua* and as a vector of it.
TEST_F(LoaderGenerationCalls, HookStatesReachTheModAsTheGenerationKeepsThem) {
    // Three game-thread requests keep 3 states up to g2 and 1 from g3 on. Zero requests keep zero.
    const size_t kept = standin::hook_states_for(3);
    EXPECT_EQ(kept, kGeneration <= kG2 ? 3u : 1u);
    EXPECT_EQ(standin::hook_states_for(0), 0u);
    std::vector<Lua*> hooks;
    // The hooks are lua(1) onward, so they stay distinct from lua(0), which is passed as all three
    // states.
    for (size_t i = 0; i < kept; ++i) hooks.push_back(&lua(static_cast<int>(i) + 1));
    standin::fire_lua_event(mod, L"TVQ Vaviviz", standin::LuaEvent::Stop, {L"Direct", lua(0), lua(0), lua(0), hooks});
    ASSERT_FALSE(g_calls.empty());
    // Pointer overloads record their one non-null state, and vector overloads record the elements;
    // both must equal `hooks`. From g3 on, kept is 1, so the single Lua* can carry it.
    for (const RecordedCall& call : g_calls) EXPECT_EQ(call.hooks, hooks) << call.callback;
}

// ---- set_string ------------------------------------------------------------------------------

struct SetStringCase {
    const char* what;
    const char* data;
    size_t size;
    std::string before;  // g1 to g3: data() pushed as a C string
    std::string after;   // g4: exactly the view
};

TEST(LoaderGenerationLua, SetStringPushesWhatTheGenerationsWrapperPushed) {
    // The 16-byte view goes by pointer to a copy, the same convention record() decodes.
    auto setString = reinterpret_cast<void (*)(const Lua*, const msvc_abi::StringView<char>*)>(
        exported("?set_string@Lua@LuaMadeSimple@RC@@QEBAXV?$basic_string_view@DU?$char_traits@D@std@@@std@@@Z"));
    ASSERT_NE(setString, nullptr);
    // Up to g3, data() is pushed as a C string, so "ab\0cd" stops at "ab" and the size-3 view of
    // "abcdef" pushes all six characters. From g4, exactly `size` bytes are pushed.
    const SetStringCase cases[] = {
        {"plain text", "merchant", 8, "merchant", "merchant"},
        {"a NUL inside the view", "ab\0cd", 5, "ab", std::string("ab\0cd", 5)},
        {"a view ending before the text does", "abcdef", 3, "abcdef", "abc"},
        {"empty", "", 0, "", ""},
    };
    for (const SetStringCase& c : cases) {
        // A fresh state per case, so the stack holds only what this call pushed.
        lua_State* state = standin::new_lua_state();
        alignas(8) unsigned char storage[64] = {};
        *reinterpret_cast<lua_State**>(storage) = state;
        const msvc_abi::StringView<char> view{c.data, c.size};
        setString(reinterpret_cast<const Lua*>(storage), &view);
        const std::vector<standin::LuaValue> stack = standin::stack_values(state);
        // Exactly one value must be pushed, whatever the generation.
        ASSERT_EQ(stack.size(), 1u) << c.what;
        EXPECT_EQ(stack[0], standin::LuaValue::of(kGeneration <= kG3 ? c.before : c.after)) << c.what;
        standin::delete_lua_state(state);
    }
}

}  // namespace
