#pragma once
// The session script's requests to the simulated game ("game <verb> ..."): make the game act as a
// player would (buy, sell, open a shop preview), let the engine run (tick: a ProcessEvent, whose
// pre-hook runs the queued ExecuteInGameThread actions), report what the game holds, and ask the
// loader for a hot reload. None of them is part of the module's interface; the module is reached
// only through TVQExchangeNative. The game's own work runs on the game thread, whichever thread
// reads the request.
#include <functional>
#include <vector>

#include "sim/session/mod_folder.hpp"
#include "sim/session/session_world.hpp"
#include "standin/ue4ss/lua_value.hpp"

// Answers one request; throws std::runtime_error with a fixed text for an unknown verb or bad
// arguments.
// `reload` is the loader's hot reload (true when every native mod came back); it runs on the
// loader's update thread, so a reload asked for from inside a Lua action is refused.
std::vector<standin::LuaValue> answer_game_request(SessionWorld& world, ModFolder& mods,
                                                   const std::function<bool()>& reload,
                                                   const std::vector<standin::LuaValue>& request);
