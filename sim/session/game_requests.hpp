#pragma once
// The session script's requests to the simulated game ("game <verb> ..."): make the game act as a
// player would (buy, sell, open a shop preview) and report what the game holds. None of them is
// part of the module's interface; the module is reached only through TVQExchangeNative.
#include <vector>

#include "sim/session/mod_folder.hpp"
#include "sim/session/session_world.hpp"
#include "standin/ue4ss/lua_value.hpp"

// Answers one request; throws std::runtime_error with a fixed text for an unknown verb or bad
// arguments.
std::vector<standin::LuaValue> answer_game_request(SessionWorld& world, ModFolder& mods,
                                                   const std::vector<standin::LuaValue>& request);
