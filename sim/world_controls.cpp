/*
 * These functions change the shared simulation state reached through game_state() and
 * simulated_world() while a test runs. Players and offer previews are made with
 * standin::spawn_object, and their pointer fields are then written at fixed offsets. Offers are
 * found by vendor object and template name. Each offer's preview points at one unsaved item, which
 * the functions below replace, copy or hand over. Registration calls such as console variables,
 * solo play and grant hooks only store their value for the purchase path to read later.
 */
#include "game/net_role.hpp"
#include "sim/world_controls.hpp"

#include <cstring>

#include "sim/item_instance.hpp"
#include "sim/item_templates.hpp"
#include "sim/shop_preview_layout.hpp"
#include "sim/sim_world.hpp"
#include "sim/world_readings.hpp"
#include "standin/ue4ss/standin.hpp"

namespace sim {

// Returns null when the character or controller class is not yet set in the game state, or when
// either spawn fails.
RC::Unreal::UObject* add_player(bool local, int64_t funds) {
    GameState& state = game_state();
    if (state.characterClass == nullptr || state.controllerClass == nullptr) return nullptr;
    // The player count before the push numbers the new objects. With two players already present,
    // the new ones end in _2.
    const size_t number = state.players.size();
    const std::wstring level = L"/Game/Maps/Survival.Survival:PersistentLevel.";
    const std::wstring characterPath = level + L"DunePlayerCharacter_" + std::to_wstring(number);
    const std::wstring controllerPath = level + L"DunePlayerController_" + std::to_wstring(number);
    RC::Unreal::UObject* character = standin::spawn_object(state.characterClass, characterPath.c_str(), kActorSize);
    RC::Unreal::UObject* controller =
        standin::spawn_object(state.controllerClass, controllerPath.c_str(), kActorSize);
    if (character == nullptr || controller == nullptr) return nullptr;
    // Each object points at the other, so code starting from either the pawn or the controller
    // finds its partner.
    standin::field_at<RC::Unreal::UObject*>(character, kCharacterControllerOffset) = controller;
    standin::field_at<RC::Unreal::UObject*>(controller, kControllerPawnOffset) = character;
    standin::field_at<uint8_t>(character, kRoleOffset) = ROLE_Authority;
    standin::field_at<uint8_t>(controller, kRoleOffset) = ROLE_Authority;
    // The inventory and the other trailing member start empty.
    state.players.push_back(Player{character, controller, local, funds, {}, {}});
    return character;
}

bool set_funds(const RC::Unreal::UObject* character, int64_t funds) {
    Player* player = find_player(character);
    if (player == nullptr) return false;
    player->funds = funds;
    return true;
}

// wallet yields a reference into the player's currencies, so this assignment is the whole write.
bool set_funds_in(const RC::Unreal::UObject* character, NameKey currency, int64_t funds) {
    Player* player = find_player(character);
    if (player == nullptr) return false;
    wallet(*player, currency) = funds;
    return true;
}

// There is at most one shape per function, row and template. The key is the row pointer that
// vendor_row returns, not the vendor object.
bool shape_quotes(const RC::Unreal::UObject* vendor, NameKey templateName, QuoteFunction function,
                  const QuoteShape& shape) {
    const void* row = vendor_row(vendor);
    if (row == nullptr) return false;
    std::vector<ShapedQuotes>& shapes = game_state().quoteShapes;
    // The old entry is always removed first, so a new shape replaces rather than stacks. An empty
    // shape then leaves nothing behind.
    std::erase_if(shapes, [&](const ShapedQuotes& shaped) {
        return shaped.function == function && shaped.row == row && shaped.templateName == templateName;
    });
    if (!shape.empty()) shapes.push_back(ShapedQuotes{function, row, templateName, shape});
    return true;
}

// Adding an offer of plastanium at grade 0 with stock 500 gives a preview with price 240, taken
// from the template table, and stock 500.
RC::Unreal::UObject* add_offer(const RC::Unreal::UObject* vendor, NameKey templateName, uint8_t grade,
                               int32_t stock) {
    GameState& state = game_state();
    Vendor* entry = find_vendor(vendor);
    const ItemTemplate* itemTemplate = find_item_template(templateName);
    if (entry == nullptr || itemTemplate == nullptr || find_offer(*entry, templateName) != nullptr) return nullptr;
    // The preview's item is a single unit. Only its grade comes from the caller.
    RC::Unreal::UObject* item = spawn_item(templateName, 1, grade);
    RC::Unreal::UObject* shown = standin::spawn_object(state.shopItemClass, nullptr, kShopItemSize);
    if (item == nullptr || shown == nullptr) return nullptr;
    shop_field<RC::Unreal::UObject*>(shown, kShopItemItemOffset) = item;
    shop_field<int32_t>(shown, kShopItemPriceOffset) = itemTemplate->unitPrice;
    shop_field<int32_t>(shown, kShopItemStockOffset) = stock;
    entry->offers.push_back(VendorOffer{templateName, templateName, grade, stock, shown});
    return shown;
}

// Only the item pointer (8 bytes) and the price and stock (4 bytes each) are copied. Both previews
// then point at the same item object.
RC::Unreal::UObject* add_preview_of(RC::Unreal::UObject* preview) {
    GameState& state = game_state();
    if (preview == nullptr) return nullptr;
    RC::Unreal::UObject* copy = standin::spawn_object(state.shopItemClass, nullptr, kShopItemSize);
    if (copy == nullptr) return nullptr;
    for (const size_t offset : {kShopItemItemOffset, kShopItemPriceOffset, kShopItemStockOffset}) {
        const size_t size = offset == kShopItemItemOffset ? 8 : 4;
        std::memcpy(reinterpret_cast<unsigned char*>(copy) + offset, reinterpret_cast<unsigned char*>(preview) + offset,
                    size);
    }
    return copy;
}

// Null is ignored.
void close_preview(RC::Unreal::UObject* preview) {
    if (preview != nullptr) standin::destroy_object(preview);
}

namespace {

// Null when the vendor is unknown or has no offer of the template.
VendorOffer* offer_of(const RC::Unreal::UObject* vendor, NameKey templateName) {
    Vendor* entry = find_vendor(vendor);
    return entry == nullptr ? nullptr : find_offer(*entry, templateName);
}

// The offer's preview shows a new item from now on.
RC::Unreal::UObject* show_new_item(VendorOffer& offer) {
    // The previous item is not freed here. renew_offer_item destroys it first, while
    // hand_offer_item_to keeps it because it now belongs to a player.
    RC::Unreal::UObject* item = spawn_item(offer.templateName, 1, offer.grade);
    shop_field<RC::Unreal::UObject*>(offer.preview, kShopItemItemOffset) = item;
    return item;
}

}  // namespace

RC::Unreal::UObject* renew_offer_item(const RC::Unreal::UObject* vendor, NameKey templateName) {
    VendorOffer* offer = offer_of(vendor, templateName);
    if (offer == nullptr || offer->preview == nullptr) return nullptr;
    // Freeing before spawning lets the new item take the freed object's place in the pool, as the
    // header describes.
    standin::destroy_object(shop_field<RC::Unreal::UObject*>(offer->preview, kShopItemItemOffset));
    return show_new_item(*offer);
}

RC::Unreal::UObject* hand_offer_item_to(const RC::Unreal::UObject* vendor, NameKey templateName,
                                        RC::Unreal::UObject* character) {
    VendorOffer* offer = offer_of(vendor, templateName);
    Player* player = find_player(character);
    if (offer == nullptr || offer->preview == nullptr || player == nullptr) return nullptr;
    // The item handed over is whatever the preview showed at this moment.
    RC::Unreal::UObject* item = shop_field<RC::Unreal::UObject*>(offer->preview, kShopItemItemOffset);
    give_item(item, character);
    // Recording the item in the inventory is what lets inventory() list it.
    player->inventory.push_back(item);
    show_new_item(*offer);
    return item;
}

// Does nothing while the world has no merchant window.
void set_window_mode(uint8_t mode) {
    if (RC::Unreal::UObject* window = simulated_world().merchantWindow) {
        shop_field<uint8_t>(window, kWindowModeOffset) = mode;
    }
}

// Setting the same name again overwrites the earlier value.
void set_console_variable(const wchar_t* name, int32_t value) { game_state().consoleVariables[name] = value; }

void set_solo_play(bool solo) { game_state().soloPlay = solo; }

void on_item_granted(GrantListener listener) { game_state().grantListener = std::move(listener); }

// Only the pointer is kept, so the buffer must outlive the purchases that use it.
void route_grant_results(void* buffer) { game_state().grantResultRoute = buffer; }

}  // namespace sim
