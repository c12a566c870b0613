// The MSVC-ABI probe: a loader of one generation (LOADER_GENERATION) compiled by a compiler in MSVC
// mode from that generation's declarations (tests/abi/loader_declarations.hpp), without any C
// runtime. It loads main.dll (path on the command line) beside the probe's UE4SS.dll and drives it
// as that generation's loader does: start_mod, the five descriptor strings, the callbacks by their
// MSVC slots in the loader's order (on_lua_start and on_lua_stop by the generation's call pattern),
// the thirteen registrations and the table chunk, calls of registered functions, a loader exception
// during registration, and uninstall_mod. Exit code 0 when everything was as expected.
#include "../../tests/abi/loader_declarations.hpp"
#include "probe_runtime.hpp"
#include "probe_state.hpp"

using namespace RC;
using namespace RC::LuaMadeSimple;
using probe::Kind;
using probe::Value;

namespace {

// Counts failed checks. The exit code and the final verdict depend only on whether it is still
// zero.
int g_failures = 0;

// Prints one "ok" or "FAIL" line per check and keeps going after a failure, so a single run
// reports every mismatch.
void check(bool ok, const char* what) {
    probe::print(ok ? "ok   " : "FAIL ");
    probe::print(what);
    probe::print("\n");
    if (!ok) ++g_failures;
}

// The registrations are expected in exactly this order. registered_all compares index by index,
// and the calls below pick functions by position: 0 for activate, 1 for features, 3 for
// capabilities.
const char* const kRegistrations[13] = {
    "TVQDirectVavivizActivate",         "TVQExchangeNativeFeatures",           "TVQExchangeNativeDescribe",
    "TVQExchangeNativeCapabilities",    "TVQExchangeNativeBeginPurchase",      "TVQExchangeNativeEndPurchase",
    "TVQExchangeNativeSetPreviewGrade", "TVQExchangeNativePreviewBuyPrice",    "TVQExchangeNativeRestorePreviewGrades",
    "TVQExchangeNativeWindowMode",      "TVQExchangeNativeConfigureCatalog",   "TVQExchangeNativeConfigurePrices",
    "TVQExchangeNativeConfigurePolicy",
};

// The single chunk that registration must execute. It is compared byte for byte, so any change in
// spacing or field order fails the check.
const char kChunk[] =
    "TVQExchangeNative={activate=TVQDirectVavivizActivate,features=TVQExchangeNativeFeatures,describe="
    "TVQExchangeNativeDescribe,capabilities=TVQExchangeNativeCapabilities,beginPurchase=TVQExchangeNativeBeginPurchase,"
    "endPurchase=TVQExchangeNativeEndPurchase,setPreviewGrade=TVQExchangeNativeSetPreviewGrade,previewBuyPrice="
    "TVQExchangeNativePreviewBuyPrice,restorePreviewGrades=TVQExchangeNativeRestorePreviewGrades,windowMode="
    "TVQExchangeNativeWindowMode,configureCatalog=TVQExchangeNativeConfigureCatalog,configurePrices="
    "TVQExchangeNativeConfigurePrices,configurePolicy=TVQExchangeNativeConfigurePolicy}";

// Compares the counted wide text against a null-terminated expectation. A text that is only a
// prefix of the expected value, or one that runs longer, does not match.
bool descriptor_is(const StringType& text, const wchar_t* expected) {
    return probe::same_wide(text.data(), text.size, expected);
}

// Passes only when there are exactly thirteen registrations, each named as in kRegistrations at
// the same index, and exactly one chunk equal to kChunk. A state the mod registered into twice has
// 26 registrations and a chunkCount of 2, so it fails.
bool registered_all(const lua_State* state) {
    if (state->registeredCount != 13) return false;
    for (int i = 0; i < 13; ++i) {
        if (!probe::same(state->registered[i].name, probe::length_of(state->registered[i].name), kRegistrations[i]))
            return false;
    }
    return state->chunkCount == 1 && probe::same(state->chunk, state->chunkLength, kChunk);
}

// A table value's integer is its index into state->tables. The function does a linear search for a
// string key and returns null when the value is not a table or the key is absent, so the is_*
// helpers below can take its result directly.
const Value* field(const lua_State* state, const Value& table, const char* key) {
    if (table.kind != Kind::Table) return nullptr;
    const probe::Table& fields = state->tables[table.integer];
    for (int i = 0; i < fields.count; ++i) {
        const Value& k = fields.fields[i].key;
        if (k.kind == Kind::String && probe::same(k.text, k.length, key)) return &fields.fields[i].value;
    }
    return nullptr;
}

// Each of these predicates accepts null and returns false for it, so a missing field simply fails
// the check instead of crashing.
bool is_true(const Value* value) { return value && value->kind == Kind::Boolean && value->integer == 1; }
bool is_integer(const Value* value, long long expected) {
    return value && value->kind == Kind::Integer && value->integer == expected;
}
bool is_text(const Value* value, const char* expected) {
    return value && value->kind == Kind::String && probe::same(value->text, value->length, expected);
}

// Carries a call to another thread and back. results starts at -1, so a call that never ran still
// reads as a failure.
struct ThreadCall {
    lua_State* state;
    const Lua* lua;
    int registration;
    int results;
};

DWORD __stdcall run_thread_call(void* parameter) {
    auto* request = static_cast<ThreadCall*>(parameter);
    // Runs the registered function on the new thread and stores its result count for the waiting
    // caller.
    request->results = request->state->registered[request->registration].function(request->lua);
    return 0;
}

// Runs one registered function on a freshly created thread, which is never the process's starting
// thread.
int call_on_update_thread(lua_State* state, const Lua& lua, int registration) {
    // request lives on this stack. That is only valid because the wait below blocks until the
    // thread has ended.
    ThreadCall request{state, &lua, registration, -1};
    HANDLE thread = CreateThread(nullptr, 0, &run_thread_call, &request, 0, nullptr);
    // Returns -1, the same as an unfinished call, when the thread cannot be created.
    if (thread == nullptr) return -1;
    WaitForSingleObject(thread, 0xFFFFFFFFul);
    CloseHandle(thread);
    return request.results;
}

// What a call left on the stack, for a failed check.
void print_stack(const lua_State* state, int results) {
    // Prints every stack slot from 0 to top, not just the results, so arguments left below the
    // results show up too.
    probe::print("     returned ");
    probe::print_number(results);
    probe::print(" values:");
    for (int i = 0; i < state->top; ++i) {
        const Value& value = state->stack[i];
        probe::print(" [");
        if (value.kind == Kind::String) {
            probe::print(value.text);
        } else {
            probe::print("kind ");
            probe::print_number(static_cast<int>(value.kind));
            probe::print(" ");
            probe::print_number(value.integer);
        }
        probe::print("]");
    }
    probe::print("\n");
}

// Unlike call_on_update_thread, this runs the function on the calling thread.
int call(lua_State* state, const Lua& lua, int registration) {
    return state->registered[registration].function(&lua);
}

// The module's log beside its DLL, for the lines registration writes.
bool log_holds(const wchar_t* logPath, const char* line) {
    // Opens the existing file read-only while sharing read and write, so the module can still hold
    // the log open. If opening fails, the line counts as absent.
    HANDLE file = CreateFileW(logPath, 0x80000000ul, 3, nullptr, 3, 0x80, nullptr);
    if (file == reinterpret_cast<HANDLE>(-1)) return false;
    // Only the first 8191 bytes are searched. The last byte is reserved for the terminator written
    // below.
    static char content[8192];
    DWORD read = 0;
    ReadFile(file, content, sizeof content - 1, &read, nullptr);
    CloseHandle(file);
    content[read] = '\0';
    const size_t length = probe::length_of(line);
    // A plain substring search. For example, with 10 bytes read and a 4-byte line, the start
    // positions tried are 0 through 6.
    for (DWORD at = 0; at + length <= read; ++at) {
        size_t i = 0;
        while (i < length && content[at + i] == line[i]) ++i;
        if (i == length) return true;
    }
    return false;
}

// As the loader's CppMod fires a Lua start or stop: g1 and g2 have only the std::vector<Lua*>&
// overloads; from g3 the Lua* overload comes first, then the vector one holding the hook state when
// there is one.
std::vector<Lua*> hooks_of(Lua** storage, Lua* hook) { return std::vector<Lua*>{storage, storage + (hook ? 1 : 0), storage + 1}; }

// From g3 the single-pointer overload fires first. The vector overload always follows, holding one
// element when a hook is given and none when it is null.
void fire_lua_start(CppUserModBase* mod, StringViewType name, Lua& lua, Lua& mainLua, Lua& asyncLua, Lua* hook) {
#if LOADER_GENERATION >= LOADER_G3
    mod->on_lua_start(name, lua, mainLua, asyncLua, hook);
#endif
    Lua* storage[1] = {hook};
    std::vector<Lua*> hooks = hooks_of(storage, hook);
    mod->on_lua_start(name, lua, mainLua, asyncLua, hooks);
}

void fire_lua_stop(CppUserModBase* mod, StringViewType name, Lua& lua, Lua& mainLua, Lua& asyncLua, Lua* hook) {
#if LOADER_GENERATION >= LOADER_G3
    mod->on_lua_stop(name, lua, mainLua, asyncLua, hook);
#endif
    Lua* storage[1] = {hook};
    std::vector<Lua*> hooks = hooks_of(storage, hook);
    mod->on_lua_stop(name, lua, mainLua, asyncLua, hooks);
}

// The command line's argument after the program name, without quotes.
const wchar_t* argument(wchar_t* line) {
    // Skips the program name, whether quoted or bare, then any spaces. A quoted argument is cut at
    // its closing quote by writing a terminator into the command-line buffer. An unquoted argument
    // is returned with everything after it.
    if (*line == L'"') {
        ++line;
        while (*line && *line != L'"') ++line;
        if (*line) ++line;
    } else {
        while (*line && *line != L' ') ++line;
    }
    while (*line == L' ') ++line;
    if (*line == L'"') {
        ++line;
        wchar_t* end = line;
        while (*end && *end != L'"') ++end;
        *end = L'\0';
    }
    return line;
}

}  // namespace

// Called in place of main, with no C runtime. It ends through ExitProcess with 0 only when every
// check passed.
extern "C" void probe_main() {
    probe::print("MSVC-ABI probe, loader generation ");
    probe::print_number(LOADER_GENERATION);
    probe::print(" of 5 (g1, g2, g3, g4a, g4b)\n");
    // The const_cast is possible because the text lives in the process's own command-line buffer.
    // modulePath is reused later to locate the log.
    wchar_t* modulePath = const_cast<wchar_t*>(argument(GetCommandLineW()));
    void* module = LoadLibraryW(modulePath);
    check(module != nullptr, "main.dll loads with the probe's UE4SS.dll");
    // Every later step needs the module, so a load failure ends the run at once with code 1.
    if (module == nullptr) ExitProcess(1);
    auto startMod = reinterpret_cast<CppUserModBase* (*)()>(GetProcAddress(module, "start_mod"));
    auto uninstallMod = reinterpret_cast<void (*)(CppUserModBase*)>(GetProcAddress(module, "uninstall_mod"));
    check(startMod && uninstallMod, "start_mod and uninstall_mod are exported");
    if (!startMod || !uninstallMod) ExitProcess(1);

    CppUserModBase* mod = startMod();
    // Exactly one live base shows that the mod's object was constructed through the loader's base
    // constructor.
    check(mod != nullptr && probe_live_mod_bases() == 1, "start_mod returns an object built on the loader's base");
    if (mod == nullptr) ExitProcess(1);
    check(descriptor_is(mod->ModName, L"TVQ Vaviviz"), "ModName");
    check(descriptor_is(mod->ModVersion, L"1.4.1"), "ModVersion");
    check(descriptor_is(mod->ModDescription, L"Independent merchant selling, Exchange stock and search controls"),
          "ModDescription");
    check(descriptor_is(mod->ModAuthors, L"Quillmarsh Tinkers Guild"), "ModAuthors");
    check(descriptor_is(mod->ModIntendedSDKVersion, L"3.0.1"), "ModIntendedSDKVersion");

    // At boot the loader starts the C++ mods, then (g2+) fires on_ui_init and (g4a+) on_cpp_mods_loaded;
    // on_unreal_init and on_program_start come later, before any Lua start.
#if LOADER_GENERATION >= LOADER_G2
    mod->on_ui_init();
#endif
#if LOADER_GENERATION >= LOADER_G4A
    mod->on_cpp_mods_loaded();
#endif
    // This runs for every generation, after the generation-dependent boot callbacks, as the loader
    // orders them.
    mod->on_unreal_init();
    mod->on_program_start();
    check(probe_live_mod_bases() == 1, "the boot callbacks reach the mod through this generation's slots");

    // lua and mainLua share the first state. Registering through both wrappers would therefore
    // double the counts that registered_all rejects.
    lua_State* first = probe_new_state();
    lua_State* second = probe_new_state();
    lua_State* hook = probe_new_state();
    Lua lua(first);
    Lua mainLua(first);
    Lua asyncLua(second);
    Lua hookLua(hook);
    // The lengths are the character counts of the names without a terminator: 17 here, 18 for the
    // Direct name.
    fire_lua_start(mod, StringViewType{L"TVQ_Vaviviz_Other", 17}, lua, mainLua, asyncLua, &hookLua);
    // A Lua mod with another name must leave every state untouched. registered_all below checks
    // that the later start registered exactly once.
    check(first->registeredCount == 0 && hook->registeredCount == 0, "another Lua mod gets no functions");
    fire_lua_start(mod, StringViewType{L"TVQ_Vaviviz_Direct", 18}, lua, mainLua, asyncLua, &hookLua);
    check(registered_all(first), "thirteen functions and the table chunk in the first state, once");
    check(registered_all(second), "the same in the async state");
    check(registered_all(hook), "the same in the hook state");

    // Clearing top makes the call's results begin at stack[0], which the field lookups below read.
    first->top = 0;
    int results = call(first, lua, 1);
    const Value* categories = results == 1 ? field(first, first->stack[0], "categories") : nullptr;
    // The features table must have four top-level fields, one of which is the categories table
    // with exactly twelve entries.
    check(results == 1 && first->top == 1 && is_integer(field(first, first->stack[0], "schema"), 1) &&
              is_true(field(first, first->stack[0], "all")) && is_true(field(first, first->stack[0], "sales")) &&
              categories && is_true(field(first, *categories, "ammo")) && is_true(field(first, *categories, "weapons")) &&
              first->tables[categories->integer].count == 12 && first->tables[first->stack[0].integer].count == 4,
          "features: one table, schema 1, every option and the twelve categories selected");

    first->top = 0;
    results = call(first, lua, 3);
    const Value& capabilities = first->stack[0];
    check(results == 1 && first->tables[capabilities.integer].count == 14 &&
              is_true(field(first, capabilities, "gameReady")) && is_integer(field(first, capabilities, "lastUnitAsk"), -1) &&
              is_integer(field(first, capabilities, "quoteCalls"), 0) &&
              is_text(field(first, capabilities, "reason"), "Waiting for native item interfaces."),
          "capabilities: fourteen fields, game ready, no quotes, the status text");

    // Lua functions run on the loader's update thread, never the thread the process started on,
    // which a loader without game-thread queries leaves the module to take for the game thread.
    first->top = 0;
    // The function runs off the process's starting thread, so the module must refuse and return
    // nil plus a message, two values in all.
    results = call_on_update_thread(first, lua, 0);
    const bool refused = results == 2 && first->top == 2 && first->stack[0].kind == Kind::Nil &&
                         is_text(&first->stack[1], "Native merchant activation requires the game thread.");
    check(refused, "activate off the game thread is refused with nil and its message");
    if (!refused) print_stack(first, results);

    first->top = 0;
    // The pushed 5 stays at stack[0], so the two results land at stack[1] and stack[2] and top
    // becomes 3.
    probe_push_integer(first, 5);
    results = call(first, lua, 1);
    check(results == 2 && first->top == 3 && first->stack[1].kind == Kind::Nil &&
              is_text(&first->stack[2], "The Vaviviz feature query takes no arguments."),
          "features with an argument is refused with nil and its message");

    // This state is set to fail its next chunk, and one state is passed as all three wrappers with
    // no hook. So the mod registers once into it, and then the chunk execution throws.
    lua_State* failing = probe_new_state();
    failing->failNextChunk = true;
    Lua failingLua(failing);
    fire_lua_start(mod, StringViewType{L"TVQ_Vaviviz_Direct", 18}, failingLua, failingLua, failingLua, nullptr);
    // Thirteen registrations and one chunk attempt show that the failure arrived after
    // registration. No live thrown object shows the module caught the exception and destroyed it.
    check(failing->registeredCount == 13 && failing->chunkCount == 1 && probe_live_thrown_objects() == 0,
          "a C++ exception from the loader's execute_string stops at the boundary, its object destroyed");

    // The log sits beside main.dll: the same path with the file name replaced.
    static wchar_t logPath[1024];
    // Copies the path and remembers the position just past the last slash or backslash. For
    // C:\m\main.dll that position is 5, giving C:\m\native.log. The length+12 bound leaves room
    // for the eleven characters written next.
    size_t length = 0, slash = 0;
    while (modulePath[length] && length + 12 < 1024) {
        logPath[length] = modulePath[length];
        if (modulePath[length] == L'\\' || modulePath[length] == L'/') slash = length + 1;
        ++length;
    }
    const wchar_t logName[] = L"native.log";
    // The eleven characters include the terminator. With no separator in the path, slash stays 0
    // and the log is looked up in the current directory.
    for (size_t i = 0; i < 11; ++i) logPath[slash + i] = logName[i];

    // A hot reload: the Lua mods stop first, then the loader calls uninstall_mod.
    mod->on_update();
    fire_lua_stop(mod, StringViewType{L"TVQ_Vaviviz_Direct", 18}, lua, mainLua, asyncLua, &hookLua);
    uninstallMod(mod);
    // Zero live bases shows the loader's base destructor ran exactly once for the one object.
    check(probe_live_mod_bases() == 0, "uninstall_mod runs the loader's base destructor once");
    // The failed-registration line comes from the failing state's start above. All four lines must
    // be in the first 8191 bytes of the log.
    check(log_holds(logPath, "[TVQ Vaviviz native] constructed; independent native Vaviviz") &&
              log_holds(logPath, "[TVQ Vaviviz native] TVQ Vaviviz Lua bridge registered") &&
              log_holds(logPath, "[TVQ Vaviviz native] Lua identity bridge registration failed") &&
              log_holds(logPath, "[TVQ Vaviviz native] uninstalled"),
          "native.log: constructed, registered, the failed registration, uninstalled");

    probe::print(g_failures == 0 ? "probe passed\n" : "probe FAILED\n");
    // The exit code repeats the verdict for scripts: 0 when every check passed, 1 otherwise.
    ExitProcess(g_failures == 0 ? 0 : 1);
}
