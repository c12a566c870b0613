#include "previews/preview_restore.hpp"

#include "game/guarded_memory.hpp"
#include "module/bridge_state.hpp"
#include "previews/grade_item_identity.hpp"
#include "previews/shop_preview.hpp"

namespace {

// Only a preview that still shows the same item and the value the module wrote is put back:
// anything else means the game or another system has taken it over since.
bool restore_price(const PricePreviewEntry& entry) {
    ShopPreviewSnapshot snapshot{};
    if (!read_shop_preview(entry.guiData, snapshot) || snapshot.item != entry.item ||
        snapshot.templateName != entry.templateName) {
        return false;
    }
    int32_t shown = 0;
    const auto priceAddress = static_cast<uintptr_t>(entry.guiData + kPreviewPriceOffset);
    if (!read_guarded(priceAddress, &shown, sizeof shown) || shown != entry.shownPrice) return false;
    return write_guarded(priceAddress, &entry.savedPrice, sizeof entry.savedPrice);
}

// An item that was a live object is found as the very object it was (its engine header unchanged),
// and only so: another object at its address, even one shown by the same preview, is not it. Any
// other item is found through the last or any earlier preview the module changed it through that
// still shows it. An item that has since gained an owner is put back as well: a grade the module
// wrote for show must not stay in an item the player holds, where no catalog check ever saw it.
bool grade_item_found(const GradePreviewEntry& entry) {
    if (entry.itemHeader != std::array<uint8_t, kObjectHeaderSize>{}) return is_same_item_object(entry);
    ShopPreviewSnapshot snapshot{};
    const auto shows_item = [&](uint64_t preview) {
        return preview != 0 && read_preview_showing_any_item(preview, snapshot) && snapshot.item == entry.item &&
               snapshot.templateName == entry.templateName;
    };
    if (shows_item(entry.guiData)) return true;
    for (const uint64_t preview : entry.earlierPreviews) {
        if (shows_item(preview)) return true;
    }
    return false;
}

// Put back only while the item still shows what the module wrote: anything else means the game or
// another system has taken it over since.
bool restore_grade(const GradePreviewEntry& entry) {
    if (!grade_item_found(entry)) return false;
    NameKey templateName = 0;
    uint8_t grade = 0;
    const auto item = static_cast<uintptr_t>(entry.item);
    if (!read_guarded_value(item + kItemTemplateOffset, templateName) || templateName != entry.templateName ||
        !read_guarded_value(item + kItemGradeOffset, grade) || grade != entry.shownGrade) {
        return false;
    }
    return write_guarded(item + kItemGradeOffset, &entry.savedGrade, 1);
}

}  // namespace

uint64_t restore_shop_previews() {
    uint64_t restored = 0;
    for (const PricePreviewEntry& entry : bridgeState.pricePreviews) {
        if (restore_price(entry)) ++restored;
    }
    bridgeState.pricePreviews.clear();
    for (const GradePreviewEntry& entry : bridgeState.gradePreviews) {
        if (restore_grade(entry)) ++restored;
    }
    bridgeState.gradePreviews.clear();
    return restored;
}
