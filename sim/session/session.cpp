// sim.exe --session: the simulated game with the loader stand-in, playing one session driven by
// the companion Lua mod in a real Lua interpreter at the other end of the standard streams.
//
// Threads as in the loader: this thread is the game thread; the mods are loaded and started on
// the loader's injection thread, told the game is ready on its init thread, and the Lua mods run
// on its update thread, which also serves the interpreter and reloads the mods. Lua reaches the
// game only through ExecuteInGameThread actions, run by the game's ProcessEvent.
#include "sim/session/session.hpp"

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "sim/session/game_requests.hpp"
#include "sim/session/link_streams.hpp"
#include "sim/session/mod_folder.hpp"
#include "standin/ue4ss/remote_lua.hpp"
#include "standin/ue4ss/standin.hpp"

namespace {

constexpr int kSessionFailed = 1;

void say(const std::string& line) { std::fprintf(stderr, "[loader] %s\n", line.c_str()); }

std::wstring widened(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// The Lua side of the loader on its update thread: one remote state for the Lua mods.
class LuaMods {
public:
    LuaMods(lua_State* state, const ModFolder& mods) : m_state(state), m_lua(state), m_mods(mods) {}

    // For every Lua mod: on_lua_start of each native mod, then the Lua mod's main.lua.
    bool start(const std::vector<standin::LoadedCppMod*>& natives) {
        bool started = !m_mods.lua.empty();
        for (const std::string& name : m_mods.lua) {
            for (standin::LoadedCppMod* native : natives) {
                standin::fire_lua_start(*native, widened(name), m_lua, m_lua, m_lua, nullptr);
            }
            std::string problem;
            if (standin::send_remote_command(m_state, "start", {standin::LuaValue::of(name)}, &problem)) {
                say("started Lua mod " + name);
            } else {
                say("Lua mod " + name + " failed to start: " + problem);
                started = false;
            }
        }
        return started;
    }

    void stop() {
        std::string problem;
        if (!standin::close_remote_lua_mod(m_state, &problem)) say("the Lua mods could not be stopped: " + problem);
    }

private:
    lua_State* m_state;
    RC::LuaMadeSimple::Lua m_lua;
    const ModFolder& m_mods;
};

}  // namespace

int run_session(int /*argc*/, wchar_t** /*argv*/) {
    LinkStreams streams;
    if (!take_link_streams(streams)) {
        say("the standard streams cannot carry the Lua link");
        return kSessionFailed;
    }
    standin::LineChannel channel(streams.input, streams.output);

    SessionWorld world;
    if (!world.ready()) {
        say("the simulated world could not be built");
        return kSessionFailed;
    }
    standin::make_current_thread_game_thread();
    // The module looks names up without ever adding one; the world's names are all made by now.
    const size_t names = standin::name_entry_count();

    ModFolder mods;
    standin::run_on_loader_thread(standin::LoaderThread::Injection, [&] { mods = read_mod_folder(mods_directory()); });
    for (const std::string& problem : mods.problems) say(problem);
    for (LoadedMod& mod : mods.native) say("loaded Mods\\" + mod.name + "\\dlls\\main.dll; start_mod on the injection thread");
    standin::run_on_loader_thread(standin::LoaderThread::Init, [&] {
        for (LoadedMod& mod : mods.native) standin::fire_unreal_init(mod.mod);
    });
    if (!mods.native.empty()) say("game ready: on_unreal_init on the init thread");

    bool started = false;
    standin::RemoteServeOutcome outcome;
    standin::run_on_loader_thread(standin::LoaderThread::Update, [&] {
        lua_State* state = nullptr;
        LuaMods* luaMods = nullptr;
        // The loader's hot reload: Lua mods stopped, uninstall_mod, FreeLibrary, the DLL loaded
        // again, start_mod, on_lua_start and main.lua, on_unreal_init.
        const auto reload = [&] {
            bool reloaded = true;
            for (LoadedMod& mod : mods.native) {
                DWORD error = 0;
                const standin::LuaModsControl control{[&] { luaMods->stop(); },
                                                      [&](standin::LoadedCppMod& native) { luaMods->start({&native}); }};
                if (!standin::hot_reload_cpp_mod(mod.mod, native_mod_path(mods, mod.name), control, &error)) {
                    say("Mods\\" + mod.name + "\\dlls\\main.dll failed to load again, error " + std::to_string(error));
                    reloaded = false;
                } else {
                    say("hot reload of " + mod.name + " on the update thread");
                }
            }
            return reloaded;
        };
        state = standin::new_remote_lua_state(channel, [&](const std::vector<standin::LuaValue>& request) {
            return answer_game_request(world, mods, reload, request);
        });
        LuaMods lua(state, mods);
        luaMods = &lua;
        std::vector<standin::LoadedCppMod*> natives;
        for (LoadedMod& mod : mods.native) natives.push_back(&mod.mod);
        started = lua.start(natives);
        if (!started) say("no Lua mod started; the session script runs anyway");
        outcome = standin::serve_remote_lua(state);
        standin::discard_game_thread_actions();
        standin::delete_lua_state(state);
    });
    if (!outcome.finished) say("the session ended early: " + outcome.problem);

    // Nothing is called at exit: the loader never uninstalls its mods when the game closes.
    const size_t added = standin::name_entry_count() - names;
    say(std::to_string(added) + " names added to the name table during the session");
    if (added != 0) return kSessionFailed;
    if (!outcome.finished || !started) return kSessionFailed;
    return outcome.exitCode == 0 ? 0 : kSessionFailed;
}
