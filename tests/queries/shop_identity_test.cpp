// describe: the identity of a shop entry, read-only.
#include <gtest/gtest.h>

#include <functional>

#include "lua_bridge/native_functions.hpp"
#include "tests/previews/preview_world.hpp"
#include "tests/support/lua_reply.hpp"

namespace {

using namespace testsupport;
using standin::LuaValue;

class ShopIdentity : public testing::Test {
protected:
    void SetUp() override {
        // describe gives the game-thread refusal unless directPurchaseReady is set. bridgeState
        // lies outside the fixture, so TearDown turns the flag back off for the next test.
        bridgeState.directPurchaseReady = 1;
        // As the first test's reply shows, this makes a preview for Item_Rifle_3 with grade 4 and
        // price 1250; stock is then written into the preview directly.
        preview = world.new_preview(L"Item_Rifle_3", 4, 1250);
        PreviewWorld::field<int32_t>(preview, kPreviewStockOffset) = 7;
    }
    void TearDown() override {
        bridgeState.directPurchaseReady = 0;
        standin::delete_lua_state(state);
    }
    Reply describe(const std::vector<LuaValue>& arguments) {
        return standin::call_function(state, LuaValue::of(&lua_describe), arguments);
    }
    Reply describe(uint64_t address) { return describe({LuaValue::of(static_cast<int64_t>(address))}); }

    PreviewWorld world;
    uint64_t preview = 0;
    // Created at construction and deleted in TearDown.
    lua_State* state = standin::new_lua_state();
};

TEST_F(ShopIdentity, ALiveShopEntryIsDescribedKeyByKey) {
    const Reply reply = describe(preview);
    ASSERT_EQ(reply.size(), 1u);
    const LuaValue& t = reply[0];
    // The reply table is created with room for nine record fields, although only eight keys are
    // set.
    EXPECT_EQ(t.table->recordSizeHint, 9);
    EXPECT_EQ(keys_of(t), (std::vector<std::string>{"id", "shopAddress", "itemAddress", "readOnly", "gradeAvailable",
                                                    "quality", "price", "currentStock"}));
    EXPECT_EQ(field(t, "id"), LuaValue::of("Item_Rifle_3"));
    EXPECT_EQ(field(t, "shopAddress"), LuaValue::of(static_cast<int64_t>(preview)));
    EXPECT_EQ(field(t, "itemAddress"), LuaValue::of(static_cast<int64_t>(world.item_of(preview))));
    EXPECT_EQ(field(t, "readOnly"), LuaValue::of(true));
    EXPECT_EQ(field(t, "gradeAvailable"), LuaValue::of(true));
    EXPECT_EQ(field(t, "quality"), LuaValue::of(4));
    EXPECT_EQ(field(t, "price"), LuaValue::of(1250));
    EXPECT_EQ(field(t, "currentStock"), LuaValue::of(7));
}

TEST_F(ShopIdentity, BoundaryValuesAreAccepted) {
    // -1 and 1,000,000,000 sit on the edges of the accepted ranges; the refusal cases show that -2
    // and 1,000,000,001 fail.
    PreviewWorld::field<int32_t>(preview, kPreviewStockOffset) = -1;
    PreviewWorld::field<int32_t>(preview, kPreviewPriceOffset) = 1000000000;
    // With purchase hooks not ready, describe still answers but reports gradeAvailable as false,
    // and readOnly stays true.
    bridgeState.purchaseHooksReady = 0;
    const Reply reply = describe(preview);
    ASSERT_EQ(reply.size(), 1u);
    EXPECT_EQ(field(reply[0], "currentStock"), LuaValue::of(-1));
    EXPECT_EQ(field(reply[0], "price"), LuaValue::of(1000000000));
    EXPECT_EQ(field(reply[0], "gradeAvailable"), LuaValue::of(false));
    EXPECT_EQ(field(reply[0], "readOnly"), LuaValue::of(true));
}

struct IdentityRefusal {
    const char* what;
    // apply may change the world or the preview, and it returns the address describe is then
    // given.
    std::function<uint64_t(PreviewWorld&, uint64_t)> apply;
    const char* message;
};

class ShopIdentityRefusals : public ShopIdentity, public testing::WithParamInterface<IdentityRefusal> {};

TEST_P(ShopIdentityRefusals, Message) {
    const uint64_t address = GetParam().apply(world, preview);
    EXPECT_TRUE(is_nil_refusal(describe(address), GetParam().message));
}

using PW = PreviewWorld;
// Shared by the grade, price and stock refusals.
constexpr char kRange[] = "Shop price or stock is outside the supported range.";
INSTANTIATE_TEST_SUITE_P(
    Cases, ShopIdentityRefusals,
    testing::Values(
        IdentityRefusal{"misaligned", [](PW&, uint64_t) { return uint64_t{0x10004}; }, "Invalid shop address."},
        IdentityRefusal{"low", [](PW&, uint64_t) { return uint64_t{0xFFF8}; }, "Invalid shop address."},
        IdentityRefusal{"negative", [](PW&, uint64_t) { return ~uint64_t{7}; }, "Invalid shop address."},
        IdentityRefusal{"unreadable", [](PW&, uint64_t) { return uint64_t{0x7FFF00000000}; }, "Shop item is no longer readable."},
        IdentityRefusal{"other_class",
                        [](PW& w, uint64_t) { return reinterpret_cast<uint64_t>(standin::spawn_object(w.characterClass, nullptr, 0x200)); },
                        "Object is not a live ShopItemGuiData."},
        IdentityRefusal{"misaligned_item", [](PW&, uint64_t p) { PW::field<uint64_t>(p, kPreviewItemOffset) += 4; return p; },
                        "Shop template identity is unavailable."},
        IdentityRefusal{"null_item", [](PW&, uint64_t p) { PW::field<uint64_t>(p, kPreviewItemOffset) = 0; return p; },
                        "Shop template identity is unavailable."},
        IdentityRefusal{"none_template",
                        [](PW& w, uint64_t p) { PW::field<NameKey>(w.item_of(p), kItemTemplateOffset) = 0; return p; },
                        "Shop template name is invalid."},
        IdentityRefusal{"unknown_index",
                        [](PW& w, uint64_t p) { PW::field<NameKey>(w.item_of(p), kItemTemplateOffset) = 0x7FFFFFF0; return p; },
                        "Shop template name is invalid."},
        IdentityRefusal{"grade_6", [](PW& w, uint64_t p) { PW::field<uint8_t>(w.item_of(p), kItemGradeOffset) = 6; return p; }, kRange},
        IdentityRefusal{"negative_price", [](PW&, uint64_t p) { PW::field<int32_t>(p, kPreviewPriceOffset) = -1; return p; }, kRange},
        IdentityRefusal{"price_over", [](PW&, uint64_t p) { PW::field<int32_t>(p, kPreviewPriceOffset) = 1000000001; return p; }, kRange},
        IdentityRefusal{"stock_under", [](PW&, uint64_t p) { PW::field<int32_t>(p, kPreviewStockOffset) = -2; return p; }, kRange},
        IdentityRefusal{"stock_over", [](PW&, uint64_t p) { PW::field<int32_t>(p, kPreviewStockOffset) = 1000001; return p; }, kRange}),
    [](const testing::TestParamInfo<IdentityRefusal>& info) { return std::string(info.param.what); });

TEST_F(ShopIdentity, ReadinessAndArgumentsComeFirst) {
    // A missing argument and a string in place of an integer share one refusal.
    EXPECT_TRUE(is_nil_refusal(describe(std::vector<LuaValue>{}), "Pass one ShopItemGuiData address."));
    EXPECT_TRUE(is_nil_refusal(describe({LuaValue::of("1")}), "Pass one ShopItemGuiData address."));
    bridgeState.directPurchaseReady = 0;
    // Clearing directPurchaseReady gives the same game-thread refusal as running off the game
    // thread.
    EXPECT_TRUE(is_nil_refusal(describe(preview), "The Exchange identity query requires the game thread."));
    bridgeState.directPurchaseReady = 1;
    standin::set_game_thread(GetCurrentThreadId() + 1);
    // Even with an empty argument list, the refusal names the game thread, so the thread check
    // runs before the argument check.
    EXPECT_TRUE(is_nil_refusal(describe(std::vector<LuaValue>{}), "The Exchange identity query requires the game thread."));
}

}  // namespace
