#pragma once
#include <cstdint>

#include "config/name_key.hpp"

// Offsets of the game's shop preview (ShopItemGuiData) and of the item instance it shows.
constexpr uintptr_t kPreviewItemOffset = 144;
constexpr uintptr_t kPreviewPriceOffset = 188;
constexpr uintptr_t kPreviewStockOffset = 196;
constexpr uintptr_t kItemTemplateOffset = 96;
constexpr uintptr_t kItemOwnerOffset = 112;
constexpr uintptr_t kItemContainerOffset = 272;
constexpr uintptr_t kItemGradeOffset = 489;
constexpr uint8_t kHighestGrade = 5;

struct ShopPreviewSnapshot {
    uint64_t guiData;
    uint64_t item;
    NameKey templateName;
    uint8_t grade;
};

// Validates a live, unsaved shop preview and reads what the module needs of it. Every read is
// guarded; anything unexpected gives false.
bool read_shop_preview(uint64_t guiData, ShopPreviewSnapshot& snapshot);

// As read_shop_preview, but the item may have gained an owner or a container since: what the
// restore needs to find an item the module changed, wherever the game has put it since.
bool read_preview_showing_any_item(uint64_t guiData, ShopPreviewSnapshot& snapshot);
