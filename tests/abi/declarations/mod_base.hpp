/*
 * Declares the mod base class whose object the loader and the module share: a virtual table
 * pointer, the GUITabs vector, then five wide descriptor strings. Its virtual functions grow with
 * LOADER_GENERATION: on_ui_init from G2, the hook_lua pointer overloads from G3 and
 * on_cpp_mods_loaded from G4A. Every generation keeps the same fields.
 */
#pragma once
// UE4SS/include/Mod/CppUserModBase.hpp as each generation declares it, in its declaration order
// (MSVC lays the virtual table out from that order). The record is the same in every generation.
#include "loader_common.hpp"

namespace RC {

class CppUserModBase {
protected:
    // After the 8-byte virtual table pointer come this 24-byte vector (three pointers) and then
    // the descriptors, so ModName sits at offset 32.
    std::vector<std::shared_ptr<GUI::GUITab>> GUITabs;

public:
    // Each wide string is a 16-byte buffer plus size and capacity, 32 bytes in all, so the five
    // descriptors end at 32 + 5 × 32 = 192.
    StringType ModName;
    StringType ModVersion;
    StringType ModDescription;
    StringType ModAuthors;
    StringType ModIntendedSDKVersion;

public:
    LOADER_API CppUserModBase();
    // The virtual destructor takes a slot of its own, which print_boundary_layout reports under
    // the key ~CppUserModBase.
    LOADER_API virtual ~CppUserModBase();

public:
    LOADER_API virtual auto on_update() -> void;
    LOADER_API virtual auto on_unreal_init() -> void;
#if LOADER_GENERATION >= LOADER_G2
    // 5c9c0693 (2024-04-22)
    LOADER_API virtual auto on_ui_init() -> void;
#endif
    LOADER_API virtual auto on_program_start() -> void;
    // For each event the overload with the mod name is declared first, and the vector-of-hooks
    // form is the only one before G3.
    LOADER_API virtual auto on_lua_start(StringViewType mod_name, LuaMadeSimple::Lua& lua, LuaMadeSimple::Lua& main_lua,
                                         LuaMadeSimple::Lua& async_lua, std::vector<LuaMadeSimple::Lua*>& hook_luas) -> void;
    LOADER_API virtual auto on_lua_start(LuaMadeSimple::Lua& lua, LuaMadeSimple::Lua& main_lua, LuaMadeSimple::Lua& async_lua,
                                         std::vector<LuaMadeSimple::Lua*>& hook_luas) -> void;
    LOADER_API virtual auto on_lua_stop(StringViewType mod_name, LuaMadeSimple::Lua& lua, LuaMadeSimple::Lua& main_lua,
                                        LuaMadeSimple::Lua& async_lua, std::vector<LuaMadeSimple::Lua*>& hook_luas) -> void;
    LOADER_API virtual auto on_lua_stop(LuaMadeSimple::Lua& lua, LuaMadeSimple::Lua& main_lua, LuaMadeSimple::Lua& async_lua,
                                        std::vector<LuaMadeSimple::Lua*>& hook_luas) -> void;
    LOADER_API virtual auto on_dll_load(StringViewType dll_name) -> void;
    // Before G3, render_tab is the last virtual declared.
    LOADER_API virtual auto render_tab() -> void;
#if LOADER_GENERATION >= LOADER_G3
    // 50aa2b04 (2025-10-25): declared last, yet MSVC groups them with the overloads above.
    LOADER_API virtual auto on_lua_start(StringViewType mod_name, LuaMadeSimple::Lua& lua, LuaMadeSimple::Lua& main_lua,
                                         LuaMadeSimple::Lua& async_lua, LuaMadeSimple::Lua* hook_lua) -> void;
    // These differ from the vector overloads only in their last parameter, a single hook pointer.
    LOADER_API virtual auto on_lua_start(LuaMadeSimple::Lua& lua, LuaMadeSimple::Lua& main_lua, LuaMadeSimple::Lua& async_lua,
                                         LuaMadeSimple::Lua* hook_lua) -> void;
    LOADER_API virtual auto on_lua_stop(StringViewType mod_name, LuaMadeSimple::Lua& lua, LuaMadeSimple::Lua& main_lua,
                                        LuaMadeSimple::Lua& async_lua, LuaMadeSimple::Lua* hook_lua) -> void;
    LOADER_API virtual auto on_lua_stop(LuaMadeSimple::Lua& lua, LuaMadeSimple::Lua& main_lua, LuaMadeSimple::Lua& async_lua,
                                        LuaMadeSimple::Lua* hook_lua) -> void;
#endif
#if LOADER_GENERATION >= LOADER_G4A
    // 11817290 (2025-12-18)
    LOADER_API virtual auto on_cpp_mods_loaded() -> void;
#endif
};

}  // namespace RC
