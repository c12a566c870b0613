#pragma once
// Inside of a stand-in Lua state: a value stack (index 1 is the bottom) and the globals.
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "standin/ue4ss/lua_text.hpp"
#include "standin/ue4ss/lua_value.hpp"
#include "standin/ue4ss/standin.hpp"

namespace standin {
struct RemoteLink;
}

struct lua_State {
    std::vector<standin::LuaValue> stack;
    std::map<std::string, standin::LuaValue> globals;
    // Texts get_string handed out after removing their value: collected at the next allocation.
    standin::CollectableTexts texts;
    // Native functions running in this state; a Lua error raised inside one unwinds it with
    // longjmp in the real loader.
    int nativeCallDepth = 0;
    standin::LuaFault pendingFault = standin::LuaFault::None;
    size_t registeredFunctions = 0;
    size_t executedChunks = 0;
    // Set for a state whose script side runs in a real interpreter elsewhere (remote_lua.hpp).
    std::shared_ptr<standin::RemoteLink> remote;
};

namespace standin {
// Stops the process with the message: the real loader would crash or corrupt the Lua state here,
// so a test that gets this far must fail, not pass on the stand-in's kindness.
[[noreturn]] void lua_misuse(const char* what);

// Runs the small Lua subset the loader's callers use: `name = expression` statements whose
// expressions are nil, booleans, integers, strings, globals and table constructors.
void run_chunk(lua_State& state, std::string_view chunk);
}  // namespace standin
