// sim.exe --session: the simulated game with the loader stand-in, playing one session driven by
// the companion Lua mod in a real Lua interpreter at the other end of the standard streams.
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

    ModFolder mods = read_mod_folder(mods_directory());
    for (const std::string& problem : mods.problems) say(problem);
    for (LoadedMod& mod : mods.native) say("loaded Mods\\" + mod.name + "\\dlls\\main.dll; start_mod");
    for (LoadedMod& mod : mods.native) standin::fire_unreal_init(mod.mod);
    if (!mods.native.empty()) say("game ready: on_unreal_init");

    lua_State* state = standin::new_remote_lua_state(
        channel, [&](const std::vector<standin::LuaValue>& request) { return answer_game_request(world, mods, request); });
    RC::LuaMadeSimple::Lua lua(state);
    bool started = !mods.lua.empty();
    for (const std::string& name : mods.lua) {
        const std::wstring wideName(name.begin(), name.end());
        for (LoadedMod& mod : mods.native) standin::fire_lua_start(mod.mod, wideName, lua, lua, lua, nullptr);
        std::string problem;
        if (standin::send_remote_command(state, "start", {standin::LuaValue::of(name)}, &problem)) {
            say("started Lua mod " + name);
        } else {
            say("Lua mod " + name + " failed to start: " + problem);
            started = false;
        }
    }
    if (!started) say("no Lua mod started; the session script runs anyway");
    const standin::RemoteServeOutcome outcome = standin::serve_remote_lua(state);
    if (!outcome.finished) say("the session ended early: " + outcome.problem);

    unload_mod_folder(mods);
    standin::delete_lua_state(state);
    const size_t added = standin::name_entry_count() - names;
    say(std::to_string(added) + " names added to the name table during the session");
    if (added != 0) return kSessionFailed;
    if (!outcome.finished || !started) return kSessionFailed;
    return outcome.exitCode == 0 ? 0 : kSessionFailed;
}
