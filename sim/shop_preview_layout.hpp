#pragma once
// The game's shop user interface objects: a ShopItemGuiData shows one offer of a vendor, and the
// VendingMachineWindow holds the merchant's buy or sell state in a byte its reflection skips.
#include <cstddef>
#include <cstdint>

namespace sim {

constexpr size_t kShopItemItemOffset = 144;   // the unsaved item instance it shows
constexpr size_t kShopItemPriceOffset = 188;  // the price shown, 32-bit
constexpr size_t kShopItemStockOffset = 196;  // the stock shown, signed 32-bit; -1 unlimited
constexpr size_t kShopItemSize = 0x200;

constexpr int32_t kWindowSelectedItemOffset = 1208;  // "m_CurrentSelectedItemData", 8 bytes
constexpr size_t kWindowModeOffset = 1216;           // 1 buying, 2 selling
constexpr int32_t kWindowDialogClassOffset = 1224;   // "m_BuySellQuantityDialogContentClass"
constexpr size_t kWindowSize = 0x600;
constexpr uint8_t kWindowBuying = 1;
constexpr uint8_t kWindowSelling = 2;

template <class T>
T& shop_field(void* object, size_t offset) {
    return *reinterpret_cast<T*>(static_cast<unsigned char*>(object) + offset);
}

}  // namespace sim
