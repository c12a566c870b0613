// Reading a loader build's exports: which layout it has, what it lacks, and what follows for the
// module, over export tables made up for each case.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "host/msvc_abi/loader_interface.hpp"

namespace {

using msvc_abi::LoaderGeneration;
using msvc_abi::LoaderOperation;
using msvc_abi::ModCallback;

// Which spelling of the two renamed operations a made-up build exports.
enum class Spelling { Before2026, From2026 };

struct ExportTable {
    std::set<std::string> names;
    std::set<std::string> resolvingToNull;

    static const void* lookup(void* context, const char* name) {
        const auto* table = static_cast<const ExportTable*>(context);
        if (!table->names.count(name) || table->resolvingToNull.count(name)) return nullptr;
        return table;  // any non-null address
    }
};

// A build that exports every operation in one spelling and the callbacks of one layout.
ExportTable build_with(std::vector<ModCallback> callbacks, Spelling spelling) {
    ExportTable table;
    for (const msvc_abi::OperationEntry& entry : msvc_abi::kLoaderOperations) {
        const bool renamed = entry.names[1] != nullptr;
        table.names.insert(renamed && spelling == Spelling::Before2026 ? entry.names[1] : entry.names[0]);
    }
    for (ModCallback callback : callbacks) table.names.insert(msvc_abi::callback_export(callback));
    return table;
}

using enum ModCallback;
const std::vector<ModCallback> kG1Callbacks{OnUpdate,       OnUnrealInit,        OnProgramStart, LuaStartVector,
                                            LuaStartNamedVector, LuaStopVector, LuaStopNamedVector, OnDllLoad,
                                            RenderTab};
std::vector<ModCallback> plus(std::vector<ModCallback> callbacks, std::vector<ModCallback> more) {
    callbacks.insert(callbacks.end(), more.begin(), more.end());
    return callbacks;
}
const std::vector<ModCallback> kG2Callbacks = plus(kG1Callbacks, {OnUiInit});
const std::vector<ModCallback> kG3Callbacks =
    plus(kG2Callbacks, {LuaStartPointer, LuaStartNamedPointer, LuaStopPointer, LuaStopNamedPointer});
const std::vector<ModCallback> kG4Callbacks = plus(kG3Callbacks, {OnCppModsLoaded});

const char* name_of(LoaderOperation operation, size_t spelling) {
    return msvc_abi::operation_entry(operation).names[spelling];
}

struct GenerationCase {
    const char* label;
    std::vector<ModCallback> callbacks;
    Spelling spelling;
    std::vector<std::string> removed;
    std::vector<std::string> added;
    LoaderGeneration expected;
    bool canStart;
    bool canActivate;
};

class LoaderGenerationCases : public testing::TestWithParam<GenerationCase> {};

TEST_P(LoaderGenerationCases, LayoutAndWhatTheModuleCanDo) {
    const GenerationCase& c = GetParam();
    ExportTable table = build_with(c.callbacks, c.spelling);
    for (const std::string& name : c.removed) table.names.erase(name);
    for (const std::string& name : c.added) table.names.insert(name);
    const msvc_abi::LoaderInterface found = msvc_abi::evaluate_loader(ExportTable::lookup, &table);
    EXPECT_EQ(found.generation, c.expected);
    EXPECT_EQ(found.can_start(), c.canStart);
    EXPECT_EQ(found.can_activate(), c.canActivate);
}

INSTANTIATE_TEST_SUITE_P(
    Builds, LoaderGenerationCases,
    testing::Values(
        GenerationCase{"g1", kG1Callbacks, Spelling::Before2026, {}, {}, LoaderGeneration::G1, true, true},
        GenerationCase{"g2", kG2Callbacks, Spelling::Before2026, {}, {}, LoaderGeneration::G2, true, true},
        GenerationCase{"g3", kG3Callbacks, Spelling::Before2026, {}, {}, LoaderGeneration::G3, true, true},
        GenerationCase{"g4a", kG4Callbacks, Spelling::Before2026, {}, {}, LoaderGeneration::G4a, true, true},
        GenerationCase{"g4b", kG4Callbacks, Spelling::From2026, {}, {}, LoaderGeneration::G4b, true, true},
        // The 2026 object array alone already tells the newer library.
        GenerationCase{"g4 with the 2026 object array only",
                       kG4Callbacks,
                       Spelling::Before2026,
                       {name_of(LoaderOperation::ObjectArrayIsValid, 1)},
                       {name_of(LoaderOperation::ObjectArrayIsValid, 0)},
                       LoaderGeneration::G4b,
                       true,
                       true},
        GenerationCase{"g4 without the object array's IsValid",
                       kG4Callbacks,
                       Spelling::Before2026,
                       {name_of(LoaderOperation::ObjectArrayIsValid, 1)},
                       {},
                       LoaderGeneration::G4a,
                       true,
                       false},
        // The mark of a newer layout without the rest of it is no layout the module knows.
        GenerationCase{"on_cpp_mods_loaded without the Lua* overloads", plus(kG2Callbacks, {OnCppModsLoaded}),
                       Spelling::Before2026, {}, {}, LoaderGeneration::Unknown, false, false},
        GenerationCase{"the Lua* overloads without on_ui_init",
                       plus(kG1Callbacks, {LuaStartPointer, LuaStartNamedPointer, LuaStopPointer, LuaStopNamedPointer}),
                       Spelling::Before2026, {}, {}, LoaderGeneration::Unknown, false, false},
        GenerationCase{"no callbacks exported", {}, Spelling::From2026, {}, {}, LoaderGeneration::Unknown, false, false},
        GenerationCase{"a Lua operation missing", kG4Callbacks, Spelling::From2026,
                       {name_of(LoaderOperation::LuaSetBool, 0)}, {}, LoaderGeneration::G4b, false, false},
        GenerationCase{"the base destructor missing", kG2Callbacks, Spelling::Before2026,
                       {name_of(LoaderOperation::ModBaseDestroy, 0)}, {}, LoaderGeneration::G2, false, false},
        GenerationCase{"the flags accessor missing under both names",
                       kG4Callbacks,
                       Spelling::From2026,
                       {name_of(LoaderOperation::FunctionFlags, 0), name_of(LoaderOperation::FunctionFlags, 1)},
                       {}, LoaderGeneration::G4b,
                       true,
                       false},
        // Without the game-thread queries the module uses its own check.
        GenerationCase{"no game-thread queries",
                       kG4Callbacks,
                       Spelling::From2026,
                       {name_of(LoaderOperation::IsGameThreadInitialized, 0), name_of(LoaderOperation::IsInGameThreadRaw, 0)},
                       {}, LoaderGeneration::G4b,
                       true,
                       true}),
    [](const testing::TestParamInfo<GenerationCase>& info) {
        std::string name;
        for (const char* c = info.param.label; *c; ++c) name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
        return name;
    });

TEST(LoaderInterface, EitherSpellingOfARenamedOperationServesIt) {
    for (LoaderOperation operation : {LoaderOperation::FunctionFlags, LoaderOperation::ObjectArrayIsValid}) {
        for (size_t spelling : {0u, 1u}) {
            ExportTable table;
            table.names.insert(name_of(operation, spelling));
            const msvc_abi::LoaderInterface found = msvc_abi::evaluate_loader(ExportTable::lookup, &table);
            EXPECT_TRUE(found.has(operation)) << name_of(operation, spelling);
            EXPECT_EQ(found.nameIndex[static_cast<size_t>(operation)], spelling);
        }
    }
}

TEST(LoaderInterface, AnExportThatResolvesToNullIsMissing) {
    ExportTable table = build_with(kG4Callbacks, Spelling::From2026);
    table.resolvingToNull.insert(name_of(LoaderOperation::ModBaseConstruct, 0));
    const msvc_abi::LoaderInterface found = msvc_abi::evaluate_loader(ExportTable::lookup, &table);
    EXPECT_FALSE(found.has(LoaderOperation::ModBaseConstruct));
    EXPECT_FALSE(found.can_start());
}

TEST(LoaderInterface, OneGameThreadQueryAloneIsNotUsed) {
    ExportTable table = build_with(kG4Callbacks, Spelling::From2026);
    table.names.erase(name_of(LoaderOperation::IsGameThreadInitialized, 0));
    const msvc_abi::LoaderInterface found = msvc_abi::evaluate_loader(ExportTable::lookup, &table);
    EXPECT_TRUE(found.has(LoaderOperation::IsInGameThreadRaw));
    EXPECT_FALSE(found.has_game_thread_queries());
}

// Each layout lists every callback its build exports exactly once, after the destructor, in as
// many slots as the base class of that build has virtual functions.
TEST(LoaderInterface, EachLayoutHoldsItsCallbacksOnce) {
    const std::pair<LoaderGeneration, size_t> expectedSlots[] = {{LoaderGeneration::G1, 10},
                                                                 {LoaderGeneration::G2, 11},
                                                                 {LoaderGeneration::G3, 15},
                                                                 {LoaderGeneration::G4a, 16},
                                                                 {LoaderGeneration::G4b, 16}};
    for (const auto& [generation, slots] : expectedSlots) {
        const msvc_abi::GenerationEntry* entry = msvc_abi::generation_entry(generation);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->slotCount, slots) << entry->label;
        EXPECT_EQ(entry->slots[0], ModCallback::Destructor) << entry->label;
        std::set<ModCallback> seen(entry->slots.begin() + 1, entry->slots.begin() + entry->slotCount);
        EXPECT_EQ(seen.size(), slots - 1) << entry->label;
        EXPECT_EQ(seen.count(ModCallback::Destructor), 0u) << entry->label;
    }
}

}  // namespace
