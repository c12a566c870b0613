#pragma once
// The stand-in loader's own interface for tests and the simulator: it creates Lua states, calls
// their functions, drives the game thread and the name table, and loads C++ mods as the loader
// does. The module never includes this header.
#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "host/cpp_user_mod_base.hpp"
#include "host/lua.hpp"
#include "host/unreal_objects.hpp"
#include "standin/ue4ss/lua_value.hpp"
#include "standin/ue4ss/standin_api.hpp"

namespace standin {

// ---- Lua states -------------------------------------------------------------------------------
STANDIN_API lua_State* new_lua_state();
STANDIN_API void delete_lua_state(lua_State* state);
STANDIN_API LuaValue get_global(lua_State* state, const std::string& name);
STANDIN_API void set_global(lua_State* state, const std::string& name, const LuaValue& value);
// Calls a function value with the given arguments and returns exactly what it replied.
// Throws std::runtime_error when the value is not a function.
STANDIN_API std::vector<LuaValue> call_function(lua_State* state, const LuaValue& function,
                                                 const std::vector<LuaValue>& arguments);
STANDIN_API std::vector<LuaValue> call_global(lua_State* state, const std::string& name,
                                               const std::vector<LuaValue>& arguments);
STANDIN_API void execute_chunk(lua_State* state, std::string_view chunk);
// The state's value stack, bottom first: what the wrapper's set_* calls pushed.
STANDIN_API std::vector<LuaValue> stack_values(lua_State* state);

enum class LuaFault { None, RegisterFunction, ExecuteString };
// The next call of the chosen kind in this state throws, as the real wrapper does on a Lua error.
STANDIN_API void fail_next(lua_State* state, LuaFault fault);
STANDIN_API size_t registered_function_count(lua_State* state);
// What Lua's collector does at any allocation in the state, such as Lua code run from a
// ProcessEvent hook: texts whose values have left the stack are poisoned and made inaccessible.
STANDIN_API void run_lua_collector(lua_State* state);
STANDIN_API size_t executed_chunk_count(lua_State* state);

// ---- Game thread -----------------------------------------------------------------------------
STANDIN_API void set_game_thread(DWORD threadId);
STANDIN_API void make_current_thread_game_thread();
STANDIN_API void set_game_thread_initialized(bool initialized);
// Runs work on the game thread and waits for it; inline when called there. The game thread takes
// such work whenever it waits for a loader thread (run_on_loader_thread, wait_for_loader_job).
STANDIN_API void run_on_game_thread(const std::function<void()>& work);
// Lua's ExecuteInGameThread: the action runs in the pre-hook of the next ProcessEvent, on the
// thread that calls it. Actions queued while one runs wait for a later ProcessEvent.
STANDIN_API void execute_in_game_thread(std::function<void()> action);
STANDIN_API size_t pending_game_thread_actions();
// Stopping the Lua mods drops their queued actions.
STANDIN_API void discard_game_thread_actions();
// What ProcessEvent runs before the function: the queued actions.
STANDIN_API void run_process_event_pre_hook();

// ---- The loader's own threads ----------------------------------------------------------------
// start_mod (then on_ui_init from g2 and on_cpp_mods_loaded from g4) runs on the injection thread,
// on_unreal_init on the init thread, on_program_start, on_lua_start, the Lua mods' main.lua and hot
// reload on the update thread; none of them is the game thread. (The real loader starts its mods
// on the game's main thread before the engine runs, when no game-thread check passes either.)
enum class LoaderThread { Injection, Init, Update };
STANDIN_API DWORD loader_thread_id(LoaderThread thread);
struct LoaderJob;
// Hands work to that thread and returns at once; the job ends when the work has returned.
STANDIN_API LoaderJob* start_on_loader_thread(LoaderThread thread, std::function<void()> work);
STANDIN_API bool loader_job_finished(LoaderJob* job);
// Waits for the job and releases it; an exception the work threw is thrown again here. On the
// game thread, serves game-thread work meanwhile.
STANDIN_API void wait_for_loader_job(LoaderJob* job);
STANDIN_API void run_on_loader_thread(LoaderThread thread, std::function<void()> work);

// ---- Names -----------------------------------------------------------------------------------
// Entries of the name table; it only grows, so a difference is the number of names added.
STANDIN_API size_t name_entry_count();

// ---- Reflected objects -----------------------------------------------------------------------
using RC::Unreal::UClass;
using RC::Unreal::UFunction;
using RC::Unreal::UObject;
using RC::Unreal::UStruct;
using ProcessEventHandler = std::function<void(UObject* self, void* parameters)>;

// Paths are full object paths ("/Script/Engine.Controller", "/Script/Engine.Controller:Foo").
STANDIN_API UClass* define_class(const wchar_t* path, UClass* parent = nullptr);
STANDIN_API UStruct* define_struct(const wchar_t* path);
STANDIN_API void define_property(UStruct* owner, const wchar_t* name, int32_t offset, int32_t elementSize);
STANDIN_API UFunction* define_function(const wchar_t* path, uint32_t functionFlags, uint8_t numParms,
                                        uint16_t parmsSize, ProcessEventHandler handler = {});
STANDIN_API void set_function_handler(UFunction* function, ProcessEventHandler handler);
STANDIN_API void set_function_shape(UFunction* function, uint8_t numParms, uint16_t parmsSize);
// A zeroed object of `size` bytes (at least the header) in its own pages, registered in the
// object array and, when path is not null, findable by path. The pages come from a pool: those
// of the object freed last with the same page count, when there is one.
STANDIN_API UObject* spawn_object(UClass* objectClass, const wchar_t* path, size_t size, int32_t flags = 0);
STANDIN_API void set_object_flags(UObject* object, int32_t flags);
// Unregisters the object as the engine destroys one: its pages stay committed, keep its bytes and
// go back to the pool, so a pointer kept to it reads stale memory, and after the next spawn of
// that size a live object of whatever class or another instance. Only the liveness test (and what
// the caller knows of the object) tells them apart.
STANDIN_API void destroy_object(UObject* object);
// Unregisters the object and releases its pages, so a pointer to it faults like one into memory
// the process gave back.
STANDIN_API void free_object(UObject* object);
// Forgets every object, class and function; pages of spawned objects are released.
STANDIN_API void reset_world();
// Slots of the object array, free ones included.
STANDIN_API size_t object_count();
// Grows the object array to `objectCount` slots with filler: objects of 1024 classes in packages
// of 20 and in the engine's and the game's script packages, with names of their own, so the name
// table grows with them. FindObject walks all of it, as the loader does.
STANDIN_API void add_filler_objects(size_t objectCount);
// Calls of FindObject so far.
STANDIN_API uint64_t path_lookup_count();
// FStrings made and not yet destroyed: every one the module makes must be released.
STANDIN_API size_t live_fstring_count();

template <class T>
T& field_at(void* object, size_t offset) {
    return *reinterpret_cast<T*>(static_cast<char*>(object) + offset);
}

// ---- Loading C++ mods ------------------------------------------------------------------------
using StartModFunction = RC::CppUserModBase* (*)();
using UninstallModFunction = void (*)(RC::CppUserModBase*);

struct LoadedCppMod {
    HMODULE module = nullptr;
    StartModFunction startMod = nullptr;
    UninstallModFunction uninstallMod = nullptr;
    RC::CppUserModBase* mod = nullptr;
};

// Loads "<modsDirectory>/<folder>/dlls/main.dll" and finds its two exports; false with the
// Windows error code when either step fails.
STANDIN_API bool load_cpp_mod(const std::wstring& modsDirectory, const std::wstring& folder,
                               LoadedCppMod& out, DWORD* error);
STANDIN_API bool load_cpp_mod_file(const std::wstring& dllPath, LoadedCppMod& out, DWORD* error);
STANDIN_API void start_cpp_mod(LoadedCppMod& mod);
// The callbacks without arguments; each does nothing when this generation's base class has no such
// virtual (on_ui_init from g2, on_cpp_mods_loaded from g4).
STANDIN_API void fire_unreal_init(LoadedCppMod& mod);
STANDIN_API void fire_ui_init(LoadedCppMod& mod);
STANDIN_API void fire_program_start(LoadedCppMod& mod);
STANDIN_API void fire_cpp_mods_loaded(LoadedCppMod& mod);

enum class LuaEvent { Start, Stop };
// What the loader hands a C++ mod about one Lua mod: its name, its own, main and async states, and
// the loader's record of its hook states (null until the mod first asks for game-thread work or
// registers a hook): g1 and g2 pass this vector by reference, with a state per such request; g3
// on keep one state, passed as Lua* and then as a vector of it.
struct LuaModStates {
    std::wstring_view name;
    RC::LuaMadeSimple::Lua& lua;
    RC::LuaMadeSimple::Lua& mainLua;
    RC::LuaMadeSimple::Lua& asyncLua;
    std::vector<RC::LuaMadeSimple::Lua*>& hookLuas;
};
// on_lua_start or on_lua_stop of one C++ mod for one Lua mod, as the loader fires them when it
// starts the Lua mod (before its main.lua) and when it stops it: the unnamed overloads when the
// Lua mod's folder has the C++ mod's own name, then the named ones; in each, the Lua* overload
// (g3 on) and then the std::vector<Lua*>& one.
STANDIN_API void fire_lua_event(LoadedCppMod& mod, std::wstring_view cppModName, LuaEvent event,
                                 const LuaModStates& states);
// The named overloads alone, with hookLua as the only hook state (none when null).
STANDIN_API void fire_lua_start(LoadedCppMod& mod, std::wstring_view modName,
                                 RC::LuaMadeSimple::Lua& lua, RC::LuaMadeSimple::Lua& mainLua,
                                 RC::LuaMadeSimple::Lua& asyncLua, RC::LuaMadeSimple::Lua* hookLua);
STANDIN_API void fire_lua_stop(LoadedCppMod& mod, std::wstring_view modName,
                                RC::LuaMadeSimple::Lua& lua, RC::LuaMadeSimple::Lua& mainLua,
                                RC::LuaMadeSimple::Lua& asyncLua, RC::LuaMadeSimple::Lua* hookLua);
STANDIN_API void uninstall_cpp_mod(LoadedCppMod& mod);
// One of the five descriptor strings the mod object shows the loader (0 = ModName, then ModVersion,
// ModDescription, ModAuthors, ModIntendedSDKVersion).
STANDIN_API std::wstring mod_descriptor(const LoadedCppMod& mod, int index);
// Loader-side objects alive: mod bases constructed and not destroyed, thrown exception objects not
// destroyed by whoever caught them.
STANDIN_API size_t live_mod_bases();
STANDIN_API size_t live_thrown_objects();
STANDIN_API void unload_cpp_mod(LoadedCppMod& mod);

// What the loader does with the Lua mods around a hot reload: `stop` fires on_lua_stop and closes
// their states (after it no action of theirs runs), `start` starts them again, calling
// on_lua_start of the new mod before each main.lua.
struct LuaModsControl {
    std::function<void()> stop;
    std::function<void(LoadedCppMod&)> start;
};
// The loader's hot reload, run on the update thread: the Lua mods stop (their queued actions are
// dropped), uninstall_mod, FreeLibrary, the DLL loaded again from the same path, start_mod,
// on_cpp_mods_loaded (g4 on), the Lua mods start (on_lua_start), on_unreal_init. The game thread
// goes on meanwhile and may be inside the mod's code. False with the Windows error code when the
// DLL does not load again.
STANDIN_API bool hot_reload_cpp_mod(LoadedCppMod& mod, const std::wstring& dllPath, const LuaModsControl& lua,
                                     DWORD* error);

}  // namespace standin
