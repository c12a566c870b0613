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

// A grade the module wrote into a preview's item, with the grade it replaced.
struct GradePreviewEntry {
    uint64_t guiData;
    uint64_t item;
    NameKey templateName;
    uint8_t savedGrade;
    uint8_t shownGrade;
};

constexpr size_t kPreviewRegistryLimit = 16384;

// The vendor table object the merchant rows were resolved for, and the five merchants' rows.
struct MerchantVendorRows {
    uint64_t vendorTable = 0;
    std::array<uint64_t, 5> rows{};
};
