// Reading shop previews and recognising the merchants' vendor rows.
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <iterator>

#include "previews/merchant_rows.hpp"
#include "previews/shop_preview.hpp"
#include "tests/previews/preview_world.hpp"

namespace {

using namespace testsupport;

// Every test gets a fresh world, so the merchant row cache and the lookup count start empty.
class ShopPreview : public testing::Test {
protected:
    PreviewWorld world;
};

// A valid preview fills every snapshot field: the preview address, the item address, the item's
// template key and its grade.
TEST_F(ShopPreview, AnUnsavedPreviewIsRead) {
    const uint64_t preview = world.new_preview(L"Item_Knife", 2, 150);
    ShopPreviewSnapshot snapshot{};
    ASSERT_TRUE(read_shop_preview(preview, snapshot));
    EXPECT_EQ(snapshot.guiData, preview);
    EXPECT_EQ(snapshot.item, world.item_of(preview));
    EXPECT_EQ(snapshot.templateName, PreviewWorld::name_key(L"Item_Knife"));
    EXPECT_EQ(snapshot.grade, 2);
}

// apply may change the world or the preview and returns the address to hand to read_shop_preview,
// which may be something other than the preview.
struct PreviewDefect {
    const char* what;
    std::function<uint64_t(PreviewWorld&, uint64_t preview)> apply;  // returns the address to read
};

class ShopPreviewDefects : public ShopPreview, public testing::WithParamInterface<PreviewDefect> {};

// Each defect is applied to a fresh valid preview, so it is the only thing wrong when the read is
// refused.
TEST_P(ShopPreviewDefects, AreNotPreviews) {
    const uint64_t preview = world.new_preview(L"Item_Knife", 2, 150);
    const uint64_t address = GetParam().apply(world, preview);
    ShopPreviewSnapshot snapshot{};
    EXPECT_FALSE(read_shop_preview(address, snapshot));
}

using PW = PreviewWorld;
// Each case breaks one condition of a readable preview. Among them are alignment of the preview
// and of its item pointer, readable memory, an unset owner and container, a grade of at most 5, a
// non-zero template, the object's class and flags, and the object still being alive.
INSTANTIATE_TEST_SUITE_P(
    Cases, ShopPreviewDefects,
    testing::Values(
        PreviewDefect{"misaligned", [](PW&, uint64_t p) { return p + 4; }},
        PreviewDefect{"null", [](PW&, uint64_t) { return uint64_t{0}; }},
        PreviewDefect{"wild", [](PW&, uint64_t) { return uint64_t{0x7FFF00000000}; }},
        PreviewDefect{"owner set", [](PW& w, uint64_t p) { PW::field<uint64_t>(w.item_of(p), kItemOwnerOffset) = 8; return p; }},
        PreviewDefect{"container set",
                      [](PW& w, uint64_t p) { PW::field<uint64_t>(w.item_of(p), kItemContainerOffset) = 8; return p; }},
        PreviewDefect{"grade 6", [](PW& w, uint64_t p) { PW::field<uint8_t>(w.item_of(p), kItemGradeOffset) = 6; return p; }},
        PreviewDefect{"no template", [](PW& w, uint64_t p) { PW::field<NameKey>(w.item_of(p), kItemTemplateOffset) = 0; return p; }},
        PreviewDefect{"misaligned item", [](PW&, uint64_t p) { PW::field<uint64_t>(p, kPreviewItemOffset) += 4; return p; }},
        PreviewDefect{"unreadable item", [](PW&, uint64_t p) { PW::field<uint64_t>(p, kPreviewItemOffset) = 0x10000; return p; }},
        PreviewDefect{"class default object",
                      [](PW&, uint64_t p) {
                          // Marks the preview as the class default object, which is refused even
                          // though its class and fields are right.
                          standin::set_object_flags(reinterpret_cast<standin::UObject*>(p), RC::Unreal::RF_ClassDefaultObject);
                          return p;
                      }},
        PreviewDefect{"another class",
                      [](PW& w, uint64_t) {
                          // A live object of the character class, with the preview left untouched.
                          return reinterpret_cast<uint64_t>(standin::spawn_object(w.characterClass, nullptr, 0x200));
                      }},
        PreviewDefect{"freed", [](PW&, uint64_t p) { standin::free_object(reinterpret_cast<standin::UObject*>(p)); return p; }}),
    [](const testing::TestParamInfo<PreviewDefect>& info) {
        // Turns each case description into a test name by replacing any character that is not a
        // letter or digit, so "owner set" becomes owner_set.
        std::string name;
        for (const char* c = info.param.what; *c; ++c) name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
        return name;
    });

// The first check resolves all five merchant rows at once, taking five lookups. Later checks
// answer from the cache without any lookup. An address 8 bytes into a row and the null address are
// not rows.
TEST_F(ShopPreview, MerchantRowsAreResolvedOncePerTable) {
    const uint64_t firstRow = world.rowsByName.begin()->second;
    EXPECT_TRUE(is_merchant_vendor_row(firstRow));
    EXPECT_EQ(world.rowLookups, 5);
    for (const auto& [name, row] : world.rowsByName) EXPECT_TRUE(is_merchant_vendor_row(row));
    EXPECT_EQ(world.rowLookups, 5);
    EXPECT_FALSE(is_merchant_vendor_row(firstRow + 8));
    EXPECT_FALSE(is_merchant_vendor_row(0));

    // A new vendor table object is resolved again. It is of the same class: the engine never has
    // two live classes at one path, and the module keeps the one it found while that one lives.
    standin::UObject* oldTable = world.vendorTable;
    // Reads the old table's class so the new table is of the same class.
    auto* dataTable = reinterpret_cast<standin::UClass*>(standin::field_at<void*>(oldTable, 0x10));
    // The new table is spawned while the old one still lives, so it gets a different object, and
    // the rows are looked up again, taking five more lookups.
    world.vendorTable = standin::spawn_object(dataTable, kVendorTablePath, 0x100);
    standin::free_object(oldTable);
    EXPECT_TRUE(is_merchant_vendor_row(firstRow));
    EXPECT_EQ(world.rowLookups, 10);
}

// Two identities resolve to one row, so resolution fails and no row is accepted. Nothing is cached
// on failure, so once the map is correct again the next check looks the rows up anew.
TEST_F(ShopPreview, DuplicateMerchantRowsRefuseEveryRowAndAreRetried) {
    auto second = std::next(world.rowsByName.begin());
    const uint64_t savedSecond = second->second;
    second->second = world.rowsByName.begin()->second;
    EXPECT_FALSE(is_merchant_vendor_row(world.rowsByName.begin()->second));
    EXPECT_FALSE(is_merchant_vendor_row(savedSecond));
    const int lookupsAfterFailures = world.rowLookups;
    second->second = savedSecond;
    EXPECT_TRUE(is_merchant_vendor_row(savedSecond));
    EXPECT_GT(world.rowLookups, lookupsAfterFailures);
}

// Without the game's row lookup function, rows cannot be resolved and every row is refused.
TEST_F(ShopPreview, MerchantRowsNeedTheTableTheLookupAndReadableRows) {
    const uint64_t row = world.rowsByName.begin()->second;
    bridgeState.vendorRowLookup = nullptr;
    EXPECT_FALSE(is_merchant_vendor_row(row));
}

// One unreadable row makes the whole resolution fail without storing a vendor table in the cache.
// Once the row is readable again, the next check resolves all rows and succeeds.
TEST_F(ShopPreview, AnUnreadableMerchantRowRefusesAndKeepsTheCache) {
    auto last = std::prev(world.rowsByName.end());
    const uint64_t savedRow = last->second;
    last->second = 0x10000 - 0x1000;  // below the lowest game address
    EXPECT_FALSE(is_merchant_vendor_row(world.rowsByName.begin()->second));
    EXPECT_EQ(bridgeState.merchantVendorRows.vendorTable, 0u);
    last->second = savedRow;
    EXPECT_TRUE(is_merchant_vendor_row(savedRow));
}

// The object at the vendor table path is of another class, so resolution stops before any row
// lookup.
TEST_F(ShopPreview, AVendorTableOfAnotherClassIsRefused) {
    standin::free_object(world.vendorTable);
    standin::spawn_object(world.characterClass, kVendorTablePath, 0x100);
    EXPECT_FALSE(is_merchant_vendor_row(world.rowsByName.begin()->second));
    EXPECT_EQ(world.rowLookups, 0);
}

}  // namespace
