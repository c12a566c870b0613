// Choosing a grade in a shop preview and restoring every preview.
#include <gtest/gtest.h>

#include "lua_bridge/native_functions.hpp"
#include "previews/preview_restore.hpp"
#include "tests/previews/preview_world.hpp"
#include "tests/support/lua_reply.hpp"

namespace {

using namespace testsupport;
using standin::LuaValue;

// There is no SetUp, so each test makes the previews it needs. The Lua state is deleted in
// TearDown, before the world member is destroyed.
class PreviewGrade : public testing::Test {
protected:
    void TearDown() override { standin::delete_lua_state(state); }
    // Calls lua_set_preview_grade with the preview address and the grade, both as integers.
    Reply set_grade(uint64_t preview, int64_t grade) {
        return standin::call_function(state, LuaValue::of(&lua_set_preview_grade),
                                      {LuaValue::of(static_cast<int64_t>(preview)), LuaValue::of(grade)});
    }
    // lua_restore_preview_grades takes no arguments and answers the number of entries it put back.
    Reply restore() { return standin::call_function(state, LuaValue::of(&lua_restore_preview_grades), {}); }
    // The grade lives on the item the preview points to, not on the preview itself, so it is read
    // through item_of.
    uint8_t grade_of(uint64_t preview) { return PreviewWorld::field<uint8_t>(world.item_of(preview), kItemGradeOffset); }

    PreviewWorld world;
    lua_State* state = standin::new_lua_state();
};

// Grade 1 is saved on the first call only. The write of 4 updates the same entry, so a single
// entry exists and restore writes 1 back. Restore also empties the registry, so a second restore
// counts 0.
TEST_F(PreviewGrade, GradesAreShownAndTheFirstSavedGradeIsRestored) {
    const uint64_t preview = world.new_preview(L"Item_Rifle", 1, 100);
    EXPECT_EQ(set_grade(preview, 3), Reply{LuaValue::of(true)});
    EXPECT_EQ(grade_of(preview), 3);
    EXPECT_EQ(set_grade(preview, 4), Reply{LuaValue::of(true)});
    EXPECT_EQ(grade_of(preview), 4);
    ASSERT_EQ(bridgeState.gradePreviews.size(), 1u);
    EXPECT_EQ(restore(), Reply{LuaValue::of(1)});
    EXPECT_EQ(grade_of(preview), 1);
    EXPECT_TRUE(bridgeState.gradePreviews.empty());
    EXPECT_EQ(restore(), Reply{LuaValue::of(0)});
}

// Writing grade 2 over grade 2 changes nothing, yet the call still answers true and records an
// entry.
TEST_F(PreviewGrade, TheSameGradeIsStillWrittenAndAnswersTrue) {
    const uint64_t preview = world.new_preview(L"Item_Rifle", 2, 100);
    EXPECT_EQ(set_grade(preview, 2), Reply{LuaValue::of(true)});
    EXPECT_EQ(bridgeState.gradePreviews.size(), 1u);
}

// The item now shows 2, which is neither the saved 1 nor the shown 3. The module refuses to write,
// and restore leaves the 2 alone and counts 0.
TEST_F(PreviewGrade, AGradeTheGameChangedIsLeftAlone) {
    const uint64_t preview = world.new_preview(L"Item_Rifle", 1, 100);
    ASSERT_EQ(set_grade(preview, 3), Reply{LuaValue::of(true)});
    PreviewWorld::field<uint8_t>(world.item_of(preview), kItemGradeOffset) = 2;
    EXPECT_TRUE(is_false_refusal(set_grade(preview, 4), "Another system changed this shop preview."));
    EXPECT_EQ(restore(), Reply{LuaValue::of(0)});
    EXPECT_EQ(grade_of(preview), 2);
}

// Both previews point at the first preview's item. The entry is shared per item: its guiData moves
// to the preview used last, the saved grade stays the first one read (1), and the shown grade
// becomes 5.
TEST_F(PreviewGrade, TwoPreviewsOfOneItemShareAnEntry) {
    const uint64_t first = world.new_preview(L"Item_Rifle", 1, 100);
    const uint64_t second = world.new_preview(L"Item_Rifle", 1, 100);
    PreviewWorld::field<uint64_t>(second, kPreviewItemOffset) = world.item_of(first);
    EXPECT_EQ(set_grade(first, 3), Reply{LuaValue::of(true)});
    EXPECT_EQ(set_grade(second, 5), Reply{LuaValue::of(true)});
    ASSERT_EQ(bridgeState.gradePreviews.size(), 1u);
    EXPECT_EQ(bridgeState.gradePreviews[0].guiData, second);
    EXPECT_EQ(bridgeState.gradePreviews[0].savedGrade, 1);
    EXPECT_EQ(bridgeState.gradePreviews[0].shownGrade, 5);
}

// The earlier refusals come back before anything is read or written. Each later step breaks one
// more check to show where it falls in the order.
TEST_F(PreviewGrade, RefusalsInOrder) {
    const uint64_t preview = world.new_preview(L"Item_Rifle", 1, 100);
    EXPECT_TRUE(is_false_refusal(set_grade(preview, 6), "Invalid preview grade."));
    EXPECT_TRUE(is_false_refusal(set_grade(preview, -1), "Invalid preview grade."));
    // An address of 0xFFFF gets the same refusal as an out-of-range grade.
    EXPECT_TRUE(is_false_refusal(set_grade(0xFFFF, 1), "Invalid preview grade."));
    // A wild, unmapped address gets the refusal for a preview that cannot be read.
    EXPECT_TRUE(is_false_refusal(set_grade(0x7FFF00000000, 1), "Only an unsaved, unowned shop preview can change grade."));
    EXPECT_TRUE(is_false_refusal(
        standin::call_function(state, LuaValue::of(&lua_set_preview_grade), {LuaValue::of(1), LuaValue::of("2")}),
        "Pass a shop preview and grade."));
    // With purchase hooks not ready, the call answers with lastMessage. It does so even for grade
    // 6, so this check comes before the grade range check.
    lastMessage = "Waiting for native item interfaces.";
    bridgeState.purchaseHooksReady = 0;
    EXPECT_TRUE(is_false_refusal(set_grade(preview, 6), "Waiting for native item interfaces."));
    EXPECT_TRUE(bridgeState.gradePreviews.empty());
    EXPECT_EQ(grade_of(preview), 1);
}

// The item is made read-only. An entry is still made, and its shown grade stays at the saved 1
// because the write failed.
TEST_F(PreviewGrade, AnUnwritableItemKeepsItsEntryUnchanged) {
    const uint64_t preview = world.new_preview(L"Item_Rifle", 1, 100);
    DWORD old = 0;
    ASSERT_TRUE(VirtualProtect(reinterpret_cast<void*>(world.item_of(preview)), PreviewWorld::kItemSize, PAGE_READONLY, &old));
    EXPECT_TRUE(is_false_refusal(set_grade(preview, 3), "The preview is no longer writable."));
    ASSERT_EQ(bridgeState.gradePreviews.size(), 1u);
    EXPECT_EQ(bridgeState.gradePreviews[0].shownGrade, 1);
}

// Every filler entry names a different item, so the preview's own item would be one entry past the
// limit. Freeing one slot lets it in.
TEST_F(PreviewGrade, TheRegistryHoldsAtMost16384Items) {
    const uint64_t preview = world.new_preview(L"Item_Rifle", 1, 100);
    const NameKey templateName = PreviewWorld::name_key(L"Item_Rifle");
    // Entries for other items fill the registry; the preview's own item is the one too many.
    for (size_t i = 0; i < kPreviewRegistryLimit; ++i) {
        bridgeState.gradePreviews.push_back({preview, 0x100000 + i * 8, templateName, 1, 1});
    }
    EXPECT_TRUE(is_false_refusal(set_grade(preview, 3), "Too many shop previews are open."));
    bridgeState.gradePreviews.pop_back();
    EXPECT_EQ(set_grade(preview, 3), Reply{LuaValue::of(true)});
}

// The game thread is set to a thread id that differs from the one running the test.
TEST_F(PreviewGrade, RestoringNeedsTheGameThread) {
    standin::set_game_thread(GetCurrentThreadId() + 1);
    EXPECT_TRUE(is_false_refusal(restore(), "Shop previews must be restored on the game thread."));
}

// A price entry (saved 80, shown 100) matches the preview's current price of 100.
// restore_shop_previews counts both it and the grade entry, and writes back both the price and the
// grade.
TEST_F(PreviewGrade, RestorePutsPricesBackBeforeGrades) {
    const uint64_t preview = world.new_preview(L"Item_Rifle", 1, 100);
    const uint64_t item = world.item_of(preview);
    const NameKey templateName = PreviewWorld::name_key(L"Item_Rifle");
    bridgeState.pricePreviews.push_back({preview, item, templateName, 80, 100});
    ASSERT_EQ(set_grade(preview, 4), Reply{LuaValue::of(true)});
    EXPECT_EQ(restore_shop_previews(), 2u);
    EXPECT_EQ(PreviewWorld::field<int32_t>(preview, kPreviewPriceOffset), 80);
    EXPECT_EQ(grade_of(preview), 1);
    EXPECT_TRUE(bridgeState.pricePreviews.empty());
}

// The freed preview can no longer be read. The replaced preview now points at a new item that
// shows grade 3 but is not the item the module changed. The price entry expects 90 while the
// preview still holds 100. None of the three is restored, so the Lua restore, which also covers
// price entries, counts 0.
TEST_F(PreviewGrade, RestoreDropsEntriesWhosePreviewWentOrChanged) {
    const uint64_t gone = world.new_preview(L"Item_Rifle", 1, 100);
    const uint64_t replaced = world.new_preview(L"Item_Knife", 1, 100);
    const uint64_t overwritten = world.new_preview(L"Item_Axe", 1, 100);
    ASSERT_EQ(set_grade(gone, 3), Reply{LuaValue::of(true)});
    ASSERT_EQ(set_grade(replaced, 3), Reply{LuaValue::of(true)});
    bridgeState.pricePreviews.push_back({overwritten, world.item_of(overwritten), PreviewWorld::name_key(L"Item_Axe"), 80, 90});
    standin::free_object(reinterpret_cast<standin::UObject*>(gone));
    PreviewWorld::field<uint64_t>(replaced, kPreviewItemOffset) = world.new_item(PreviewWorld::name_key(L"Item_Knife"), 3);
    EXPECT_EQ(restore(), Reply{LuaValue::of(0)});
    EXPECT_EQ(PreviewWorld::field<int32_t>(overwritten, kPreviewPriceOffset), 100);
}

// --- the restore finds every item the module changed ----------------------------------------------

using standin::UObject;

// Casts a test address to the object type that the object pool calls take.
UObject* as_object(uint64_t address) { return reinterpret_cast<UObject*>(address); }

// The preview used last is gone; an earlier one still shows the item.
TEST_F(PreviewGrade, AnItemIsRestoredThroughAnEarlierPreviewWhenTheLastOneIsGone) {
    const uint64_t first = world.new_preview(L"Item_Rifle", 1, 100);
    const uint64_t last = world.new_preview(L"Item_Rifle", 1, 100);
    const uint64_t item = world.item_of(first);
    PreviewWorld::field<uint64_t>(last, kPreviewItemOffset) = item;
    ASSERT_EQ(set_grade(first, 3), Reply{LuaValue::of(true)});
    ASSERT_EQ(set_grade(last, 5), Reply{LuaValue::of(true)});
    standin::destroy_object(as_object(last));
    EXPECT_EQ(restore(), Reply{LuaValue::of(1)});
    EXPECT_EQ(PreviewWorld::field<uint8_t>(item, kItemGradeOffset), 1);
}

// The last preview's memory now holds a new preview of another item of the same template: that
// item is not touched, the earlier preview still finds the changed one.
TEST_F(PreviewGrade, APreviewPlacedWhereTheLastOneWasIsNotTakenForIt) {
    const uint64_t first = world.new_preview(L"Item_Rifle", 1, 100);
    const uint64_t last = world.new_preview(L"Item_Rifle", 1, 100);
    const uint64_t item = world.item_of(first);
    PreviewWorld::field<uint64_t>(last, kPreviewItemOffset) = item;
    ASSERT_EQ(set_grade(first, 3), Reply{LuaValue::of(true)});
    ASSERT_EQ(set_grade(last, 5), Reply{LuaValue::of(true)});
    standin::destroy_object(as_object(last));
    const uint64_t reused = world.new_preview(L"Item_Rifle", 5, 100);
    ASSERT_EQ(reused, last) << "the pool hands out the block freed last";
    EXPECT_EQ(restore(), Reply{LuaValue::of(1)});
    EXPECT_EQ(PreviewWorld::field<uint8_t>(item, kItemGradeOffset), 1);
    EXPECT_EQ(grade_of(reused), 5);
}

// An item that is an engine object is found as itself: no preview the module used needs to show
// it any more (another preview of the game still does).
TEST_F(PreviewGrade, AnObjectItemIsRestoredWithoutAnyPreviewTheModuleUsed) {
    const uint64_t used = world.new_preview_of_object_item(L"Item_Rifle", 1, 100);
    const uint64_t other = world.new_preview(L"Item_Rifle", 1, 100);
    const uint64_t item = world.item_of(used);
    PreviewWorld::field<uint64_t>(other, kPreviewItemOffset) = item;
    ASSERT_EQ(set_grade(used, 5), Reply{LuaValue::of(true)});
    standin::destroy_object(as_object(used));
    EXPECT_EQ(restore(), Reply{LuaValue::of(1)});
    EXPECT_EQ(grade_of(other), 1);
}

// The item the preview showed gained an owner (the player holds it now): the grade the module
// wrote for show is taken back, found through the preview or as the object itself.
TEST_F(PreviewGrade, AnItemThatGainedAnOwnerGetsItsSavedGradeBack) {
    for (const bool objectItem : {false, true}) {
        SCOPED_TRACE(objectItem);
        const uint64_t preview = objectItem ? world.new_preview_of_object_item(L"Item_Rifle", 1, 100)
                                            : world.new_preview(L"Item_Rifle", 1, 100);
        const uint64_t item = world.item_of(preview);
        ASSERT_EQ(set_grade(preview, 5), Reply{LuaValue::of(true)});
        // Setting the owner and container makes the item count as held, so further grade changes
        // are refused.
        PreviewWorld::field<uint64_t>(item, kItemOwnerOffset) = reinterpret_cast<uint64_t>(world.character);
        PreviewWorld::field<uint64_t>(item, kItemContainerOffset) = reinterpret_cast<uint64_t>(world.character);
        EXPECT_TRUE(is_false_refusal(set_grade(preview, 4), "Only an unsaved, unowned shop preview can change grade."));
        if (objectItem) PreviewWorld::field<uint64_t>(preview, kPreviewItemOffset) = 0;  // the shop let go of it
        EXPECT_EQ(restore(), Reply{LuaValue::of(1)});
        EXPECT_EQ(PreviewWorld::field<uint8_t>(item, kItemGradeOffset), 1);
    }
}

// The game replaced the item: the old one was freed and a new one of the same template took its
// memory, showing by chance the grade the module wrote. It is another object, not restored.
TEST_F(PreviewGrade, AnotherItemAtTheSameAddressIsLeftAlone) {
    const uint64_t preview = world.new_preview_of_object_item(L"Item_Rifle", 1, 100);
    const uint64_t item = world.item_of(preview);
    ASSERT_EQ(set_grade(preview, 4), Reply{LuaValue::of(true)});
    standin::destroy_object(as_object(item));
    const uint64_t replacement = world.new_object_item(PreviewWorld::name_key(L"Item_Rifle"), 4);
    ASSERT_EQ(replacement, item) << "the pool hands out the block freed last";
    EXPECT_EQ(restore(), Reply{LuaValue::of(0)});
    EXPECT_EQ(grade_of(preview), 4);
}

}  // namespace
