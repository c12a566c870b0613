// The module's entry points: the loader creates the mod object through start_mod and destroys it
// through uninstall_mod. The object carries no state; everything lives in the state record.
#include <string_view>
#include <vector>

#include "host/cpp_user_mod_base.hpp"
#include "host/loader_handoff.hpp"
#include "host/lua.hpp"
#include "lua_bridge/registration.hpp"
#include "module/lifecycle.hpp"
#include "module/native_log.hpp"

namespace {

class ExchangeBridge final : public RC::CppUserModBase {
public:
    ExchangeBridge() {
        ModName = L"TVQ Vaviviz";
        ModVersion = L"1.4.1";
        ModDescription = L"Independent merchant selling, Exchange stock and search controls";
        ModAuthors = L"Quillmarsh Tinkers Guild";
        ModIntendedSDKVersion = L"3.0.1";
        log_line("constructed; independent native Vaviviz");
    }

    ~ExchangeBridge() override { tear_down(); }

    void on_unreal_init() override { on_game_ready(); }

    void on_lua_start(std::wstring_view modName, RC::LuaMadeSimple::Lua& lua, RC::LuaMadeSimple::Lua& mainLua,
                      RC::LuaMadeSimple::Lua& asyncLua, RC::LuaMadeSimple::Lua* hookLua) override {
        RC::LuaMadeSimple::Lua* const hookLuas[] = {hookLua};
        on_companion_lua_start(modName, lua, mainLua, asyncLua, hookLuas);
    }

    // Loaders before the Lua* overloads (2025-10) call only this one.
    void on_lua_start(std::wstring_view modName, RC::LuaMadeSimple::Lua& lua, RC::LuaMadeSimple::Lua& mainLua,
                      RC::LuaMadeSimple::Lua& asyncLua, std::vector<RC::LuaMadeSimple::Lua*>& hookLuas) override {
        on_companion_lua_start(modName, lua, mainLua, asyncLua, hookLuas);
    }
};

}  // namespace

// The loader's catch cannot stop an exception of this compiler's runtime: a mod that cannot be
// made is handed over as none, which the loader takes as not started (and logs nothing about, so
// the module says why in its own log).
extern "C" __declspec(dllexport) RC::CppUserModBase* start_mod() {
    try {
        if (!loader_allows_start(log_line)) return nullptr;
        return hand_mod_to_loader(new ExchangeBridge());
    } catch (...) {
        return nullptr;
    }
}

extern "C" __declspec(dllexport) void uninstall_mod(RC::CppUserModBase* mod) { destroy_loader_mod(mod); }
