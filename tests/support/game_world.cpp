/*
 * Builds a small reflected game in the standin registry for the tests. It defines an actor class
 * with a one-byte Role, plus character and controller classes that link to each other. It adds
 * three native library functions whose handlers increment calls, record the argument they were
 * passed and write the test's chosen answer into the parameter block. It spawns the two library
 * default objects and one character and controller pair, both linked and given ROLE_Authority. The
 * constructor and the destructor both call reset_world. define_shop_reflection and
 * spawn_other_player add more on top of a world that is already built.
 */
#include "game/net_role.hpp"
#include "tests/support/game_world.hpp"

#include <cstring>

namespace testsupport {

using namespace standin;
using RC::Unreal::FUNC_Native;
using RC::Unreal::RF_ClassDefaultObject;

// noinline keeps the faulting store in its own function, so callers such as raise_thrown reach it
// through a real call.
__attribute__((noinline)) void write_to_unmapped_memory() {
    // volatile forces the compiler to emit the store through this address instead of reasoning it
    // away; the address lies in the first page of the address space, which the header expects to
    // fault with an access violation.
    volatile uintptr_t address = 0x10;
    *reinterpret_cast<volatile int*>(address) = 1;
}

GameWorld::GameWorld() {
    // This runs before any definition, so the classes and functions below are registered on a
    // freshly reset registry.
    reset_world();
    actorClass = define_class(L"/Script/Engine.Actor");
    // Role is declared only on the actor class; the character and controller classes below pass
    // actorClass as their second argument.
    define_property(actorClass, L"Role", kRoleOffset, 1);
    characterClass = define_class(L"/Script/DuneSandbox.DunePlayerCharacter", actorClass);
    // The eight-byte pointer properties use the same offsets as the field_at writes at the end of
    // the constructor, so reflection lookups and direct reads agree.
    define_property(characterClass, L"Controller", kCharacterControllerOffset, 8);
    controllerClass = define_class(L"/Script/DuneSandbox.DunePlayerController", actorClass);
    define_property(controllerClass, L"Pawn", kControllerPawnOffset, 8);

    // One parameter in a one-byte block: the handler writes localControllerAnswer into byte 0,
    // which the ReturnValue property describes. calls is shared by all three handlers, so it
    // counts their total.
    isLocalPlayerController = define_function(L"/Script/Engine.Controller:IsLocalPlayerController", FUNC_Native, 1, 1,
                                              [this](UObject*, void* block) {
                                                  ++calls;
                                                  static_cast<uint8_t*>(block)[0] = localControllerAnswer;
                                              });
    define_property(isLocalPlayerController, L"ReturnValue", 0, 1);

    // The 16-byte block holds the eight-byte WorldContextObject at offset 0 and a one-byte
    // ReturnValue at offset 8. The handler copies the pointer into lastWorldContext before writing
    // soloPlayAnswer at byte 8.
    isSoloPlay = define_function(L"/Script/DuneSandbox.GUIBlueprintLibrary:IsSoloPlay", FUNC_Native, 2, 16,
                                 [this](UObject*, void* block) {
                                     ++calls;
                                     std::memcpy(&lastWorldContext, block, 8);
                                     static_cast<uint8_t*>(block)[8] = soloPlayAnswer;
                                 });
    define_property(isSoloPlay, L"WorldContextObject", 0, 8);
    define_property(isSoloPlay, L"ReturnValue", 8, 1);

    // The 24-byte block holds a 16-byte FString VariableName at 0 and a four-byte ReturnValue at
    // 16. The handler reads the name from the block in place. When consoleVariableAnswers is
    // false, bytes 16..19 keep whatever the caller put there.
    getConsoleVariableIntValue =
        define_function(L"/Script/Engine.KismetSystemLibrary:GetConsoleVariableIntValue", FUNC_Native, 2, 24,
                        [this](UObject*, void* block) {
                            ++calls;
                            lastConsoleVariable = reinterpret_cast<RC::Unreal::FString*>(block)->GetCharArray();
                            if (consoleVariableAnswers) std::memcpy(static_cast<char*>(block) + 16, &battlEyeEnabled, 4);
                        });
    define_property(getConsoleVariableIntValue, L"VariableName", 0, 16);
    define_property(getConsoleVariableIntValue, L"ReturnValue", 16, 4);

    // The library classes get no properties; only their default objects are spawned, flagged
    // RF_ClassDefaultObject, at the Default__ paths.
    UClass* guiLibrary = define_class(L"/Script/DuneSandbox.GUIBlueprintLibrary");
    guiLibraryDefault = spawn_object(guiLibrary, L"/Script/DuneSandbox.Default__GUIBlueprintLibrary", kObjectSize,
                                     RF_ClassDefaultObject);
    UClass* systemLibrary = define_class(L"/Script/Engine.KismetSystemLibrary");
    systemLibraryDefault = spawn_object(systemLibrary, L"/Script/Engine.Default__KismetSystemLibrary", kObjectSize,
                                        RF_ClassDefaultObject);

    character = spawn_object(characterClass, L"/Game/Maps/Survival.Survival:PersistentLevel.DunePlayerCharacter_0",
                             kObjectSize);
    controller = spawn_object(controllerClass, L"/Game/Maps/Survival.Survival:PersistentLevel.DunePlayerController_0",
                              kObjectSize);
    // These lines cross-link the pair through the pointer fields and give both objects
    // ROLE_Authority. This is the same setup spawn_other_player repeats for later pairs.
    field_at<UObject*>(character, kCharacterControllerOffset) = controller;
    field_at<UObject*>(controller, kControllerPawnOffset) = character;
    field_at<uint8_t>(character, kRoleOffset) = ROLE_Authority;
    field_at<uint8_t>(controller, kRoleOffset) = ROLE_Authority;
}

GameWorld::~GameWorld() { reset_world(); }

// Both shop functions use a 24-byte block: an eight-byte Vendor at 0, an eight-byte id at 8 and a
// four-byte Quantity at 16. The vendor row's properties start at 16: two 16-byte tag fields, then
// two 80-byte lists that end at 128 and 208.
void GameWorld::define_shop_reflection() {
    serverPurchaseShopItems =
        define_function(L"/Script/DuneSandbox.DunePlayerCharacter:ServerPurchaseShopItems", FUNC_Native, 3, 24);
    define_property(serverPurchaseShopItems, L"Vendor", 0, 8);
    define_property(serverPurchaseShopItems, L"ItemTemplateId", 8, 8);
    define_property(serverPurchaseShopItems, L"Quantity", 16, 4);
    serverSellShopItems =
        define_function(L"/Script/DuneSandbox.DunePlayerCharacter:ServerSellShopItems", FUNC_Native, 3, 24);
    define_property(serverSellShopItems, L"Vendor", 0, 8);
    define_property(serverSellShopItems, L"ItemDatabaseId", 8, 8);
    define_property(serverSellShopItems, L"Quantity", 16, 4);
    vendorTableRow = define_struct(L"/Script/DuneSandbox.VendorTableRow");
    define_property(vendorTableRow, L"ItemTagsThatPlayerCanBuy", 16, 16);
    define_property(vendorTableRow, L"ItemTagsThatPlayerCanSell", 32, 16);
    define_property(vendorTableRow, L"SpecificItemsThatPlayerCanBuy", 48, 80);
    define_property(vendorTableRow, L"SpecificItemsThatPlayerCanSell", 128, 80);
}

// The objects are spawned with a null path, unlike the named pair in the constructor. Only the
// character is returned; its controller is reachable through kCharacterControllerOffset.
UObject* GameWorld::spawn_other_player() {
    UObject* otherCharacter = spawn_object(characterClass, nullptr, kObjectSize);
    UObject* otherController = spawn_object(controllerClass, nullptr, kObjectSize);
    field_at<UObject*>(otherCharacter, kCharacterControllerOffset) = otherController;
    field_at<UObject*>(otherController, kControllerPawnOffset) = otherCharacter;
    field_at<uint8_t>(otherCharacter, kRoleOffset) = ROLE_Authority;
    field_at<uint8_t>(otherController, kRoleOffset) = ROLE_Authority;
    return otherCharacter;
}

}  // namespace testsupport
