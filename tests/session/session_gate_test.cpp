// The reflected half of the session gate, against a simulated world. This binary runs twice: with
// "-nobattleye" on its command line (everything but SessionGateWithoutSwitch) and without it.
#include <gtest/gtest.h>

#include <cctype>
#include <cwchar>
#include <functional>
#include <new>

#include "game/guarded_memory.hpp"
#include "game/net_role.hpp"
#include "game/object_liveness.hpp"
#include "game/session_gate.hpp"
#include "standin/ue4ss/standin.hpp"
#include "tests/support/game_world.hpp"

namespace {

using namespace testsupport;
using standin::field_at;
using standin::UObject;

// Each test gets a fresh GameWorld whose default answers make its character allowed; verdicts are
// 1 allowed, 0 not the local player, and -1 refused.
class SessionGate : public testing::Test {
protected:
    void SetUp() override {
        // Every verdict in this fixture assumes the switch, so a launch without it stops each test
        // here instead of failing on wrong verdicts.
        ASSERT_TRUE(command_line_disables_battleye(GetCommandLineW())) << "run this suite with -nobattleye";
    }
    GameWorld world;
};

// With nothing changed, the verdict is 1, the character itself is passed as the world context, and
// the named console variable is read.
TEST_F(SessionGate, TheLocalSoloCharacterIsAllowed) {
    EXPECT_EQ(check_local_authority(world.character), 1);
    EXPECT_EQ(world.lastWorldContext, world.character);
    EXPECT_EQ(world.lastConsoleVariable, L"BattlEye.Enabled");
    // Each FString the gate builds for the game calls must be destroyed before it returns.
    EXPECT_EQ(standin::live_fstring_count(), 0u);
}

// verdict is the expected check_local_authority result; gameCallsExpected is the expected count of
// counted game calls.
struct Mutation {
    const char* what;
    std::function<void(GameWorld&)> apply;
    int verdict;
    int gameCallsExpected;  // -1: don't care
};

// Deriving from SessionGate makes each case also pass the switch check in SetUp.
class SessionGateMatrix : public SessionGate, public testing::WithParamInterface<Mutation> {};

// Applies one mutation to a fresh world, then checks the verdict, how far the gate got in calling
// the game, and that no FString outlived the check even after a fault.
TEST_P(SessionGateMatrix, Verdict) {
    GetParam().apply(world);
    EXPECT_EQ(check_local_authority(world.character), GetParam().verdict);
    if (GetParam().gameCallsExpected >= 0) {
        EXPECT_EQ(world.calls, GetParam().gameCallsExpected);
    }
    EXPECT_EQ(standin::live_fstring_count(), 0u);
}

using W = GameWorld;

// The call counts trace the gate's order: IsLocalPlayerController first, IsSoloPlay second,
// GetConsoleVariableIntValue third. Broken objects or pointers give -1 with no call, "not solo
// play" stops at two calls with 0, wrong roles give -1 after two calls, and a console variable of
// 1 runs all three and gives -1. Only the answer 1 counts as yes: 2 and 255 are refused.
INSTANTIATE_TEST_SUITE_P(
    Characters, SessionGateMatrix,
    testing::Values(
        Mutation{"character is a class default object",
                 [](W& w) { standin::set_object_flags(w.character, RC::Unreal::RF_ClassDefaultObject); }, -1, 0},
        Mutation{"character is being destroyed",
                 [](W& w) { standin::set_object_flags(w.character, RC::Unreal::RF_BeginDestroyed); }, -1, 0},
        Mutation{"controller is of another class",
                 [](W& w) { field_at<UObject*>(w.character, W::kCharacterControllerOffset) = w.guiLibraryDefault; },
                 -1, 0},
        Mutation{"controller is null",
                 [](W& w) { field_at<UObject*>(w.character, W::kCharacterControllerOffset) = nullptr; }, -1, 0},
        Mutation{"controller possesses another pawn",
                 [](W& w) { field_at<UObject*>(w.controller, W::kControllerPawnOffset) = w.spawn_other_player(); },
                 -1, 0},
        Mutation{"character role is autonomous proxy",
                 [](W& w) { field_at<uint8_t>(w.character, W::kRoleOffset) = ROLE_AutonomousProxy; }, -1,
                 2},
        Mutation{"controller role is simulated proxy",
                 [](W& w) { field_at<uint8_t>(w.controller, W::kRoleOffset) = ROLE_SimulatedProxy; }, -1,
                 2},
        Mutation{"not a local controller", [](W& w) { w.localControllerAnswer = 0; }, 0, 1},
        Mutation{"not a local controller, even with roles wrong",
                 [](W& w) {
                     // A local answer of 0 gives 0 even with a wrong role, since that answer is
                     // judged before roles.
                     w.localControllerAnswer = 0;
                     field_at<uint8_t>(w.character, W::kRoleOffset) = 0;
                 },
                 0, 1},
        Mutation{"local controller answers 2", [](W& w) { w.localControllerAnswer = 2; }, -1, 1},
        Mutation{"not solo play", [](W& w) { w.soloPlayAnswer = 0; }, 0, 2},
        Mutation{"solo play answers 255", [](W& w) { w.soloPlayAnswer = 255; }, -1, 2},
        Mutation{"console variable reads 1", [](W& w) { w.battlEyeEnabled = 1; }, -1, 3},
        Mutation{"console variable left unanswered", [](W& w) { w.consoleVariableAnswers = false; }, -1, 3},
        Mutation{"IsSoloPlay has a third parameter",
                 [](W& w) { standin::set_function_shape(w.isSoloPlay, 3, 16); }, -1, 1},
        Mutation{"IsSoloPlay takes a 24-byte block", [](W& w) { standin::set_function_shape(w.isSoloPlay, 2, 24); }, -1,
                 1},
        Mutation{"IsLocalPlayerController takes a 2-byte block",
                 [](W& w) { standin::set_function_shape(w.isLocalPlayerController, 1, 2); }, -1, 0},
        Mutation{"IsLocalPlayerController lost its native function",
                 [](W& w) { standin::free_object(w.isLocalPlayerController); }, -1, 0},
        Mutation{"console variable block of 19 bytes",
                 [](W& w) { standin::set_function_shape(w.getConsoleVariableIntValue, 2, 19); }, -1, 2},
        Mutation{"the system library's default object is missing",
                 [](W& w) { standin::free_object(w.systemLibraryDefault); }, -1, 2},
        Mutation{"the GUI library's default object is missing",
                 [](W& w) { standin::free_object(w.guiLibraryDefault); }, -1, 1},
        Mutation{"the game faults inside IsSoloPlay",
                 [](W& w) {
                     // The replaced handler does not count, so only IsLocalPlayerController is
                     // counted; the gate must catch the access fault and answer -1.
                     standin::set_function_handler(w.isSoloPlay, [](UObject*, void*) { write_to_unmapped_memory(); });
                 },
                 -1, 1},
        Mutation{"the game faults inside GetConsoleVariableIntValue",
                 [](W& w) {
                     // Counts stop at two for the same reason; the fault in the third call must
                     // still give -1.
                     standin::set_function_handler(w.getConsoleVariableIntValue, [](UObject*, void*) { write_to_unmapped_memory(); });
                 },
                 -1, 2},
        Mutation{"an allocation failure inside IsSoloPlay",
                 [](W& w) { standin::set_function_handler(w.isSoloPlay, [](UObject*, void*) { throw std::bad_alloc(); }); },
                 -1, 1},
        Mutation{"the loader's C++ exception inside GetConsoleVariableIntValue",
                 [](W& w) {
                     // Raises a noncontinuable exception with four parameters from inside the
                     // call, which the gate must catch like a hardware fault.
                     standin::set_function_handler(w.getConsoleVariableIntValue, [](UObject*, void*) {
                         const ULONG_PTR parameters[4] = {0x19930520, 0, 0, 0};
                         RaiseException(0xE06D7363u, EXCEPTION_NONCONTINUABLE, 4, parameters);
                     });
                 },
                 -1, 2},
        Mutation{"a software exception inside IsLocalPlayerController",
                 [](W& w) {
                     // The exception comes from the first game call; its replaced handler does not
                     // count, so world.calls stays 0 and the verdict is -1.
                     standin::set_function_handler(w.isLocalPlayerController,
                                                   [](UObject*, void*) { RaiseException(0xE0004242u, 0, 0, nullptr); });
                 },
                 -1, 0}),
    [](const testing::TestParamInfo<Mutation>& info) {
        // Same name mapping as above, e.g. "controller is null" becomes "controller_is_null".
        std::string name;
        for (const char* c = info.param.what; *c; ++c) name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
        return name;
    });

// A character owned by another player, with a non-local controller, gives 0, not -1.
TEST_F(SessionGate, AnotherPlayersCharacterIsNotOursWhateverElseHolds) {
    UObject* other = world.spawn_other_player();
    world.localControllerAnswer = 0;
    EXPECT_EQ(check_local_authority(other), 0);
}

// Null, an arbitrary address and a freed object each give -1 with no game call and no fault in the
// test process.
TEST_F(SessionGate, WildAndFreedPointersAreRefusedWithoutAFault) {
    EXPECT_EQ(check_local_authority(nullptr), -1);
    EXPECT_EQ(check_local_authority(reinterpret_cast<UObject*>(uintptr_t{0x12345678})), -1);
    UObject* gone = world.spawn_other_player();
    standin::free_object(gone);
    EXPECT_EQ(check_local_authority(gone), -1);
    EXPECT_EQ(world.calls, 0);
}

// Counts calls to the region query installed below, reset before each check.
size_t g_regionQueries = 0;
// Passes through to VirtualQuery, so the gate sees real memory while each query is counted.
size_t counting_region_query(const void* address, _MEMORY_BASIC_INFORMATION* region, size_t size) {
    ++g_regionQueries;
    return VirtualQuery(address, region, size);
}

// A controller pointer that is not 8-byte aligned is refused before anything reads at it: the
// gate looks at no more memory than for a null controller.
TEST_F(SessionGate, AMisalignedControllerIsNotFollowed) {
    // Adding 1, 4 or 12 to this address gives pointers that are not 8-byte aligned.
    const auto controller = reinterpret_cast<uintptr_t>(world.controller);
    const auto regionQueriesWithController = [&](uintptr_t address) {
        field_at<UObject*>(world.character, GameWorld::kCharacterControllerOffset) = reinterpret_cast<UObject*>(address);
        g_regionQueries = 0;
        // Installed only around one check and removed after, so later checks use the default
        // query.
        set_region_query(&counting_region_query);
        EXPECT_EQ(check_local_authority(world.character), -1);
        set_region_query(nullptr);
        return g_regionQueries;
    };
    // The null controller's query count is the baseline; a misaligned pointer must cost no more,
    // so no query was spent on the controller.
    const size_t forNull = regionQueriesWithController(0);
    for (const uintptr_t offset : {1, 4, 12}) {
        SCOPED_TRACE(offset);
        EXPECT_EQ(regionQueriesWithController(controller + offset), forNull);
    }
    EXPECT_EQ(world.calls, 0);
}

TEST_F(SessionGate, AGuardPageIsRefusedWithoutDisarmingIt) {
    // Touching a guard page faults once and clears the guard; the page is used as the character
    // and then as its controller, and both must be refused.
    void* page = VirtualAlloc(nullptr, 4096, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE | PAGE_GUARD);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(check_local_authority(static_cast<UObject*>(page)), -1);
    field_at<UObject*>(world.character, GameWorld::kCharacterControllerOffset) = static_cast<UObject*>(page);
    EXPECT_EQ(check_local_authority(world.character), -1);
    MEMORY_BASIC_INFORMATION info{};
    ASSERT_NE(VirtualQuery(page, &info, sizeof info), 0u);
    // The guard flag still being set proves nothing read the page.
    EXPECT_EQ(info.Protect, static_cast<DWORD>(PAGE_READWRITE | PAGE_GUARD));
    VirtualFree(page, 0, MEM_RELEASE);
}

// The verdict on the command line is kept with the text it was made on; the line read differently
// (here changed in place in the process's own buffer) is judged again.
TEST_F(SessionGate, ACommandLineChangedInPlaceIsJudgedAgain) {
    EXPECT_EQ(check_local_authority(world.character), 1);
    // Points into the process's own command-line buffer, so writing here changes what
    // GetCommandLineW returns.
    wchar_t* found = std::wcsstr(GetCommandLineW(), L"-nobattleye");
    ASSERT_NE(found, nullptr);
    // Puts the 'n' back on scope exit, so later tests in this binary still see the switch.
    struct Restore {
        wchar_t* at;
        ~Restore() { at[1] = L'n'; }
    } restore{found};
    // The line now reads "-xobattleye"; the verdict kept for the old text must not be reused, so
    // this gives -1.
    found[1] = L'x';
    EXPECT_EQ(check_local_authority(world.character), -1);
    found[1] = L'n';
    // The restored text is judged again and gives 1.
    EXPECT_EQ(check_local_authority(world.character), 1);
}

// An object is live for its own class or a base class, not for an unrelated or null class, and not
// once its destroyed flag is set.
TEST_F(SessionGate, LivenessFollowsClassAndFlags) {
    EXPECT_TRUE(is_live_object(world.character, world.characterClass));
    EXPECT_TRUE(is_live_object(world.character, world.actorClass));
    EXPECT_FALSE(is_live_object(world.character, world.controllerClass));
    EXPECT_FALSE(is_live_object(world.character, nullptr));
    // A class default object is not live even for its own class.
    EXPECT_FALSE(is_live_object(world.guiLibraryDefault, find_class_by_path(L"/Script/DuneSandbox.GUIBlueprintLibrary")));
    standin::set_object_flags(world.character, RC::Unreal::RF_FinishDestroyed);
    EXPECT_FALSE(is_live_object(world.character, world.characterClass));
}

// Runs only in the launch without the switch, which ASSERT checks.
TEST(SessionGateWithoutSwitch, AllowedSessionIsRefusedWithoutTheCommandLineSwitch) {
    ASSERT_FALSE(command_line_disables_battleye(GetCommandLineW()));
    GameWorld world;
    // The missing switch alone refuses an otherwise allowed session with -1.
    EXPECT_EQ(check_local_authority(world.character), -1);
    EXPECT_EQ(world.calls, 2);  // asked who is local and solo, never the console variable
    world.localControllerAnswer = 0;
    // A non-local controller still gives 0, since that is judged before the switch.
    EXPECT_EQ(check_local_authority(world.character), 0);
}

}  // namespace
