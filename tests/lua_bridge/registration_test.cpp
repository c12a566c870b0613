// Registration of the native functions in the companion mod's Lua states, through the DLL.
#include <gtest/gtest.h>

#include <array>

#include "standin/ue4ss/standin.hpp"
#include "tests/support/loaded_module.hpp"
#include "tests/support/lua_reply.hpp"

namespace {

using namespace testsupport;
using RC::LuaMadeSimple::Lua;
using standin::LuaValue;

// Functions registered per Lua state. This matches the 13 pairs in
// TableFieldsAreTheRegisteredGlobals.
constexpr size_t kFunctionCount = 13;

// Fixture with three distinct Lua states. A fourth wrapper, firstAgain, shares states[0],
// modelling a loader that hands over the same state twice.
class Registration : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(module.loaded());
        // Only the mod is started here; no game-thread setup is done, because these tests look
        // only at registration.
        standin::start_cpp_mod(module.mod());
    }
    void TearDown() override {
        // Deletes all three raw states after each test, whatever the wrappers do.
        for (lua_State* state : states) standin::delete_lua_state(state);
    }

    LoadedModule module{L"registration"};
    std::array<lua_State*, 3> states{standin::new_lua_state(), standin::new_lua_state(), standin::new_lua_state()};
    Lua first{states[0]};
    Lua second{states[1]};
    Lua third{states[2]};
    // firstAgain wraps the same lua_State as first, so a start that receives both must serve that
    // state only once.
    Lua firstAgain{states[0]};
};

class ModNameRegistration : public Registration, public testing::WithParamInterface<const wchar_t*> {};

// Runs once per name below. Only the exact, case-sensitive name gets the functions and the table;
// each near miss gets neither.
TEST_P(ModNameRegistration, OnlyTheExactCompanionNameGetsFunctions) {
    const std::wstring name = GetParam();
    standin::fire_lua_start(module.mod(), name, first, second, third, nullptr);
    const bool expected = name == L"TVQ_Vaviviz_Direct";
    for (lua_State* state : states) {
        EXPECT_EQ(standin::registered_function_count(state), expected ? kFunctionCount : 0u);
        EXPECT_EQ(standin::get_global(state, "TVQExchangeNative").is_nil(), !expected);
    }
    // The success log line appears exactly when the name matched.
    EXPECT_EQ(module.log_text().find("Lua bridge registered") != std::string::npos, expected);
}

// The near misses are: all lowercase, all uppercase, one character short, one character extra, a
// leading space, a trailing no-break space, spaces instead of underscores, and the empty name.
INSTANTIATE_TEST_SUITE_P(Names, ModNameRegistration,
                         testing::Values(L"TVQ_Vaviviz_Direct", L"tvq_vaviviz_direct", L"TVQ_VAVIVIZ_DIRECT",
                                         L"TVQ_Vaviviz_Direc", L"TVQ_Vaviviz_DirectX", L" TVQ_Vaviviz_Direct",
                                         L"TVQ_Vaviviz_Direct\u00A0", L"TVQ Vaviviz Direct", L""));

// states[0] arrives twice but gets 13 functions and one executed chunk, not 26 and two. states[2]
// is in no slot, so it gets nothing, and the null fourth object is skipped.
TEST_F(Registration, ASharedStateIsServedOnceAndANullFourthObjectIsSkipped) {
    standin::fire_lua_start(module.mod(), L"TVQ_Vaviviz_Direct", first, firstAgain, second, nullptr);
    EXPECT_EQ(standin::registered_function_count(states[0]), kFunctionCount);
    EXPECT_EQ(standin::executed_chunk_count(states[0]), 1u);
    EXPECT_EQ(standin::registered_function_count(states[1]), kFunctionCount);
    EXPECT_EQ(standin::registered_function_count(states[2]), 0u);
}

// A non-null fourth object is served, so states[2] now gets its functions. The repeated states[0]
// is still served only once.
TEST_F(Registration, TheFourthObjectIsServedWhenPresent) {
    standin::fire_lua_start(module.mod(), L"TVQ_Vaviviz_Direct", first, second, firstAgain, &third);
    for (lua_State* state : states) {
        EXPECT_EQ(standin::registered_function_count(state), kFunctionCount);
        EXPECT_EQ(standin::executed_chunk_count(state), 1u);
    }
}

// Deduplication lasts for one start only. first fills all three slots and counts once per start,
// but two starts give 2 * 13 = 26.
TEST_F(Registration, EachLuaStartRegistersAgain) {
    standin::fire_lua_start(module.mod(), L"TVQ_Vaviviz_Direct", first, first, first, nullptr);
    standin::fire_lua_start(module.mod(), L"TVQ_Vaviviz_Direct", first, first, first, nullptr);
    EXPECT_EQ(standin::registered_function_count(states[0]), 2 * kFunctionCount);
}

// Each table field must be the very function stored under its own global name. The table's fields
// must also come in the order of this list.
TEST_F(Registration, TableFieldsAreTheRegisteredGlobals) {
    standin::fire_lua_start(module.mod(), L"TVQ_Vaviviz_Direct", first, first, first, nullptr);
    const std::pair<const char*, const char*> pairs[] = {
        {"activate", "TVQDirectVavivizActivate"},
        {"features", "TVQExchangeNativeFeatures"},
        {"describe", "TVQExchangeNativeDescribe"},
        {"capabilities", "TVQExchangeNativeCapabilities"},
        {"beginPurchase", "TVQExchangeNativeBeginPurchase"},
        {"endPurchase", "TVQExchangeNativeEndPurchase"},
        {"setPreviewGrade", "TVQExchangeNativeSetPreviewGrade"},
        {"previewBuyPrice", "TVQExchangeNativePreviewBuyPrice"},
        {"restorePreviewGrades", "TVQExchangeNativeRestorePreviewGrades"},
        {"windowMode", "TVQExchangeNativeWindowMode"},
        {"configureCatalog", "TVQExchangeNativeConfigureCatalog"},
        {"configurePrices", "TVQExchangeNativeConfigurePrices"},
        {"configurePolicy", "TVQExchangeNativeConfigurePolicy"},
    };
    const LuaValue table = standin::get_global(states[0], "TVQExchangeNative");
    ASSERT_EQ(table.kind, LuaValue::Kind::Table);
    // The table holds exactly these 13 fields and no more.
    ASSERT_EQ(table.table->fields.size(), std::size(pairs));
    size_t index = 0;
    for (const auto& [fieldName, global] : pairs) {
        const LuaValue function = standin::get_global(states[0], global);
        EXPECT_EQ(function.kind, LuaValue::Kind::Function) << global;
        EXPECT_EQ(field(table, fieldName), function) << fieldName;
        // index walks the stored fields in order, so a reordered registration fails here.
        EXPECT_EQ(table.table->fields[index++].first.string, fieldName);
    }
    // Distinct functions, not one shared entry point.
    EXPECT_FALSE(field(table, "activate") == field(table, "features"));
}

// The fault in states[1]'s chunk leaves states[0], served earlier, with its table and functions.
// states[1] gets no table, and states[2] is never reached. Only the failure line is logged.
TEST_F(Registration, ALuaLayerFailureIsLoggedAndEarlierStatesKeepTheirFunctions) {
    standin::fail_next(states[1], standin::LuaFault::ExecuteString);
    standin::fire_lua_start(module.mod(), L"TVQ_Vaviviz_Direct", first, second, third, nullptr);
    EXPECT_EQ(standin::registered_function_count(states[0]), kFunctionCount);
    EXPECT_FALSE(standin::get_global(states[0], "TVQExchangeNative").is_nil());
    EXPECT_TRUE(standin::get_global(states[1], "TVQExchangeNative").is_nil());
    EXPECT_EQ(standin::registered_function_count(states[2]), 0u);
    const std::string log = module.log_text();
    EXPECT_NE(log.find("[TVQ Vaviviz native] Lua identity bridge registration failed\r\n"), std::string::npos);
    EXPECT_EQ(log.find("Lua bridge registered"), std::string::npos);
}

// A failed function registration in states[0] leaves both it and states[1] at zero: the run stops
// at the first failure.
TEST_F(Registration, AFailedFunctionRegistrationStopsTheRegistration) {
    standin::fail_next(states[0], standin::LuaFault::RegisterFunction);
    standin::fire_lua_start(module.mod(), L"TVQ_Vaviviz_Direct", first, second, third, nullptr);
    EXPECT_EQ(standin::registered_function_count(states[0]), 0u);
    EXPECT_EQ(standin::registered_function_count(states[1]), 0u);
    EXPECT_NE(module.log_text().find("Lua identity bridge registration failed"), std::string::npos);
}

}  // namespace
