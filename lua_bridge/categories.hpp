/*
 * Maps each selection row to a package name and a reply key; row order must match
 * categorySelected, because the feature query reads a row's flag and this table's key by the same
 * index.
 */
#pragma once
#include <array>

#include "module/bridge_state.hpp"

// The Vaviviz categories; row i is categorySelected[i]. Replies use only the keys.
struct Category {
    const char* packageName;
    const char* replyKey;
};

// The array's size is fixed by kCategoryCount, so adding or removing a category means changing
// that count and categorySelected together.
inline constexpr std::array<Category, kCategoryCount> kCategories{{
    {"TVQ_Vaviviz_Ammo", "ammo"},
    {"TVQ_Vaviviz_Armor", "armor"},
    {"TVQ_Vaviviz_Augments", "augments"},
    {"TVQ_Vaviviz_Components", "components"},
    {"TVQ_Vaviviz_Consumables", "consumables"},
    {"TVQ_Vaviviz_Tools", "equipment"},
    {"TVQ_Vaviviz_Fuel", "fuel"},
    {"TVQ_Vaviviz_Ingots", "ingots"},
    {"TVQ_Vaviviz_Resources", "resources"},
    {"TVQ_Vaviviz_Schematics", "schematics"},
    {"TVQ_Vaviviz_Vehicles", "vehicle_parts"},
    {"TVQ_Vaviviz_Weapons", "weapons"},
}};
