#pragma once
// main.dll loaded into the simulated game as the loader loads it: a private copy with its own
// native.log, started, told the game is ready and given the companion mod's Lua state, over a
// freshly built simulated world. Its tick count is the test's clock.
#include <cstdint>
#include <string>
#include <vector>

#include "config/name_key.hpp"
#include "sim/sim_world.hpp"
#include "standin/ue4ss/standin.hpp"
#include "tests/support/loaded_module.hpp"
#include "tests/support/lua_reply.hpp"

namespace purchasetest {

using standin::LuaValue;
using testsupport::Reply;

// The world lives exactly as long as its holder, around the module's whole life.
class SimulatedWorldHolder {
public:
    SimulatedWorldHolder() : world(sim::build_simulated_world()) {}
    ~SimulatedWorldHolder() { sim::tear_down_simulated_world(); }
    const sim::SimulatedWorld& world;
};

class ModuleInGame {
public:
    explicit ModuleInGame(const std::wstring& label);
    ~ModuleInGame();
    ModuleInGame(const ModuleInGame&) = delete;
    ModuleInGame& operator=(const ModuleInGame&) = delete;

    // Loaded, started, game ready and the Lua table registered.
    bool ready() const { return m_ready; }
    // Calls TVQExchangeNative.<function> from the companion mod's Lua state.
    Reply call(const char* function, const std::vector<LuaValue>& arguments = {});
    std::string log() const { return m_module.log_text(); }
    // How often the log holds this line.
    size_t log_count(const std::string& line) const;

    // The module's tick count, in milliseconds.
    static void set_clock(uint64_t ticks);
    static uint64_t clock();

    const sim::SimulatedWorld& world() const { return m_holder.world; }

private:
    SimulatedWorldHolder m_holder;
    testsupport::LoadedModule m_module;
    lua_State* m_state = standin::new_lua_state();
    bool m_ready = false;
};

LuaValue address(const void* object);
LuaValue name_text(const wchar_t* text);

}  // namespace purchasetest
