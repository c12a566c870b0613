#pragma once
// The stand-in loader's own interface for tests and the simulator: it creates Lua states, calls
// their functions, drives the game thread and the name table, and loads C++ mods as the loader
// does. The module never includes this header.
#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/api.hpp"
#include "host/cpp_user_mod_base.hpp"
#include "host/lua.hpp"
#include "standin/ue4ss/lua_value.hpp"

namespace standin {

// ---- Lua states -------------------------------------------------------------------------------
RC_UE4SS_API lua_State* new_lua_state();
RC_UE4SS_API void delete_lua_state(lua_State* state);
RC_UE4SS_API LuaValue get_global(lua_State* state, const std::string& name);
RC_UE4SS_API void set_global(lua_State* state, const std::string& name, const LuaValue& value);
// Calls a function value with the given arguments and returns exactly what it replied.
// Throws std::runtime_error when the value is not a function.
RC_UE4SS_API std::vector<LuaValue> call_function(lua_State* state, const LuaValue& function,
                                                 const std::vector<LuaValue>& arguments);
RC_UE4SS_API std::vector<LuaValue> call_global(lua_State* state, const std::string& name,
                                               const std::vector<LuaValue>& arguments);
RC_UE4SS_API void execute_chunk(lua_State* state, std::string_view chunk);

enum class LuaFault { None, RegisterFunction, ExecuteString };
// The next call of the chosen kind in this state throws, as the real wrapper does on a Lua error.
RC_UE4SS_API void fail_next(lua_State* state, LuaFault fault);
RC_UE4SS_API size_t registered_function_count(lua_State* state);
RC_UE4SS_API size_t executed_chunk_count(lua_State* state);

// ---- Game thread -----------------------------------------------------------------------------
RC_UE4SS_API void set_game_thread(DWORD threadId);
RC_UE4SS_API void make_current_thread_game_thread();
RC_UE4SS_API void set_game_thread_initialized(bool initialized);

// ---- Names -----------------------------------------------------------------------------------
RC_UE4SS_API size_t name_entry_count();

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
RC_UE4SS_API bool load_cpp_mod(const std::wstring& modsDirectory, const std::wstring& folder,
                               LoadedCppMod& out, DWORD* error);
RC_UE4SS_API bool load_cpp_mod_file(const std::wstring& dllPath, LoadedCppMod& out, DWORD* error);
RC_UE4SS_API void start_cpp_mod(LoadedCppMod& mod);
RC_UE4SS_API void fire_unreal_init(LoadedCppMod& mod);
RC_UE4SS_API void fire_lua_start(LoadedCppMod& mod, std::wstring_view modName,
                                 RC::LuaMadeSimple::Lua& main, RC::LuaMadeSimple::Lua& async,
                                 RC::LuaMadeSimple::Lua& hook, RC::LuaMadeSimple::Lua* extra);
RC_UE4SS_API void uninstall_cpp_mod(LoadedCppMod& mod);
RC_UE4SS_API void unload_cpp_mod(LoadedCppMod& mod);

}  // namespace standin
