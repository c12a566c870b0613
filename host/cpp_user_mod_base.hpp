#pragma once
// The loader's native mod base class (UE4SS/include/Mod/CppUserModBase.hpp at the pinned revision):
// the same members in the same order, and the virtual functions in the order the header declares
// them. The keyboard and GUI-tab registration helpers are left out; the module uses neither.
#include <memory>
#include <vector>

#include "host/api.hpp"
#include "host/string_types.hpp"

namespace RC {

namespace LuaMadeSimple {
class Lua;
}

namespace GUI {
class GUITab;
}

// The loader marks its inline virtual functions for import too. MSVC then may call the loader's
// copies; GCC ignores the mark on an inline function (its warning is silenced here), and the
// written-out `inline` is what lets GCC accept an imported in-class definition at all.
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wattributes"
#endif
class CppUserModBase {
protected:
    std::vector<std::shared_ptr<GUI::GUITab>> GUITabs{};

public:
    StringType ModName{};
    StringType ModVersion{};
    StringType ModDescription{};
    StringType ModAuthors{};
    StringType ModIntendedSDKVersion{};

public:
    RC_UE4SS_API CppUserModBase();
    RC_UE4SS_API virtual ~CppUserModBase();

public:
    RC_UE4SS_API inline virtual auto on_update() -> void {}
    RC_UE4SS_API inline virtual auto on_unreal_init() -> void {}
    RC_UE4SS_API inline virtual auto on_ui_init() -> void {}
    RC_UE4SS_API inline virtual auto on_program_start() -> void {}

    // Deprecated in the loader in favour of the LuaMadeSimple::Lua* overloads below.
    RC_UE4SS_API inline virtual auto on_lua_start(StringViewType /*mod_name*/, LuaMadeSimple::Lua& /*lua*/, LuaMadeSimple::Lua& /*main_lua*/,
                                           LuaMadeSimple::Lua& /*async_lua*/, std::vector<LuaMadeSimple::Lua*>& /*hook_luas*/)
        -> void {}
    RC_UE4SS_API inline virtual auto on_lua_start(LuaMadeSimple::Lua& /*lua*/, LuaMadeSimple::Lua& /*main_lua*/,
                                           LuaMadeSimple::Lua& /*async_lua*/, std::vector<LuaMadeSimple::Lua*>& /*hook_luas*/)
        -> void {}
    RC_UE4SS_API inline virtual auto on_lua_stop(StringViewType /*mod_name*/, LuaMadeSimple::Lua& /*lua*/, LuaMadeSimple::Lua& /*main_lua*/,
                                          LuaMadeSimple::Lua& /*async_lua*/, std::vector<LuaMadeSimple::Lua*>& /*hook_luas*/)
        -> void {}
    RC_UE4SS_API inline virtual auto on_lua_stop(LuaMadeSimple::Lua& /*lua*/, LuaMadeSimple::Lua& /*main_lua*/,
                                          LuaMadeSimple::Lua& /*async_lua*/, std::vector<LuaMadeSimple::Lua*>& /*hook_luas*/)
        -> void {}

    RC_UE4SS_API inline virtual auto on_dll_load(StringViewType /*dll_name*/) -> void {}

    RC_UE4SS_API inline virtual auto render_tab() -> void {};

    // Called for every Lua mod that starts: its name, its main state, the main thread, the async
    // state and the state of game-thread hooks (ExecuteInGameThread); hook_lua may be null.
    RC_UE4SS_API inline virtual auto on_lua_start(StringViewType /*mod_name*/, LuaMadeSimple::Lua& /*lua*/, LuaMadeSimple::Lua& /*main_lua*/,
                                           LuaMadeSimple::Lua& /*async_lua*/, LuaMadeSimple::Lua* /*hook_lua*/) -> void {}
    RC_UE4SS_API inline virtual auto on_lua_start(LuaMadeSimple::Lua& /*lua*/, LuaMadeSimple::Lua& /*main_lua*/,
                                           LuaMadeSimple::Lua& /*async_lua*/, LuaMadeSimple::Lua* /*hook_lua*/) -> void {}
    RC_UE4SS_API inline virtual auto on_lua_stop(StringViewType /*mod_name*/, LuaMadeSimple::Lua& /*lua*/, LuaMadeSimple::Lua& /*main_lua*/,
                                          LuaMadeSimple::Lua& /*async_lua*/, LuaMadeSimple::Lua* /*hook_lua*/) -> void {}
    RC_UE4SS_API inline virtual auto on_lua_stop(LuaMadeSimple::Lua& /*lua*/, LuaMadeSimple::Lua& /*main_lua*/,
                                          LuaMadeSimple::Lua& /*async_lua*/, LuaMadeSimple::Lua* /*hook_lua*/) -> void {}

    // Called once every C++ mod has been loaded.
    RC_UE4SS_API inline virtual auto on_cpp_mods_loaded() -> void {}
};
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

}  // namespace RC
