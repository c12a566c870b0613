// sim.exe --session: the simulated game with the loader stand-in, playing one session driven by
// the companion Lua mod in a real Lua interpreter at the other end of the standard streams.
//
// Threads as in the loader: this thread is the game thread; the mods are loaded and started on
// the loader's injection thread, told the game is ready on its init thread, and the program start
// and the Lua mods run on its update thread, which also serves the interpreter and reloads the
// mods. Which callbacks exist and how they are called is the loader generation's. Lua reaches the
// game only through ExecuteInGameThread actions, run by the game's ProcessEvent.
#include "sim/session/session.hpp"

#include <windows.h>

#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "sim/session/game_requests.hpp"
#include "sim/session/link_streams.hpp"
#include "sim/session/mod_folder.hpp"
#include "standin/ue4ss/loader_generation.hpp"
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

    // For every Lua mod: on_lua_start of each native mod, then the Lua mod's main.lua. No hook
    // state exists yet: the Lua mod has not asked for any.
    bool start(const std::vector<LoadedMod*>& natives) {
        bool started = !m_mods.lua.empty();
        m_hookLuas.clear();
        for (const std::string& name : m_mods.lua) {
            fire(natives, name, standin::LuaEvent::Start);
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

    // As the loader uninstalls its Lua mods: on_lua_stop of each native mod, with the hook states
    // the Lua mod's game-thread requests made, then the state is closed.
    void stop(const std::vector<LoadedMod*>& natives) {
        const size_t hookStates = standin::hook_states_for(standin::game_thread_requests(m_state));
        // Hook states are threads of the mod's state; here they share it.
        m_hookStorage.clear();
        m_hookLuas.clear();
        for (size_t i = 0; i < hookStates; ++i) m_hookLuas.push_back(&m_hookStorage.emplace_back(m_state));
        for (const std::string& name : m_mods.lua) fire(natives, name, standin::LuaEvent::Stop);
        m_hookLuas.clear();
        std::string problem;
        if (!standin::close_remote_lua_mod(m_state, &problem)) say("the Lua mods could not be stopped: " + problem);
    }

private:
    void fire(const std::vector<LoadedMod*>& natives, const std::string& luaMod, standin::LuaEvent event) {
        const std::wstring name = widened(luaMod);
        const standin::LuaModStates states{name, m_lua, m_lua, m_lua, m_hookLuas};
        for (LoadedMod* native : natives) standin::fire_lua_event(native->mod, widened(native->name), event, states);
    }

    lua_State* m_state;
    RC::LuaMadeSimple::Lua m_lua;
    const ModFolder& m_mods;
    std::deque<RC::LuaMadeSimple::Lua> m_hookStorage;
    std::vector<RC::LuaMadeSimple::Lua*> m_hookLuas;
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
    std::vector<LoadedMod*> natives;
    // As the loader's start_cpp_mods on its first start: start_mod for each, then (g2 on)
    // on_ui_init for all, as the GUI has started meanwhile, then (g4 on) on_cpp_mods_loaded.
    standin::run_on_loader_thread(standin::LoaderThread::Injection, [&] {
        mods = read_mod_folder(mods_directory());
        for (LoadedMod& mod : mods.native) natives.push_back(&mod);
        for (LoadedMod* mod : natives) standin::fire_ui_init(mod->mod);
        for (LoadedMod* mod : natives) standin::fire_cpp_mods_loaded(mod->mod);
    });
    for (const std::string& problem : mods.problems) say(problem);
    say(std::string("loader generation ") + standin::loader_generation().label);
    for (LoadedMod& mod : mods.native) say("loaded Mods\\" + mod.name + "\\dlls\\main.dll; start_mod on the injection thread");
    standin::run_on_loader_thread(standin::LoaderThread::Init, [&] {
        for (LoadedMod* mod : natives) standin::fire_unreal_init(mod->mod);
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
                const standin::LuaModsControl control{[&] { luaMods->stop(natives); },
                                                      [&](standin::LoadedCppMod&) { luaMods->start({&mod}); }};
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
        // The update thread's program start: on_program_start, then the Lua mods.
        for (LoadedMod* mod : natives) standin::fire_program_start(mod->mod);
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
