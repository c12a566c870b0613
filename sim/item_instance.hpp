#pragma once
// Item instances of the simulated game: objects laid out at the game's offsets. A shop preview
// shows an unsaved one (no owner, no container); a granted one belongs to a character.
#include <cstddef>
#include <cstdint>

#include "config/name_key.hpp"
#include "host/unreal_objects.hpp"

namespace sim {

constexpr size_t kItemTemplateOffset = 96;
constexpr size_t kItemOwnerOffset = 112;      // the owning character; null while unsaved
constexpr size_t kItemContainerOffset = 272;  // the inventory holding it; null while unsaved
constexpr size_t kItemQuantityOffset = 480;
constexpr size_t kItemGradeOffset = 489;
constexpr size_t kItemDatabaseIdOffset = 496;
constexpr size_t kItemInstanceSize = 512;

constexpr int32_t kHighestGrade = 5;

struct ItemView {
    NameKey templateName;
    int32_t quantity;
    uint8_t grade;
    uint64_t databaseId;
    const void* owner;
};

// A new unsaved item with a fresh database id; null when the world has no item class.
RC::Unreal::UObject* spawn_item(NameKey templateName, int32_t quantity, uint8_t grade);
// Gives the item to a character: owner and container point at it.
void give_item(RC::Unreal::UObject* item, RC::Unreal::UObject* character);
ItemView view_item(const RC::Unreal::UObject* item);

}  // namespace sim
