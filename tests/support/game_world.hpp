#pragma once
// A small reflected game world for tests: the player character and controller with the engine's
// header and game fields, and the library functions the session gate asks. Answers are plain
// fields a test changes.
#include <cstdint>
#include <string>

#include "standin/ue4ss/standin.hpp"

namespace testsupport {

// Faults with an access violation, as game code reading a stale pointer would.
void write_to_unmapped_memory();

struct GameWorld {
    // Field offsets of the simulated game.
    static constexpr size_t kRoleOffset = 0x40;
    static constexpr size_t kCharacterControllerOffset = 0x48;
    static constexpr size_t kControllerPawnOffset = 0x50;
    static constexpr size_t kObjectSize = 0x100;

    GameWorld();
    ~GameWorld();
    GameWorld(const GameWorld&) = delete;
    GameWorld& operator=(const GameWorld&) = delete;

    // The shop RPCs of the player character and the vendor table row, as the known builds have them.
    void define_shop_reflection();

    // A second character and controller pair (another player), possessed by each other.
    standin::UObject* spawn_other_player();

    standin::UClass* actorClass = nullptr;
    standin::UClass* characterClass = nullptr;
    standin::UClass* controllerClass = nullptr;
    standin::UObject* character = nullptr;
    standin::UObject* controller = nullptr;
    standin::UFunction* isLocalPlayerController = nullptr;
    standin::UFunction* isSoloPlay = nullptr;
    standin::UFunction* getConsoleVariableIntValue = nullptr;
    standin::UObject* guiLibraryDefault = nullptr;
    standin::UObject* systemLibraryDefault = nullptr;
    standin::UFunction* serverPurchaseShopItems = nullptr;
    standin::UFunction* serverSellShopItems = nullptr;
    standin::UStruct* vendorTableRow = nullptr;

    // What the game answers.
    uint8_t localControllerAnswer = 1;
    uint8_t soloPlayAnswer = 1;
    int32_t battlEyeEnabled = 0;
    bool consoleVariableAnswers = true;
    // What the game saw.
    int calls = 0;
    std::wstring lastConsoleVariable;
    standin::UObject* lastWorldContext = nullptr;
};

}  // namespace testsupport
