// The module's life as the loader drives it, through the real DLL boundary.
#include <gtest/gtest.h>

#include "standin/ue4ss/standin.hpp"
#include "tests/support/loaded_module.hpp"
#include "tests/support/lua_reply.hpp"

namespace {

using namespace testsupport;
using standin::LuaValue;

// Fixture with the game thread set but the mod not started. Each test calls start() and
// register_lua() itself, in the order it needs.
class ModuleLifecycle : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(module.loaded());
        standin::make_current_thread_game_thread();
    }
    void TearDown() override { standin::delete_lua_state(state); }

    void start() { standin::start_cpp_mod(module.mod()); }
    void register_lua() { standin::fire_lua_start(module.mod(), L"TVQ_Vaviviz_Direct", lua, lua, lua, nullptr); }
    // Returns nil unless the call gave exactly one value, so a refusal or malformed reply fails
    // the checks on the record's fields.
    LuaValue capabilities() {
        const Reply reply = standin::call_global(state, "TVQExchangeNativeCapabilities", {});
        return reply.size() == 1 ? reply[0] : LuaValue::nil();
    }

    LoadedModule module{L"lifecycle"};
    lua_State* state = standin::new_lua_state();
    RC::LuaMadeSimple::Lua lua{state};
};

// Descriptors 0 to 4 are read as the loader reads them. The log holds exactly the loader line and
// the construction line.
TEST_F(ModuleLifecycle, IdentifiesItselfToTheLoaderAndLogsConstruction) {
    start();
    ASSERT_NE(module.mod().mod, nullptr);
    // The loader reads the descriptors through its own (MSVC) layout of the base class.
    EXPECT_EQ(standin::mod_descriptor(module.mod(), 0), L"TVQ Vaviviz");
    EXPECT_EQ(standin::mod_descriptor(module.mod(), 1), L"1.4.1");
    EXPECT_EQ(standin::mod_descriptor(module.mod(), 2), L"Independent merchant selling, Exchange stock and search controls");
    EXPECT_EQ(standin::mod_descriptor(module.mod(), 3), L"Quillmarsh Tinkers Guild");
    EXPECT_EQ(standin::mod_descriptor(module.mod(), 4), L"3.0.1");
    EXPECT_EQ(module.log_text(), std::string(kLoaderFoundLine) + "[TVQ Vaviviz native] constructed; independent native Vaviviz\r\n");
}

// gameReady and features change only at fire_unreal_init. The log then lists construction,
// registration and the waiting status in that order.
TEST_F(ModuleLifecycle, GameReadySelectsEveryOptionAndLogsTheStatus) {
    start();
    register_lua();
    EXPECT_FALSE(field(capabilities(), "gameReady").boolean);
    EXPECT_TRUE(is_nil_refusal(standin::call_global(state, "TVQExchangeNativeFeatures", {}),
                               "The Vaviviz package selection is not ready."));

    standin::fire_unreal_init(module.mod());

    EXPECT_TRUE(field(capabilities(), "gameReady").boolean);
    const Reply features = standin::call_global(state, "TVQExchangeNativeFeatures", {});
    ASSERT_EQ(features.size(), 1u);
    EXPECT_TRUE(field(features[0], "all").boolean);
    EXPECT_TRUE(field(features[0], "sales").boolean);
    for (const auto& [key, value] : field(features[0], "categories").table->fields) {
        EXPECT_TRUE(value.boolean) << key.string;
    }
    EXPECT_EQ(module.log_text(),
              std::string(kLoaderFoundLine) +
                  "[TVQ Vaviviz native] constructed; independent native Vaviviz\r\n"
              "[TVQ Vaviviz native] TVQ Vaviviz Lua bridge registered\r\n"
              "[TVQ Vaviviz native] Waiting for native item interfaces.\r\n");
}

// After uninstall, every readiness flag reads false, and "uninstalled" is the last log line.
TEST_F(ModuleLifecycle, TeardownBeforeActivationClearsReadinessAndLogsUninstalled) {
    start();
    register_lua();
    standin::fire_unreal_init(module.mod());
    standin::uninstall_cpp_mod(module.mod());

    const LuaValue after = capabilities();
    EXPECT_FALSE(field(after, "gameReady").boolean);
    EXPECT_FALSE(field(after, "grade").boolean);
    EXPECT_FALSE(field(after, "priceFloor").boolean);
    const std::string log = module.log_text();
    const std::string last = "[TVQ Vaviviz native] uninstalled\r\n";
    ASSERT_GE(log.size(), last.size());
    // Compares only the tail of the log, so earlier lines can vary.
    EXPECT_EQ(log.substr(log.size() - last.size()), last);
    // The functions stay registered in Lua and keep refusing game work once the game is gone.
    EXPECT_TRUE(is_nil_refusal(standin::call_global(state, "TVQDirectVavivizActivate", {}),
                               "Native merchant activation requires the game thread."));
}

// Uninstall runs while another thread id is marked as the game thread, and it still finishes and
// logs. The game thread is restored before the capabilities call.
TEST_F(ModuleLifecycle, TeardownOffTheGameThreadStillCompletes) {
    start();
    register_lua();
    standin::fire_unreal_init(module.mod());
    standin::set_game_thread(GetCurrentThreadId() + 1);
    standin::uninstall_cpp_mod(module.mod());
    standin::make_current_thread_game_thread();
    EXPECT_FALSE(field(capabilities(), "gameReady").boolean);
    EXPECT_NE(module.log_text().find("[TVQ Vaviviz native] uninstalled\r\n"), std::string::npos);
}

// Passing null to uninstallMod leaves the log unchanged.
TEST_F(ModuleLifecycle, UninstallOfNullDoesNothing) {
    start();
    const std::string before = module.log_text();
    module.mod().uninstallMod(nullptr);
    EXPECT_EQ(module.log_text(), before);
}

// A second start after uninstall keeps the feature selection with no new fire_unreal_init, but
// every readiness flag is false again.
TEST_F(ModuleLifecycle, ASecondModObjectKeepsTheOptionsButWaitsForTheGame) {
    start();
    register_lua();
    standin::fire_unreal_init(module.mod());
    standin::uninstall_cpp_mod(module.mod());

    start();
    const Reply features = standin::call_global(state, "TVQExchangeNativeFeatures", {});
    ASSERT_EQ(features.size(), 1u);
    EXPECT_TRUE(field(features[0], "all").boolean);
    EXPECT_TRUE(field(field(features[0], "categories"), "weapons").boolean);
    const LuaValue caps = capabilities();
    EXPECT_FALSE(field(caps, "gameReady").boolean);
    EXPECT_FALSE(field(caps, "grade").boolean);
    EXPECT_FALSE(field(caps, "priceFloor").boolean);
}

}  // namespace
