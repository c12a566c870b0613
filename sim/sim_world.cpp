/*
 * Builds the reflected world into one global SimulatedWorld, after clearing objects, game state,
 * ledger and item templates. It registers templates, engine and game classes, the native functions
 * the session gate and the shop reach through ProcessEvent, two players, the vendors with their
 * table and offers, and the merchant window. Each native function is a lambda that reads and
 * writes its parameter block at the byte offsets its properties declare. build_simulated_world
 * fixes the order: templates before the offers that name them, classes before objects spawned from
 * them, and vendors before the window that reads an offer's preview.
 */
#include "sim/sim_world.hpp"

#include <cstring>
#include <vector>

#include "sim/data_table.hpp"
#include "sim/game_state.hpp"
#include "sim/item_templates.hpp"
#include "sim/name_keys.hpp"
#include "sim/native_functions.hpp"
#include "sim/shop_actions.hpp"
#include "sim/shop_preview_layout.hpp"
#include "sim/sim_ledger.hpp"
#include "sim/world_content.hpp"
#include "sim/world_controls.hpp"
#include "standin/ue4ss/standin.hpp"

namespace sim {
namespace {

using RC::Unreal::FUNC_Native;
using RC::Unreal::RF_ClassDefaultObject;
using RC::Unreal::UFunction;
using standin::define_class;
using standin::define_function;
using standin::define_property;
using standin::field_at;
using standin::spawn_object;

constexpr wchar_t kBattlEyeVariable[] = L"BattlEye.Enabled";
constexpr wchar_t kLevel[] = L"/Game/Maps/Survival.Survival:PersistentLevel.";

// simulated_world returns a reference to this object; rebuilding or tearing down resets its fields
// in place.
SimulatedWorld g_world;

template <class T>
T parameter(const void* block, size_t offset) {
    // memcpy reads a value at any byte offset without needing alignment or the stored type.
    T value;
    std::memcpy(&value, static_cast<const unsigned char*>(block) + offset, sizeof value);
    return value;
}

template <class T>
void set_parameter(void* block, size_t offset, T value) {
    std::memcpy(static_cast<unsigned char*>(block) + offset, &value, sizeof value);
}

void define_actor_classes(GameState& state) {
    // Each class is defined after its parent, since define_class takes the parent class object.
    // The property offsets are the same constants the session gate reads.
    UClass* actor = define_class(L"/Script/Engine.Actor");
    define_property(actor, L"Role", kRoleOffset, 1);
    UClass* pawn = define_class(L"/Script/Engine.Pawn", actor);
    define_property(pawn, L"Controller", kCharacterControllerOffset, 8);
    UClass* controller = define_class(L"/Script/Engine.Controller", actor);
    define_property(controller, L"Pawn", kControllerPawnOffset, 8);
    state.characterClass = define_class(L"/Script/DuneSandbox.DunePlayerCharacter", pawn);
    state.controllerClass = define_class(L"/Script/DuneSandbox.DunePlayerController", controller);
    state.vendorClass = define_class(L"/Script/DuneSandbox.VendorActor", actor);
    state.itemClass = define_class(L"/Script/DuneSandbox.DuneItem");
    state.shopItemClass = define_class(L"/Script/DuneSandbox.ShopItemGuiData");
}

// What the session gate asks the game: whose controller is local, whether the session is solo,
// and the value of a console variable.
void define_session_functions(GameState& state) {
    UFunction* isLocal = define_function(L"/Script/Engine.Controller:IsLocalPlayerController", FUNC_Native, 1, 1,
                                         [](UObject* self, void* block) {
                                             const Player* player = find_player_by_controller(self);
                                             // The result byte at 0 is 1 only for the controller
                                             // of a player marked local; an unknown controller
                                             // gives 0.
                                             set_parameter<uint8_t>(block, 0, player != nullptr && player->local);
                                         });
    define_property(isLocal, L"ReturnValue", 0, 1);

    UFunction* isSolo =
        define_function(L"/Script/DuneSandbox.GUIBlueprintLibrary:IsSoloPlay", FUNC_Native, 2, 16,
                        [](UObject*, void* block) { set_parameter<uint8_t>(block, 8, game_state().soloPlay); });
    define_property(isSolo, L"WorldContextObject", 0, 8);
    define_property(isSolo, L"ReturnValue", 8, 1);

    UFunction* consoleVariable =
        define_function(L"/Script/Engine.KismetSystemLibrary:GetConsoleVariableIntValue", FUNC_Native, 2, 24,
                        [](UObject*, void* block) {
                            const auto* name = static_cast<const RC::Unreal::FString*>(block);
                            const auto& variables = game_state().consoleVariables;
                            const auto found = variables.find(name->GetCharArray());
                            // The variable name is the FString at the block's start; a name
                            // missing from the map reads as 0.
                            set_parameter<int32_t>(block, 16, found != variables.end() ? found->second : 0);
                        });
    define_property(consoleVariable, L"VariableName", 0, 16);
    define_property(consoleVariable, L"ReturnValue", 16, 4);

    UClass* guiLibrary = define_class(L"/Script/DuneSandbox.GUIBlueprintLibrary");
    // Each library gets a default object under the engine's Default__ naming, flagged
    // RF_ClassDefaultObject.
    spawn_object(guiLibrary, L"/Script/DuneSandbox.Default__GUIBlueprintLibrary", kActorSize, RF_ClassDefaultObject);
    UClass* systemLibrary = define_class(L"/Script/Engine.KismetSystemLibrary");
    spawn_object(systemLibrary, L"/Script/Engine.Default__KismetSystemLibrary", kActorSize, RF_ClassDefaultObject);
    state.consoleVariables[kBattlEyeVariable] = 0;
}

// The character's shop RPCs; their game side runs the purchase entry or the sale.
void define_shop_functions() {
    g_world.serverPurchaseShopItems = define_function(
        L"/Script/DuneSandbox.DunePlayerCharacter:ServerPurchaseShopItems", FUNC_Native, 3, 24,
        [](UObject* self, void* block) {
            // The template id is passed as a pointer into the block rather than as a copy.
            auto* templateId = reinterpret_cast<const uint64_t*>(static_cast<unsigned char*>(block) + 8);
            game_purchase_entry(self, parameter<void*>(block, 0), templateId, parameter<int32_t>(block, 16));
        });
    define_property(g_world.serverPurchaseShopItems, L"Vendor", 0, 8);
    define_property(g_world.serverPurchaseShopItems, L"ItemTemplateId", 8, 8);
    define_property(g_world.serverPurchaseShopItems, L"Quantity", 16, 4);

    g_world.serverSellShopItems =
        define_function(L"/Script/DuneSandbox.DunePlayerCharacter:ServerSellShopItems", FUNC_Native, 3, 24,
                        [](UObject* self, void* block) {
                            // The sale's result is dropped, so the only outward sign of success is
                            // the ledger's sales counter that sim::sell compares.
                            game_sell_shop_items(self, parameter<UObject*>(block, 0), parameter<uint64_t>(block, 8),
                                                 parameter<int32_t>(block, 16));
                        });
    define_property(g_world.serverSellShopItems, L"Vendor", 0, 8);
    define_property(g_world.serverSellShopItems, L"ItemDatabaseId", 8, 8);
    define_property(g_world.serverSellShopItems, L"Quantity", 16, 4);

    RC::Unreal::UStruct* vendorRow = standin::define_struct(L"/Script/DuneSandbox.VendorTableRow");
    define_property(vendorRow, L"ItemTagsThatPlayerCanBuy", 16, 16);
    define_property(vendorRow, L"ItemTagsThatPlayerCanSell", 32, 16);
    define_property(vendorRow, L"SpecificItemsThatPlayerCanBuy", 48, 80);
    // The last property ends at 128 + 80 = 208, which is exactly kVendorRowSize.
    define_property(vendorRow, L"SpecificItemsThatPlayerCanSell", 128, 80);
}

// The vendor table: the engine header, the row index and the rows themselves in one object.
UObject* build_vendor_table(const std::vector<NameKey>& rowNames) {
    UClass* dataTableClass = define_class(L"/Script/Engine.DataTable");
    // The index starts at sizeof(DataTableObject) rounded up to 16; a 40-byte header would put it
    // at (40 + 15) / 16 * 16 = 48. The rows follow the index at 208 bytes each, so six rows add
    // 1248 bytes.
    const size_t indexOffset = (sizeof(DataTableObject) + 15) / 16 * 16;
    const size_t rowsOffset = indexOffset + rowNames.size() * sizeof(DataTableRow);
    UObject* table = spawn_object(dataTableClass, kVendorTablePath, rowsOffset + rowNames.size() * kVendorRowSize);
    // If spawning fails, the caller stores null as the vendor table.
    if (table == nullptr) return nullptr;
    auto* bytes = reinterpret_cast<unsigned char*>(table);
    auto* index = reinterpret_cast<DataTableRow*>(bytes + indexOffset);
    for (size_t i = 0; i < rowNames.size(); ++i) {
        // Each index entry pairs a row key with a pointer to its row inside the same object.
        index[i] = DataTableRow{rowNames[i], bytes + rowsOffset + i * kVendorRowSize};
    }
    auto* object = reinterpret_cast<DataTableObject*>(table);
    // The header points at the index, so a lookup by row name walks rows and rowCount.
    object->rows = index;
    object->rowCount = static_cast<uint32_t>(rowNames.size());
    return table;
}

UObject* add_vendor(GameState& state, const wchar_t* rowName) {
    const std::wstring path = std::wstring(kLevel) + rowName;
    UObject* vendor = spawn_object(state.vendorClass, path.c_str(), kActorSize);
    // A vendor enters game_state().vendors only when it spawned, and it starts with no offers.
    if (vendor != nullptr) state.vendors.push_back(Vendor{vendor, name_key(rowName), {}});
    return vendor;
}

void build_vendors(GameState& state) {
    std::vector<NameKey> rowNames;
    for (size_t i = 0; i < kMerchantRows.size(); ++i) {
        // merchants keeps kMerchantRows order. A failed spawn stores null there, but the row name
        // is still pushed, so the table always has all six rows.
        g_world.merchants[i] = add_vendor(state, kMerchantRows[i]);
        rowNames.push_back(name_key(kMerchantRows[i]));
    }
    g_world.otherVendor = add_vendor(state, kOtherVendorRow);
    rowNames.push_back(name_key(kOtherVendorRow));
    state.vendorTable = build_vendor_table(rowNames);
    g_world.vendorTable = state.vendorTable;

    // An offer is added to every vendor with its row name, and content naming a vendor that does
    // not exist is dropped.
    for (const OfferContent& content : kOffers) {
        const NameKey row = name_key(content.vendorRow);
        for (const Vendor& vendor : state.vendors) {
            if (vendor.rowName != row) continue;
            add_offer(vendor.object, name_key(content.templateName), content.grade, content.stock);
        }
    }
}

void build_merchant_window() {
    UClass* windowClass = define_class(L"/Script/DuneSandbox.VendingMachineWindow");
    // Only these two fields become properties; the mode byte between them is written directly.
    define_property(windowClass, L"m_CurrentSelectedItemData", kWindowSelectedItemOffset, 8);
    define_property(windowClass, L"m_BuySellQuantityDialogContentClass", kWindowDialogClassOffset, 8);
    g_world.merchantWindow = spawn_object(windowClass, L"/Engine/Transient.VendingMachineWindow_C_0", kWindowSize);
    if (g_world.merchantWindow == nullptr) return;
    shop_field<uint8_t>(g_world.merchantWindow, kWindowModeOffset) = kWindowBuying;
    // merchants.back() is the exchange vendor. Its first offer's preview becomes the selected
    // item, and if that vendor is missing or has no offers the field stays as spawned.
    const Vendor* exchange = find_vendor(g_world.merchants.back());
    if (exchange != nullptr && !exchange->offers.empty()) {
        shop_field<UObject*>(g_world.merchantWindow, kWindowSelectedItemOffset) = exchange->offers.front().preview;
    }
}

void forget_everything() {
    standin::reset_world();
    reset_game_state();
    reset_ledger();
    clear_item_templates();
    // After the subsystems are cleared, every pointer in the world is nulled.
    g_world = SimulatedWorld{};
}

}  // namespace

const SimulatedWorld& build_simulated_world() {
    forget_everything();
    GameState& state = game_state();
    // The currency is set before any template or player exists.
    set_currency(name_key(kCurrencyName));
    for (const TemplateContent& content : kTemplates) {
        define_item_template(name_key(content.name), content.unitPrice, content.stackSize);
    }
    define_actor_classes(state);
    define_session_functions(state);
    define_shop_functions();
    g_world.localCharacter = add_player(true, kLocalPlayerFunds);
    // This reads the last player entry right after the local player is added, before the second
    // add_player changes which entry is last.
    g_world.localController = state.players.back().controller;
    g_world.otherCharacter = add_player(false, kOtherPlayerFunds);
    build_vendors(state);
    build_merchant_window();
    // Making the calling thread the game thread comes last, once the whole world exists.
    standin::make_current_thread_game_thread();
    return g_world;
}

const SimulatedWorld& simulated_world() { return g_world; }

// Teardown runs the same reset as a rebuild, so references from simulated_world stay valid but
// hold only null pointers.
void tear_down_simulated_world() { forget_everything(); }

}  // namespace sim
