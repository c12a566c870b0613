#pragma once
#include <array>
#include <cstdint>

#include "config/name_key.hpp"

// A buy price the module wrote into a shop preview, with the price it replaced.
struct PricePreviewEntry {
    uint64_t guiData;
    uint64_t item;
    NameKey templateName;
    int32_t savedPrice;
    int32_t shownPrice;
};

constexpr size_t kObjectHeaderSize = 48;
constexpr size_t kEarlierPreviewLimit = 7;

// A grade the module wrote into a preview's item, with the grade it replaced.
struct GradePreviewEntry {
    uint64_t guiData;  // the preview used last
    uint64_t item;
    NameKey templateName;
    uint8_t savedGrade;
    uint8_t shownGrade;
    // The other previews the module changed this item through, newest first; 0 ends the list.
    // Any of them that still shows the item lets the restore find it when the last one is gone.
    std::array<uint64_t, kEarlierPreviewLimit> earlierPreviews{};
    // The item's engine header when the module first changed it, when the item was a live object
    // then (all zero otherwise). The same header later tells this very object from another one the
    // engine has since placed at the same address, so the restore needs no preview to find it.
    std::array<uint8_t, kObjectHeaderSize> itemHeader{};
};

constexpr size_t kPreviewRegistryLimit = 16384;

// The vendor table object the merchant rows were resolved for, and the five merchants' rows.
struct MerchantVendorRows {
    uint64_t vendorTable = 0;
    std::array<uint64_t, 5> rows{};
};
