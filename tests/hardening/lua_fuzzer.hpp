#pragma once
// Makes random calls of the thirteen Lua functions and of the game functions the detours sit on,
// in random readiness states, and records every reply that breaks its function's shape and every
// quote a detour changed where it may not.
#include <cstdint>
#include <string>
#include <vector>

#include "standin/ue4ss/standin.hpp"
#include "tests/hardening/config_texts.hpp"
#include "tests/hardening/hardening_world.hpp"
#include "tests/hardening/random_source.hpp"
#include "tests/hardening/reply_shapes.hpp"

namespace testsupport {

enum class ReadinessPhase { Ready, GameNotReady, OffGameThread, ThreadNotInitialized, SomeFlagsClear };

class LuaFuzzer {
public:
    LuaFuzzer(HardeningWorld& world, uint64_t seed);
    ~LuaFuzzer();
    LuaFuzzer(const LuaFuzzer&) = delete;
    LuaFuzzer& operator=(const LuaFuzzer&) = delete;

    // Sends valid texts of the three grammars on the game thread, as the companion mod does after
    // activation. True when all three were taken.
    bool configure();
    void enter(ReadinessPhase phase);
    ReadinessPhase random_phase();

    // One call of a random Lua function with random arguments; its reply is checked.
    void call_lua_function();
    // One call of the game's sell quote, unit quote or purchase entry through its detour.
    void call_game_function();

    std::vector<standin::LuaValue> call(const LuaFunctionShape& shape, const std::vector<standin::LuaValue>& arguments);

    std::vector<std::string> problems;
    uint64_t problemCount = 0;
    std::vector<uint64_t> calls;       // per Lua function, in registration order
    std::vector<uint64_t> successes;   // per Lua function
    uint64_t gameCalls = 0;
    uint64_t changedQuotes = 0;

private:
    standin::LuaValue argument(ArgumentRole role);
    standin::LuaValue any_value();
    std::vector<standin::LuaValue> arguments_for(const LuaFunctionShape& shape);
    int64_t address();
    uint64_t item_for_the_game();
    void after_success(const LuaFunctionShape& shape, const std::vector<standin::LuaValue>& arguments,
                       const std::vector<standin::LuaValue>& reply);
    void sell();
    void unit();
    void purchase(void* character, const uint64_t* templateId, int32_t quantity);
    bool is_merchant_row(uint64_t row) const;
    bool on_ready_game_thread() const;
    bool is_local_player(void* character) const;
    void record(const std::string& problem);

    HardeningWorld& m_world;
    RandomSource m_random;
    ConfigTexts m_texts;
    lua_State* m_state = nullptr;
    std::vector<int64_t> m_tokens;
    bool m_policyInstalled = false;
    bool m_buyPolicyInstalled = false;
    uint8_t* m_quotes = nullptr;  // the game's result buffers: a writable page of the harness
};

}  // namespace testsupport
