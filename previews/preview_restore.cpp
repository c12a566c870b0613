#include "previews/preview_restore.hpp"

#include "game/guarded_memory.hpp"
#include "module/bridge_state.hpp"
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

bool restore_grade(const GradePreviewEntry& entry) {
    ShopPreviewSnapshot snapshot{};
    if (!read_shop_preview(entry.guiData, snapshot) || snapshot.item != entry.item ||
        snapshot.templateName != entry.templateName || snapshot.grade != entry.shownGrade) {
        return false;
    }
    return write_guarded(static_cast<uintptr_t>(entry.item + kItemGradeOffset), &entry.savedGrade, 1);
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
