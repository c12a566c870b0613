// Objects the module finds by path: looked up once while the object lives, again when it is gone,
// and never by a lookup that would add a name to the game's name table. Also the loader
// stand-in's lookup, which the module's costs are measured against: it finds objects by their path
// names as the engine writes them, and adds the package's name as the loader does.
//
// Runs with -nobattleye.
#include <gtest/gtest.h>

#include <functional>

#include "game/resolved_objects.hpp"
#include "game/session_gate.hpp"
#include "tests/support/game_world.hpp"

namespace {

using testsupport::GameWorld;
using RC::Unreal::UObject;

// The class default object's path as the engine writes it; spawn_gui_library_default makes a new
// object at this same path, so a test can check what a cached find returns after the object
// changes.
constexpr wchar_t kGuiLibraryDefault[] = L"/Script/DuneSandbox.Default__GUIBlueprintLibrary";

// Counts every loader path lookup since the process began, so each test takes a count before and
// after and compares the difference.
uint64_t lookups() { return standin::path_lookup_count(); }

// Makes a fresh class default object at kGuiLibraryDefault, so a later find can be expected to
// return a pointer other than the one found before.
UObject* spawn_gui_library_default() {
    // Callers spawn before they take a lookup count, so a lookup made here never lands in a
    // measured difference.
    auto* libraryClass = reinterpret_cast<standin::UClass*>(RC::Unreal::UObjectGlobals::FindObject(
        nullptr, nullptr, L"/Script/DuneSandbox.GUIBlueprintLibrary", false, nullptr));
    return standin::spawn_object(libraryClass, kGuiLibraryDefault, GameWorld::kObjectSize,
                                 RC::Unreal::RF_ClassDefaultObject);
}

// Three finds of a live object cost one loader lookup: the first find keeps its result and the
// next two reuse it, while a difference of 3 would mean no result was kept.
TEST(ResolvedObjects, APathIsLookedUpOnceWhileItsObjectLives) {
    GameWorld world;
    const uint64_t before = lookups();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(find_object_by_path(kGuiLibraryDefault), world.guiLibraryDefault);
    EXPECT_EQ(lookups() - before, 1u);
}

// One way the object at the path can change; what also becomes the name of the instantiated test.
struct Change {
    const char* what;
    // Changes the object at the path and returns what the loader finds there now.
    std::function<UObject*(GameWorld&)> apply;
};

class ObjectChanges : public testing::TestWithParam<Change> {};

// The first find fills the cache, and after apply the next find must notice the change, ask the
// loader exactly once, and return what apply reports the loader now holds.
TEST_P(ObjectChanges, AreNoticedAndThePathIsLookedUpAgain) {
    GameWorld world;
    // ASSERT stops the case here, so the change is always made to a path that already has a cached
    // entry.
    ASSERT_EQ(find_object_by_path(kGuiLibraryDefault), world.guiLibraryDefault);
    UObject* now = GetParam().apply(world);
    const uint64_t before = lookups();
    EXPECT_EQ(find_object_by_path(kGuiLibraryDefault), now);
    EXPECT_EQ(lookups() - before, 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ObjectChanges,
    testing::Values(
        Change{"freed", [](GameWorld& w) -> UObject* {
                   // Nothing is left at the path, so the find must answer null, not the stale
                   // pointer.
                   standin::free_object(w.guiLibraryDefault);
                   return nullptr;
               }},
        Change{"freed and made again",
               [](GameWorld& w) {
                   // Spawned while the old object still lives, so its address differs from the
                   // cached one and a returned stale pointer would fail the comparison.
                   UObject* again = spawn_gui_library_default();
                   standin::free_object(w.guiLibraryDefault);
                   return again;
               }},
        Change{"being destroyed",
               [](GameWorld& w) {
                   // The object stays at its path, so the loader still returns it; the
                   // begin-destroyed flag alone must still force one new lookup.
                   standin::set_object_flags(w.guiLibraryDefault,
                                             RC::Unreal::RF_ClassDefaultObject | RC::Unreal::RF_BeginDestroyed);
                   return w.guiLibraryDefault;
               }},
        Change{"destroyed", [](GameWorld& w) {
                   // Same as the case above, with the finish-destroyed flag instead.
                   standin::set_object_flags(w.guiLibraryDefault,
                                             RC::Unreal::RF_ClassDefaultObject | RC::Unreal::RF_FinishDestroyed);
                   return w.guiLibraryDefault;
               }}),
    [](const testing::TestParamInfo<Change>& info) {
        // Turns the description into a legal test name by replacing each non-alphanumeric
        // character with '_', e.g. "freed and made again" becomes "freed_and_made_again"; the cast
        // keeps isalnum away from negative values.
        std::string name;
        for (const char* c = info.param.what; *c; ++c) name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
        return name;
    });

// A null result is not kept: each of the two misses asks the loader, and the object spawned
// afterwards is found on the very next find.
TEST(ResolvedObjects, APathThatFindsNothingIsAskedAgainUntilItsObjectIsLoaded) {
    GameWorld world;
    standin::free_object(world.guiLibraryDefault);
    const uint64_t before = lookups();
    EXPECT_EQ(find_object_by_path(kGuiLibraryDefault), nullptr);
    EXPECT_EQ(find_object_by_path(kGuiLibraryDefault), nullptr);
    EXPECT_EQ(lookups() - before, 2u);
    UObject* loaded = spawn_gui_library_default();
    EXPECT_EQ(find_object_by_path(kGuiLibraryDefault), loaded);
}

// The package is one the game never loaded, so the find answers null without a loader lookup and
// without a new name entry, unlike loader_find below, which adds one.
TEST(ResolvedObjects, AnUnknownPackageIsAnsweredWithoutAskingTheLoaderOrAddingItsName) {
    GameWorld world;
    const size_t names = standin::name_entry_count();
    const uint64_t before = lookups();
    EXPECT_EQ(find_object_by_path(L"/Game/Dune/NeverLoaded/DT_Nothing.DT_Nothing"), nullptr);
    EXPECT_EQ(lookups(), before);
    EXPECT_EQ(standin::name_entry_count(), names);
}

// After the first check has found the gate's objects, a repeat check costs no lookup, and
// replacing the GUI library's default object costs exactly one.
TEST(ResolvedObjects, TheSessionGateLooksNothingUpOnceItsObjectsAreFound) {
    GameWorld world;
    ASSERT_EQ(check_local_authority(world.character), kLocalAuthorityAllowed);
    const size_t names = standin::name_entry_count();
    const uint64_t before = lookups();
    EXPECT_EQ(check_local_authority(world.character), kLocalAuthorityAllowed);
    EXPECT_EQ(lookups(), before);
    // A library default object the game made again is found again.
    spawn_gui_library_default();
    standin::free_object(world.guiLibraryDefault);
    const uint64_t beforeAgain = lookups();
    EXPECT_EQ(check_local_authority(world.character), kLocalAuthorityAllowed);
    EXPECT_EQ(lookups() - beforeAgain, 1u);
    // The name count was taken after the first check, so this covers both later checks.
    EXPECT_EQ(standin::name_entry_count(), names);
}

// ---- The loader stand-in's lookup -------------------------------------------------------------

UObject* loader_find(const wchar_t* path) {
    return RC::Unreal::UObjectGlobals::FindObject(nullptr, nullptr, path, false, nullptr);
}

// A package path is followed by '.' and the object name, and ':' comes before a subobject's name.
TEST(LoaderFindObject, FindsObjectsByThePathNameTheEngineWrites) {
    GameWorld world;
    EXPECT_EQ(loader_find(L"/Script/Engine.Controller:IsLocalPlayerController"),
              reinterpret_cast<UObject*>(world.isLocalPlayerController));
    EXPECT_EQ(loader_find(L"/Script/DuneSandbox.DunePlayerCharacter"), reinterpret_cast<UObject*>(world.characterClass));
    EXPECT_EQ(loader_find(L"/Game/Maps/Survival.Survival:PersistentLevel.DunePlayerCharacter_0"), world.character);
    EXPECT_EQ(loader_find(kGuiLibraryDefault), world.guiLibraryDefault);
    // Another separator, another letter case, a package alone: nothing.
    EXPECT_EQ(loader_find(L"/Script/Engine.Controller.IsLocalPlayerController"), nullptr);
    // The match is case-sensitive, so the lowercased class name finds nothing.
    EXPECT_EQ(loader_find(L"/Script/DuneSandbox.duneplayercharacter"), nullptr);
    EXPECT_NE(loader_find(L"/Game/Maps/Survival.Survival:PersistentLevel"), nullptr);  // an outer paths name
    // A package path on its own finds nothing here.
    EXPECT_EQ(loader_find(L"/Script/DuneSandbox"), nullptr);
}

// Asking the loader about an unloaded package adds exactly one name entry, which is why the
// module's own find must avoid the loader for such paths.
TEST(LoaderFindObject, AddsTheNameOfAPackageItWasAskedAboutAsTheLoaderDoes) {
    GameWorld world;
    const size_t names = standin::name_entry_count();
    EXPECT_EQ(loader_find(L"/Script/PackageNobodyLoaded.Thing"), nullptr);
    EXPECT_EQ(standin::name_entry_count(), names + 1);
}

// add_filler_objects raises the object count to its argument: 20000 and then 10000 leaves 20000,
// adds well over 5000 names, and every real object is still found by path.
TEST(LoaderFindObject, FillerGrowsTheObjectArrayAndTheNameTableAndHidesNothing) {
    GameWorld world;
    const size_t names = standin::name_entry_count();
    standin::add_filler_objects(20000);
    EXPECT_EQ(standin::object_count(), 20000u);
    standin::add_filler_objects(10000);  // never shrinks
    EXPECT_EQ(standin::object_count(), 20000u);
    EXPECT_GT(standin::name_entry_count(), names + 5000);
    EXPECT_EQ(loader_find(L"/Script/Engine.Controller:IsLocalPlayerController"),
              reinterpret_cast<UObject*>(world.isLocalPlayerController));
    EXPECT_EQ(loader_find(kGuiLibraryDefault), world.guiLibraryDefault);
}

}  // namespace
