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

// ---- Names -----------------------------------------------------------------------------------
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
// object array and, when path is not null, findable by path.
STANDIN_API UObject* spawn_object(UClass* objectClass, const wchar_t* path, size_t size, int32_t flags = 0);
STANDIN_API void set_object_flags(UObject* object, int32_t flags);
// Unregisters the object and releases its pages, so a pointer to it faults like a freed one.
STANDIN_API void free_object(UObject* object);
// Forgets every object, class and function; pages of spawned objects are released.
STANDIN_API void reset_world();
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
STANDIN_API void fire_unreal_init(LoadedCppMod& mod);
STANDIN_API void fire_lua_start(LoadedCppMod& mod, std::wstring_view modName,
                                 RC::LuaMadeSimple::Lua& main, RC::LuaMadeSimple::Lua& async,
                                 RC::LuaMadeSimple::Lua& hook, RC::LuaMadeSimple::Lua* extra);
STANDIN_API void uninstall_cpp_mod(LoadedCppMod& mod);
// One of the five descriptor strings the mod object shows the loader (0 = ModName, then ModVersion,
// ModDescription, ModAuthors, ModIntendedSDKVersion).
STANDIN_API std::wstring mod_descriptor(const LoadedCppMod& mod, int index);
// Loader-side objects alive: mod bases constructed and not destroyed, thrown exception objects not
// destroyed by whoever caught them.
STANDIN_API size_t live_mod_bases();
STANDIN_API size_t live_thrown_objects();
STANDIN_API void unload_cpp_mod(LoadedCppMod& mod);

}  // namespace standin
