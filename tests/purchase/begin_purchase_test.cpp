// Arming a graded purchase scope from Lua through main.dll in the simulated game: the checks of
// beginPurchase in their order, tokens, busy scopes and their age. Runs as
// `sim.exe -nobattleye --gtest_filter=*BeginPurchase*`.
#include <gtest/gtest.h>

#include <string>

#include "sim/shop_actions.hpp"
#include "sim/world_content.hpp"
#include "sim/world_controls.hpp"
#include "tests/purchase/exchange_fixture.hpp"

namespace {

using namespace purchasetest;
using testsupport::is_false_refusal;
using testsupport::is_nil_refusal;

using BeginPurchase = ExchangeInGame;

// Refusal texts that several cases expect word for word; each check compares the whole message.
constexpr char kInvalid[] = "Invalid character, template or grade.";
constexpr char kPassArguments[] = "Pass the local character address, template name and grade.";
constexpr char kBusy[] = "Another graded purchase is already active.";
constexpr char kNoLongerMatches[] = "The purchase scope no longer matches.";

// Trace: the first scope gets token 1, and the two begins declined by the catalog draw 2 and 3
// without opening a scope, so the next scope gets 4.
TEST_F(BeginPurchase, TokensStartAtOneAndADeclinedGradeStillDrawsOne) {
    EXPECT_EQ(begin(local(), sim::kStillsuit, 1), Reply{LuaValue::of(1)});
    EXPECT_TRUE(is_false_refusal(end(1), "The game did not grant an item for this purchase."));
    EXPECT_TRUE(is_nil_refusal(begin(local(), sim::kStillsuit, 0),
                               "This template grade is not in the active Exchange catalog."));
    EXPECT_TRUE(is_nil_refusal(begin(local(), sim::kWaterFlask, 0),
                               "This template grade is not in the active Exchange catalog."));
    EXPECT_EQ(begin(local(), sim::kStillsuit, 5), Reply{LuaValue::of(4)});
}

// A named way to build beginPurchase's argument list from the local character, with the refusal
// text the call must answer with.
struct ArgumentCase {
    const char* name;
    std::vector<LuaValue> (*arguments)(const RC::Unreal::UObject* local);
    const char* message;
};

// gtest prints only the case name for a failing parameter instead of the struct's bytes.
void PrintTo(const ArgumentCase& c, std::ostream* out) { *out << c.name; }

class BeginPurchaseArguments : public BeginPurchase, public testing::WithParamInterface<ArgumentCase> {};

TEST_P(BeginPurchaseArguments, AreRefusedBeforeAnythingIsArmed) {
    // Calls beginPurchase directly instead of through begin(), so that wrong argument counts and
    // types can be passed.
    const Reply reply = game.call("beginPurchase", GetParam().arguments(local()));
    EXPECT_TRUE(is_nil_refusal(reply, GetParam().message));
    // Nothing was armed: a valid scope opens at once, with the first token.
    EXPECT_EQ(begin(local(), sim::kStillsuit, 3), Reply{LuaValue::of(1)});
}

// Builds the ordinary three arguments: the character's address, the template name and the grade.
std::vector<LuaValue> with(const RC::Unreal::UObject* character, std::string templateName, int64_t grade) {
    return {address(character), LuaValue::of(std::move(templateName)), LuaValue::of(grade)};
}

// Cases fall into groups: a wrong argument count or type gets kPassArguments; a value out of range
// (grade, address, template text) gets kInvalid; a well-formed call naming the wrong character or
// an unknown template gets its own text.
INSTANTIATE_TEST_SUITE_P(
    Cases, BeginPurchaseArguments,
    testing::Values(
        ArgumentCase{"no_arguments", [](const RC::Unreal::UObject*) { return std::vector<LuaValue>{}; },
                     kPassArguments},
        ArgumentCase{"grade_as_text",
                     [](const RC::Unreal::UObject* c) {
                         // The grade "3" is numeric text but still a string, so it is refused as a
                         // wrong argument type, not as a bad grade.
                         return std::vector<LuaValue>{address(c), LuaValue::of("Stillsuit_Mk5"), LuaValue::of("3")};
                     },
                     kPassArguments},
        ArgumentCase{"four_arguments",
                     [](const RC::Unreal::UObject* c) {
                         std::vector<LuaValue> arguments = with(c, "Stillsuit_Mk5", 3);
                         // A fourth argument, even a valid integer, makes the count wrong.
                         arguments.push_back(LuaValue::of(1));
                         return arguments;
                     },
                     kPassArguments},
        ArgumentCase{"grade_6", [](const RC::Unreal::UObject* c) { return with(c, "Stillsuit_Mk5", 6); }, kInvalid},
        ArgumentCase{"grade_minus_1", [](const RC::Unreal::UObject* c) { return with(c, "Stillsuit_Mk5", -1); },
                     kInvalid},
        ArgumentCase{
            "character_below_0x10000",
            [](const RC::Unreal::UObject*) {
                // 0xFFF8 is a multiple of 8, so only the rule against addresses below 0x10000 can
                // refuse it.
                return std::vector<LuaValue>{LuaValue::of(0xFFF8), LuaValue::of("Stillsuit_Mk5"), LuaValue::of(3)};
            },
            kInvalid},
        ArgumentCase{"character_not_8_aligned",
                     [](const RC::Unreal::UObject* c) {
                         // Adding 4 to a real character address keeps it above 0x10000 but breaks
                         // 8-byte alignment, so the alignment rule alone refuses it.
                         return std::vector<LuaValue>{LuaValue::of(address(c).integer + 4),
                                                      LuaValue::of("Stillsuit_Mk5"), LuaValue::of(3)};
                     },
                     kInvalid},
        ArgumentCase{"empty_template", [](const RC::Unreal::UObject* c) { return with(c, "", 3); }, kInvalid},
        ArgumentCase{"template_of_129_bytes",
                     [](const RC::Unreal::UObject* c) { return with(c, std::string(129, 'A'), 3); }, kInvalid},
        ArgumentCase{"template_with_a_dash", [](const RC::Unreal::UObject* c) { return with(c, "Stillsuit-Mk5", 3); },
                     kInvalid},
        ArgumentCase{
            "another_players_character",
            [](const RC::Unreal::UObject*) { return with(sim::simulated_world().otherCharacter, "Stillsuit_Mk5", 3); },
            "A local authoritative singleplayer character with BattlEye disabled is required."},
        ArgumentCase{"template_not_in_the_game",
                     [](const RC::Unreal::UObject* c) { return with(c, "Stillsuit_Mk9", 3); },
                     "The item template is not present in this game session."}),
    [](const testing::TestParamInfo<ArgumentCase>& info) { return std::string(info.param.name); });

TEST_F(BeginPurchase, BattlEyeOnInTheGameRefusesTheCharacter) {
    // With BattlEye on, even the local character gets the same refusal as another player's
    // character.
    sim::set_console_variable(L"BattlEye.Enabled", 1);
    EXPECT_TRUE(is_nil_refusal(begin(local(), sim::kStillsuit, 3),
                               "A local authoritative singleplayer character with BattlEye disabled is required."));
}

TEST_F(BeginPurchase, ATemplateInAnotherLetterCaseArmsTheGamesName) {
    // The name is given in another letter case; the bought stillsuit, found under the game's own
    // key, still arrives at grade 3, so the scope matched the game's spelling.
    const int64_t token = begin_scope(L"STILLSUIT_mk5", 3);
    ASSERT_NE(token, 0);
    EXPECT_TRUE(sim::buy(local(), exchange(), key(sim::kStillsuit), 1));
    EXPECT_EQ(sim::inventory(local()).at(0).grade, 3);
    EXPECT_EQ(end(token), kTrue);
}

// Trace: 2000 ms after begin the first scope is still fresh, so a second begin is refused as busy;
// at 2001 ms it is stale, the second scope opens with the next token and replaces it, so ending
// the first no longer matches.
TEST_F(BeginPurchase, AFreshScopeIsBusyUntilItIsOlderThan2000Milliseconds) {
    const int64_t first = begin_scope(sim::kStillsuit, 3);
    ModuleInGame::set_clock(ModuleInGame::clock() + 2000);
    EXPECT_TRUE(is_nil_refusal(begin(local(), sim::kCombatKnife, 4), kBusy));
    // The catalog cannot change under an armed scope either.
    EXPECT_TRUE(is_false_refusal(game.call("configureCatalog", {LuaValue::of("Stillsuit_Mk5:1")}),
                                 "The Exchange catalog cannot change during a purchase."));
    ModuleInGame::set_clock(ModuleInGame::clock() + 1);
    const int64_t second = begin_scope(sim::kCombatKnife, 4);
    EXPECT_EQ(second, first + 1);
    EXPECT_TRUE(is_false_refusal(end(first), kNoLongerMatches));
    EXPECT_TRUE(is_false_refusal(end(second), "The game did not grant an item for this purchase."));
}

// A Lua error between beginPurchase and endPurchase leaves the scope armed. While it is fresh it
// holds the catalog and the policy; once stale it holds neither.
TEST_F(BeginPurchase, AStaleScopeLocksNoConfiguration) {
    // A catalog entry and a policy string that are accepted once no fresh scope holds them.
    const LuaValue catalog = LuaValue::of("Stillsuit_Mk5:1");
    const LuaValue policy = LuaValue::of("*:1:1:0:0");
    const int64_t token = begin_scope(sim::kStillsuit, 3);
    ModuleInGame::set_clock(ModuleInGame::clock() + 2000);
    EXPECT_TRUE(is_false_refusal(game.call("configureCatalog", {catalog}),
                                 "The Exchange catalog cannot change during a purchase."));
    EXPECT_TRUE(is_false_refusal(game.call("configurePolicy", {policy}),
                                 "Merchant customization requires an idle local game session."));

    // One more millisecond makes the scope 2001 ms old and stale, so both configurations are
    // accepted.
    ModuleInGame::set_clock(ModuleInGame::clock() + 1);
    EXPECT_EQ(game.call("configureCatalog", {catalog}), kTrue);
    EXPECT_EQ(game.call("configurePolicy", {policy}), kTrue);
    // The stale scope still closes under its token, and nothing was granted under it.
    EXPECT_TRUE(is_false_refusal(end(token), "The game did not grant an item for this purchase."));
}

// A purchase that ran under the first scope frees it, so a second scope opens with no wait for
// staleness.
TEST_F(BeginPurchase, AScopeAPurchaseRanUnderIsFreeAtOnce) {
    const int64_t first = begin_scope(sim::kStillsuit, 3);
    ASSERT_TRUE(sim::buy(local(), exchange(), key(sim::kStillsuit), 1));
    const int64_t second = begin_scope(sim::kStillsuit, 4);
    EXPECT_NE(second, 0);
    // The first purchase's grant is forgotten with its scope.
    EXPECT_TRUE(is_false_refusal(end(first), kNoLongerMatches));
    // Token 0 matches no scope, so it is refused with the same text as a replaced token.
    EXPECT_TRUE(is_false_refusal(end(0), kNoLongerMatches));
}

// Without activate, beginPurchase is refused with the module's waiting status rather than by any
// argument check.
TEST(BeginPurchaseBeforeActivation, AnswersWithTheStatusText) {
    ModuleInGame game{L"before-activation"};
    ASSERT_TRUE(game.ready());
    const Reply reply = game.call(
        "beginPurchase", {address(game.world().localCharacter), LuaValue::of("Stillsuit_Mk5"), LuaValue::of(3)});
    EXPECT_TRUE(is_nil_refusal(reply, "Waiting for native item interfaces."));
}

}  // namespace
