/*
 * Creates, hands over and reads item instances as raw objects whose fields sit at the game's
 * offsets. Fields go through memcpy, so none needs alignment or a declared type in the object.
 */
#include "sim/item_instance.hpp"

#include <cstring>

#include "sim/game_state.hpp"
#include "standin/ue4ss/standin.hpp"

namespace sim {
namespace {

template <class T>
void put(RC::Unreal::UObject* item, size_t offset, T value) {
    std::memcpy(reinterpret_cast<unsigned char*>(item) + offset, &value, sizeof value);
}

template <class T>
T get(const RC::Unreal::UObject* item, size_t offset) {
    T value;
    std::memcpy(&value, reinterpret_cast<const unsigned char*>(item) + offset, sizeof value);
    return value;
}

}  // namespace

RC::Unreal::UObject* spawn_item(NameKey templateName, int32_t quantity, uint8_t grade) {
    GameState& state = game_state();
    if (state.itemClass == nullptr) return nullptr;
    RC::Unreal::UObject* item = standin::spawn_object(state.itemClass, nullptr, kItemInstanceSize);
    if (item == nullptr) return nullptr;
    put(item, kItemTemplateOffset, templateName);
    put(item, kItemQuantityOffset, quantity);
    put(item, kItemGradeOffset, grade);
    // Each spawned item takes the next id, so within one GameState the ids start at 1 and never
    // repeat until reset_game_state.
    put(item, kItemDatabaseIdOffset, state.nextDatabaseId++);
    return item;
}

void give_item(RC::Unreal::UObject* item, RC::Unreal::UObject* character) {
    // With owner and container both set, read_shop_preview no longer accepts a preview showing
    // this item.
    put(item, kItemOwnerOffset, character);
    put(item, kItemContainerOffset, character);
}

ItemView view_item(const RC::Unreal::UObject* item) {
    return ItemView{get<NameKey>(item, kItemTemplateOffset), get<int32_t>(item, kItemQuantityOffset),
                    get<uint8_t>(item, kItemGradeOffset), get<uint64_t>(item, kItemDatabaseIdOffset),
                    get<const void*>(item, kItemOwnerOffset)};
}

}  // namespace sim
