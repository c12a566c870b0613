// Random calls of the thirteen Lua functions, with random argument counts and types and addresses
// of every kind the companion mod or a changing game can hand over, mixed with calls of the game
// functions the detours sit on, in random readiness states. The process must survive every call (a
// fault ends this binary), every reply must have its function's shape, and the world's memory may
// differ from what it was only in the preview prices and item grades the module recorded in its
// registries; a final restore must leave it exactly as it was.
//
// Runs with -nobattleye. The run is seeded and bounded; the environment chooses another one:
// TVQ_FUZZ_CALLS (Lua calls, default 100000) and TVQ_FUZZ_SEED.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>

#include "module/bridge_state.hpp"
#include "tests/hardening/caught_faults.hpp"
#include "tests/hardening/lua_fuzzer.hpp"
#include "tests/hardening/world_image.hpp"

namespace {

using namespace testsupport;
using standin::LuaValue;

constexpr uint64_t kDefaultCalls = 100000;
constexpr uint64_t kDefaultSeed = 0x5EEDF00D;
constexpr uint64_t kCallsPerPhase = 200;
constexpr uint64_t kCallsPerImage = 256;
constexpr uint64_t kGameCallPercent = 10;

bool registries_reference(uint64_t address) {
    for (const PricePreviewEntry& entry : bridgeState.pricePreviews) {
        if (entry.guiData == address || entry.item == address) return true;
    }
    for (const GradePreviewEntry& entry : bridgeState.gradePreviews) {
        if (entry.guiData == address || entry.item == address) return true;
    }
    return false;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

TEST(LuaFuzz, RandomCallsNeverFaultKeepTheirShapeAndChangeOnlyRecordedFields) {
    const uint64_t callCount = environment_number("TVQ_FUZZ_CALLS", kDefaultCalls);
    const uint64_t seed = environment_number("TVQ_FUZZ_SEED", kDefaultSeed);
    HardeningWorld world;
    const size_t names = standin::name_entry_count();
    ASSERT_TRUE(world.install_detours()) << lastMessage;
    LuaFuzzer fuzzer(world, seed);
    ASSERT_TRUE(fuzzer.configure());
    const WorldImage baseline = take_image(world.blocks);

    const CaughtFaults caught;
    RandomSource schedule(seed ^ 0xA5A5A5A5);
    std::vector<std::string> changes;
    for (uint64_t i = 0; i < callCount && fuzzer.problemCount == 0 && changes.empty(); ++i) {
        if (i % kCallsPerPhase == 0) {
            fuzzer.enter(fuzzer.random_phase());
            // Guard bits a read consumed go back on, except where a registry entry still needs
            // the page as the module found it.
            set_guard_bits(world.blocks, &registries_reference);
        }
        if (schedule.percent(kGameCallPercent)) fuzzer.call_game_function();
        fuzzer.call_lua_function();
        if (i % kCallsPerImage == kCallsPerImage - 1) {
            changes = unexplained_changes(world.blocks, baseline, take_image(world.blocks));
        }
    }
    EXPECT_EQ(fuzzer.problemCount, 0u) << joined(fuzzer.problems);
    EXPECT_TRUE(changes.empty()) << joined(changes);

    // Everything the module changed is put back.
    fuzzer.enter(ReadinessPhase::Ready);
    lift_guard_bits(world.blocks);
    const auto restored = fuzzer.call(lua_function_shape("restorePreviewGrades"), {});
    ASSERT_EQ(restored.size(), 1u);
    EXPECT_EQ(restored[0].kind, LuaValue::Kind::Integer);
    const WorldImage after = take_image(world.blocks);
    EXPECT_EQ(changed_byte_count(baseline, after), 0u) << joined(unexplained_changes(world.blocks, baseline, after));
    EXPECT_TRUE(bridgeState.pricePreviews.empty());
    EXPECT_TRUE(bridgeState.gradePreviews.empty());
    // Every name the calls used, made up ones included, was looked up without being added.
    EXPECT_EQ(standin::name_entry_count(), names);

    uint64_t luaCalls = 0;
    std::printf("seed 0x%llx; guard-caught hardware exceptions %llu\n", static_cast<unsigned long long>(seed),
                static_cast<unsigned long long>(caught.count()));
    for (size_t f = 0; f < fuzzer.calls.size(); ++f) {
        luaCalls += fuzzer.calls[f];
        std::printf("  %-22s %7llu calls %7llu successes\n", lua_function_shapes()[f].name,
                    static_cast<unsigned long long>(fuzzer.calls[f]), static_cast<unsigned long long>(fuzzer.successes[f]));
    }
    std::printf("  %llu Lua calls, %llu game calls through the detours (%llu quotes changed)\n",
                static_cast<unsigned long long>(luaCalls), static_cast<unsigned long long>(fuzzer.gameCalls),
                static_cast<unsigned long long>(fuzzer.changedQuotes));
    EXPECT_EQ(luaCalls, callCount);
}

}  // namespace
