#pragma once
// The simulated game's reflected world, registered with the loader stand-in: the engine and game
// classes, the functions the module and the game call through ProcessEvent, the library default
// objects, the BattlEye console variable, the local player and another player, the vendors with
// the vendor table, their shop previews and the merchant window. Tests and the simulated session
// build the same world through build_simulated_world.
#include <array>
#include <cstddef>

#include "host/unreal_objects.hpp"

namespace sim {

// Row names of the five merchants whose prices the module manages, in the module's order.
inline constexpr std::array<const wchar_t*, 5> kMerchantRows{
    L"TradingPost_Vendor1", L"TradingPost_Vendor2", L"TradingPost_Vendor3", L"TradingPost_Vendor4",
    L"Exchange_Replacement_Vendor"};
// A vendor of the game that is none of them.
inline constexpr wchar_t kOtherVendorRow[] = L"Scavenger_Vendor";

inline constexpr wchar_t kVendorTablePath[] = L"/Game/Dune/Systems/Trading/DT_VendorTable.DT_VendorTable";
constexpr size_t kVendorRowSize = 208;

// Actor fields the session gate reads.
constexpr int32_t kRoleOffset = 0x40;
constexpr int32_t kCharacterControllerOffset = 0x48;
constexpr int32_t kControllerPawnOffset = 0x50;
constexpr size_t kActorSize = 0x100;

struct SimulatedWorld {
    RC::Unreal::UObject* localCharacter = nullptr;
    RC::Unreal::UObject* localController = nullptr;
    RC::Unreal::UObject* otherCharacter = nullptr;  // another player's: not the local player
    std::array<RC::Unreal::UObject*, kMerchantRows.size()> merchants{};  // in kMerchantRows order
    RC::Unreal::UObject* otherVendor = nullptr;
    RC::Unreal::UObject* vendorTable = nullptr;
    RC::Unreal::UObject* merchantWindow = nullptr;
    RC::Unreal::UFunction* serverPurchaseShopItems = nullptr;
    RC::Unreal::UFunction* serverSellShopItems = nullptr;
};

// Forgets any earlier world (objects, game state, ledger, item templates), builds a new one with
// the default content of world_content.hpp, and makes the calling thread the game thread.
const SimulatedWorld& build_simulated_world();
// The world last built.
const SimulatedWorld& simulated_world();
// Forgets the world and the game state.
void tear_down_simulated_world();

}  // namespace sim
