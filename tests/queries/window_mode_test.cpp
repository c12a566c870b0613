// windowMode: the merchant window's buy or sell state, trusted only between its two anchors.
#include <gtest/gtest.h>

#include "lua_bridge/native_functions.hpp"
#include "tests/previews/preview_world.hpp"
#include "tests/support/lua_reply.hpp"

namespace {

using namespace testsupport;
using standin::LuaValue;

class WindowMode : public testing::Test {
protected:
    void SetUp() override {
        // windowMode checks the class name and these two properties. At offsets 1208 and 1224,
        // each 8 bytes wide, they leave a gap at 1216 where the mode byte is read.
        windowClass = standin::define_class(L"/Script/DuneSandbox.VendingMachineWindow");
        standin::define_property(windowClass, L"m_CurrentSelectedItemData", 1208, 8);
        standin::define_property(windowClass, L"m_BuySellQuantityDialogContentClass", 1224, 8);
        window = standin::spawn_object(windowClass, nullptr, 0x600);
    }
    void TearDown() override { standin::delete_lua_state(state); }
    Reply mode(const std::vector<LuaValue>& arguments) {
        return standin::call_function(state, LuaValue::of(&lua_window_mode), arguments);
    }
    Reply mode(standin::UObject* object) { return mode({LuaValue::of(reinterpret_cast<int64_t>(object))}); }
    // This byte sits between the end of m_CurrentSelectedItemData (1208 + 8) and the start of
    // m_BuySellQuantityDialogContentClass at 1224.
    uint8_t& mode_byte() { return standin::field_at<uint8_t>(window, 1216); }

    PreviewWorld world;
    standin::UClass* windowClass = nullptr;
    standin::UObject* window = nullptr;
    lua_State* state = standin::new_lua_state();
};

TEST_F(WindowMode, BuyingAndSelling) {
    mode_byte() = 1;
    EXPECT_EQ(mode(window), Reply{LuaValue::of("buy")});
    mode_byte() = 2;
    EXPECT_EQ(mode(window), Reply{LuaValue::of("sell")});
    // Only 1 and 2 have names; 0, 3 and 255 each draw the same refusal.
    for (uint8_t unknown : {uint8_t{0}, uint8_t{3}, uint8_t{255}}) {
        mode_byte() = unknown;
        EXPECT_TRUE(is_nil_refusal(mode(window), "The merchant mode is unavailable."));
    }
}

TEST_F(WindowMode, ArgumentsAndReadinessShareOneMessage) {
    constexpr char kRequired[] = "A live merchant window is required.";
    // Two arguments, a string argument and unready purchase hooks all give the same message.
    EXPECT_TRUE(is_nil_refusal(mode({LuaValue::of(1), LuaValue::of(2)}), kRequired));
    EXPECT_TRUE(is_nil_refusal(mode({LuaValue::of("window")}), kRequired));
    bridgeState.purchaseHooksReady = 0;
    EXPECT_TRUE(is_nil_refusal(mode(window), kRequired));
}

TEST_F(WindowMode, AMovedUpperAnchorIsNotTrusted) {
    mode_byte() = 1;
    // This second class of the same name starts its upper property at 1232 instead of 1224. The
    // mode byte is set to a valid 1, so only the anchor check can refuse it.
    standin::UClass* moved = standin::define_class(L"/Script/DuneSandbox.VendingMachineWindow");
    standin::define_property(moved, L"m_CurrentSelectedItemData", 1208, 8);
    standin::define_property(moved, L"m_BuySellQuantityDialogContentClass", 1232, 8);
    standin::UObject* movedWindow = standin::spawn_object(moved, nullptr, 0x600);
    standin::field_at<uint8_t>(movedWindow, 1216) = 1;
    EXPECT_TRUE(is_nil_refusal(mode(movedWindow), "The merchant mode anchor changed."));
}

TEST_F(WindowMode, AMovedOrResizedLowerAnchorIsALayoutChange) {
    standin::UClass* resized = standin::define_class(L"/Script/DuneSandbox.VendingMachineWindow");
    // Size 16 makes the lower property end at 1224, covering the mode byte. That is reported as a
    // layout change, unlike a moved upper anchor.
    standin::define_property(resized, L"m_CurrentSelectedItemData", 1208, 16);
    standin::define_property(resized, L"m_BuySellQuantityDialogContentClass", 1224, 8);
    EXPECT_TRUE(is_nil_refusal(mode(standin::spawn_object(resized, nullptr, 0x600)), "The merchant window layout changed."));
}

TEST_F(WindowMode, OnlyLiveWindowsAreRead) {
    // A character, an unmapped address and a window flagged RF_BeginDestroyed all get the
    // layout-change message rather than messages of their own.
    EXPECT_TRUE(is_nil_refusal(mode(world.character), "The merchant window layout changed."));
    EXPECT_TRUE(is_nil_refusal(mode({LuaValue::of(int64_t{0x7FFF00000000})}), "The merchant window layout changed."));
    standin::set_object_flags(window, RC::Unreal::RF_BeginDestroyed);
    EXPECT_TRUE(is_nil_refusal(mode(window), "The merchant window layout changed."));
}

}  // namespace
