#pragma once
// The item templates the simulated game knows: each one's unit price in the game's currency and
// how many items one inventory stack holds.
#include <cstddef>
#include <cstdint>

#include "config/name_key.hpp"

namespace sim {

struct ItemTemplate {
    NameKey name;
    int32_t unitPrice;  // the game's unit ask
    int32_t stackSize;  // a purchase of more is granted stack by stack
};

constexpr size_t kItemTemplateCapacity = 64;

// Adds or replaces a template; false when the table is full or the values are not positive.
bool define_item_template(NameKey name, int32_t unitPrice, int32_t stackSize);
// Null when the game has no such template.
const ItemTemplate* find_item_template(NameKey name);
void clear_item_templates();

void set_currency(NameKey currency);
NameKey currency();

}  // namespace sim
