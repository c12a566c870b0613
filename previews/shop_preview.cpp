/*
 * Checks that a caller's pointer is a live ShopItemGuiData and reads the item it previews. Every
 * read is guarded, so a stale or foreign address gives false instead of a fault. Both public
 * entries share read_preview and differ only in whether the item must still be unsaved, that is,
 * have no owner and no container.
 */
#include "previews/shop_preview.hpp"

#include "game/guarded_memory.hpp"
#include "game/object_liveness.hpp"

namespace {

constexpr wchar_t kShopItemGuiDataClass[] = L"/Script/DuneSandbox.ShopItemGuiData";

bool read_preview(uint64_t guiData, bool unsavedOnly, ShopPreviewSnapshot& snapshot) {
    // Alignment and a readable header are checked first, so the liveness check only ever sees an
    // aligned address whose header can be read.
    if (guiData % 8 != 0 || !is_object_header_readable(static_cast<uintptr_t>(guiData))) return false;
    if (!is_live_object(reinterpret_cast<RC::Unreal::UObject*>(guiData), find_class_by_path(kShopItemGuiDataClass))) {
        return false;
    }
    uint64_t item = 0;
    if (!read_guarded_value(guiData + kPreviewItemOffset, item) || item % 8 != 0) return false;
    NameKey templateName = 0;
    if (!read_guarded_value(item + kItemTemplateOffset, templateName) || templateName == 0) return false;
    if (unsavedOnly) {
        uint64_t owner = 0;
        uint64_t container = 0;
        if (!read_guarded_value(item + kItemOwnerOffset, owner) || owner != 0) return false;
        if (!read_guarded_value(item + kItemContainerOffset, container) || container != 0) return false;
    }
    uint8_t grade = 0;
    // Grades 0 to 5 pass; any larger byte rejects the whole read.
    if (!read_guarded_value(item + kItemGradeOffset, grade) || grade > kHighestGrade) return false;
    // The preview may have been pointed at another item while we read; only a stable one counts.
    uint64_t itemAgain = 0;
    if (!read_guarded_value(guiData + kPreviewItemOffset, itemAgain) || itemAgain != item) return false;
    // The snapshot is written only on success, so on false the caller's earlier value is kept.
    snapshot = ShopPreviewSnapshot{guiData, item, templateName, grade};
    return true;
}

}  // namespace

bool read_shop_preview(uint64_t guiData, ShopPreviewSnapshot& snapshot) {
    return read_preview(guiData, true, snapshot);
}

bool read_preview_showing_any_item(uint64_t guiData, ShopPreviewSnapshot& snapshot) {
    return read_preview(guiData, false, snapshot);
}
