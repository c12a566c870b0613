// Property names found in the engine's name table are kept from one use to the next; a kept name
// must never answer for a different text, and a name not found must be searched for again.
#include <gtest/gtest.h>

#include <cwchar>
#include <string>

#include "game/reflection_layout.hpp"
#include "standin/ue4ss/standin.hpp"
#include "tests/support/game_world.hpp"

namespace {

using testsupport::GameWorld;

class PropertyNames : public testing::Test {
protected:
    GameWorld world;
    RC::Unreal::UStruct* character() { return reinterpret_cast<RC::Unreal::UStruct*>(world.characterClass); }
};

TEST_F(PropertyNames, TheSameBufferWithAnotherTextFindsTheOtherProperty) {
    standin::define_property(world.characterClass, L"Stamina", 0x60, 4);
    wchar_t name[32] = L"Controller";
    EXPECT_TRUE(has_property_layout(character(), name, GameWorld::kCharacterControllerOffset, 8));
    EXPECT_TRUE(has_property_layout(character(), name, GameWorld::kCharacterControllerOffset, 8));
    std::wcscpy(name, L"Stamina");
    EXPECT_TRUE(has_property_layout(character(), name, 0x60, 4));
    std::wcscpy(name, L"Staminb");
    EXPECT_FALSE(has_property_layout(character(), name, 0x60, 4));
}

TEST_F(PropertyNames, ANameUnknownAtFirstIsFoundOnceTheGameHasIt) {
    const wchar_t* late = L"FieldLoadedLater";
    const size_t namesBefore = standin::name_entry_count();
    EXPECT_FALSE(has_property_layout(character(), late, 0x68, 4));
    EXPECT_EQ(standin::name_entry_count(), namesBefore) << "a find-only lookup must not add the name";
    standin::define_property(world.characterClass, late, 0x68, 4);
    EXPECT_TRUE(has_property_layout(character(), late, 0x68, 4));
}

TEST_F(PropertyNames, ANameTooLongToKeepIsSearchedForEachTime) {
    const std::wstring longName(80, L'L');
    standin::define_property(world.characterClass, longName.c_str(), 0x70, 8);
    for (int use = 0; use < 3; ++use) EXPECT_TRUE(has_property_layout(character(), longName.c_str(), 0x70, 8));
    EXPECT_FALSE(has_property_layout(character(), longName.c_str(), 0x70, 4));
}

}  // namespace
