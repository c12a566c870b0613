// setPreviewGrade and restorePreviewGrades through main.dll while the simulated game changes its
// shop previews by itself: previews come and go, items are replaced and handed over, and freed
// objects' memory is handed out again. Runs as `sim.exe -nobattleye --gtest_filter=*PreviewsInGame*`.
#include <gtest/gtest.h>

#include "sim/item_instance.hpp"
#include "sim/name_keys.hpp"
#include "sim/shop_preview_layout.hpp"
#include "sim/world_content.hpp"
#include "sim/world_controls.hpp"
#include "sim/world_readings.hpp"
#include "tests/purchase/module_in_game.hpp"

namespace {

using namespace purchasetest;
using RC::Unreal::UObject;

const Reply kTrue{LuaValue::of(true)};

class PreviewsInGame : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(game.ready());
        ASSERT_EQ(game.call("activate"), kTrue) << game.log();
    }
    UObject* exchange() const { return game.world().merchants.back(); }
    UObject* stillsuit_preview() const { return sim::preview(exchange(), sim::name_key(sim::kStillsuit)); }
    static UObject* item_of(UObject* preview) { return sim::shop_field<UObject*>(preview, sim::kShopItemItemOffset); }
    static uint8_t grade_of(UObject* item) { return sim::view_item(item).grade; }
    Reply set_grade(UObject* preview, int64_t grade) {
        return game.call("setPreviewGrade", {address(preview), LuaValue::of(grade)});
    }
    Reply restore() { return game.call("restorePreviewGrades"); }

    ModuleInGame game{L"previews-in-game"};
};

// The game shows the item in a second preview, the module changes it through both, and the game
// closes the one used last: the restore still puts the item's grade back.
TEST_F(PreviewsInGame, AGradeIsRestoredAfterThePreviewUsedLastWasClosed) {
    UObject* offer = stillsuit_preview();
    UObject* item = item_of(offer);
    UObject* detail = sim::add_preview_of(offer);
    ASSERT_EQ(set_grade(offer, 3), kTrue);
    ASSERT_EQ(set_grade(detail, 5), kTrue);
    sim::close_preview(detail);
    EXPECT_EQ(restore(), Reply{LuaValue::of(1)});
    EXPECT_EQ(grade_of(item), 0);
}

// The game replaced the offer's item; the new one took the old one's memory and happens to show
// the grade the module wrote. It is not the item the module changed and keeps its grade.
TEST_F(PreviewsInGame, AnItemTheGameReplacedInPlaceIsLeftAlone) {
    UObject* offer = sim::add_offer(exchange(), sim::name_key(sim::kSandbikeEngine), 4, 3);
    ASSERT_NE(offer, nullptr);
    UObject* item = item_of(offer);
    ASSERT_EQ(set_grade(offer, 4), kTrue);
    UObject* renewed = sim::renew_offer_item(exchange(), sim::name_key(sim::kSandbikeEngine));
    ASSERT_EQ(renewed, item) << "the loader's pool hands the freed memory out again";
    EXPECT_EQ(restore(), Reply{LuaValue::of(0)});
    EXPECT_EQ(grade_of(renewed), 4);
}

// The game handed the previewed item itself to the player: the grade the module wrote for show is
// taken back, so the player keeps the grade the game gave the item.
TEST_F(PreviewsInGame, AHandedOverItemGetsTheGameGradeBack) {
    UObject* offer = stillsuit_preview();
    ASSERT_EQ(set_grade(offer, 5), kTrue);
    UObject* handed = sim::hand_offer_item_to(exchange(), sim::name_key(sim::kStillsuit), game.world().localCharacter);
    ASSERT_NE(handed, nullptr);
    ASSERT_EQ(sim::view_item(handed).owner, game.world().localCharacter);
    EXPECT_EQ(restore(), Reply{LuaValue::of(1)});
    EXPECT_EQ(grade_of(handed), 0);
    EXPECT_EQ(grade_of(item_of(offer)), 0);
}

// A preview the game closed whose memory now holds another object (the item of a new offer):
// restoring finds the changed item itself and leaves the new one alone.
TEST_F(PreviewsInGame, AClosedPreviewsMemoryHoldingAnotherObjectIsNotTouched) {
    UObject* offer = stillsuit_preview();
    UObject* detail = sim::add_preview_of(offer);
    ASSERT_EQ(set_grade(detail, 2), kTrue);
    sim::close_preview(detail);
    UObject* other = sim::add_offer(exchange(), sim::name_key(sim::kWaterFlask), 2, 5);
    ASSERT_NE(other, nullptr);
    ASSERT_EQ(item_of(other), detail) << "the loader's pool hands the freed memory out again";
    EXPECT_EQ(restore(), Reply{LuaValue::of(1)}) << "the item itself is found";
    EXPECT_EQ(grade_of(item_of(offer)), 0);
    EXPECT_EQ(grade_of(item_of(other)), 2);
}

}  // namespace
