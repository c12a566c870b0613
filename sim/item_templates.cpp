/*
 * Keeps up to 64 item templates in a fixed array searched linearly by name, along with the game's
 * currency name.
 */
#include "sim/item_templates.hpp"

namespace sim {
namespace {

ItemTemplate templates[kItemTemplateCapacity];
size_t templateCount = 0;
NameKey currencyName = 0;

}  // namespace

bool define_item_template(NameKey name, int32_t unitPrice, int32_t stackSize) {
    if (name == 0 || unitPrice < 0 || stackSize < 1) return false;
    for (size_t i = 0; i < templateCount; ++i) {
        // An existing name is replaced in place, so redefining never fails for lack of room.
        if (templates[i].name == name) {
            templates[i] = ItemTemplate{name, unitPrice, stackSize};
            return true;
        }
    }
    if (templateCount == kItemTemplateCapacity) return false;
    templates[templateCount++] = ItemTemplate{name, unitPrice, stackSize};
    return true;
}

const ItemTemplate* find_item_template(NameKey name) {
    for (size_t i = 0; i < templateCount; ++i) {
        if (templates[i].name == name) return &templates[i];
    }
    return nullptr;
}

// Only the count is reset; old entries stay in the array, but no lookup reaches them.
void clear_item_templates() { templateCount = 0; }

void set_currency(NameKey value) { currencyName = value; }

NameKey currency() { return currencyName; }

}  // namespace sim
