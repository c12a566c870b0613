/*
 * Linear searches of the two preview registries: price entries match on preview, item and template
 * together, grade entries on item and template only, and a miss gives null.
 */
#include "previews/preview_registry.hpp"

PricePreviewEntry* find_price_preview(uint64_t guiData, uint64_t item, NameKey templateName) {
    for (PricePreviewEntry& entry : bridgeState.pricePreviews) {
        if (entry.guiData == guiData && entry.item == item && entry.templateName == templateName) return &entry;
    }
    return nullptr;
}

GradePreviewEntry* find_grade_preview(uint64_t item, NameKey templateName) {
    for (GradePreviewEntry& entry : bridgeState.gradePreviews) {
        if (entry.item == item && entry.templateName == templateName) return &entry;
    }
    return nullptr;
}
