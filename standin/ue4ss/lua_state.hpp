#pragma once
// Inside of a stand-in Lua state: a value stack (index 1 is the bottom) and the globals.
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "standin/ue4ss/lua_value.hpp"
#include "standin/ue4ss/standin.hpp"

namespace standin {
struct RemoteLink;
}

struct lua_State {
    std::vector<standin::LuaValue> stack;
    std::map<std::string, standin::LuaValue> globals;
    // Texts read with get_string stay valid until the native call that read them returns.
    std::deque<std::string> readStrings;
    standin::LuaFault pendingFault = standin::LuaFault::None;
    size_t registeredFunctions = 0;
    size_t executedChunks = 0;
    // Set for a state whose script side runs in a real interpreter elsewhere (remote_lua.hpp).
    std::shared_ptr<standin::RemoteLink> remote;
};

namespace standin {
// Runs the small Lua subset the loader's callers use: `name = expression` statements whose
// expressions are nil, booleans, integers, strings, globals and table constructors.
void run_chunk(lua_State& state, std::string_view chunk);
}  // namespace standin
