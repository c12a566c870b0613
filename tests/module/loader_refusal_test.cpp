// start_mod and activation with loaders the module cannot fully use: what native.log says, what
// the loader gets back, and that nothing the loader lacks is ever called. The cases of a faulty
// loader run with that loader beside this program (tests/module/CMakeLists.txt).
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "standin/ue4ss/standin.hpp"
#include "tests/support/loaded_module.hpp"
#include "tests/support/lua_reply.hpp"
#include "tests/support/test_paths.hpp"

namespace {

using namespace testsupport;

constexpr char kPrefix[] = "[TVQ Vaviviz native] ";

std::string lines(std::initializer_list<const char*> texts) {
    std::string log;
    for (const char* text : texts) log += std::string(kPrefix) + text + "\r\n";
    return log;
}

constexpr char kDidNotStart[] = "the module did not start: this loader lacks what it needs (lines above)";
constexpr char kDidNotStartAgain[] = "the module did not start again: the loader is the one described above";

// A second module that exports the loader's base constructor (another copy of the loader): the
// module cannot tell which one called it and starts with neither.
TEST(LoaderSearch, TwoLoadersLoadedRefuseTheStart) {
    const std::wstring scratch = make_scratch_directory(L"two-loaders");
    const std::wstring copy = scratch + L"\\UE4SS-copy.dll";
    ASSERT_TRUE(CopyFileW((executable_directory() + L"\\UE4SS.dll").c_str(), copy.c_str(), FALSE));
    HMODULE second = LoadLibraryW(copy.c_str());
    ASSERT_NE(second, nullptr);
    {
        LoadedModule module(L"two-loaders-module");
        ASSERT_TRUE(module.loaded());
        standin::start_cpp_mod(module.mod());
        EXPECT_EQ(module.mod().mod, nullptr);
        // The loader may call start_mod again in the same pass: one more line, not the findings again.
        standin::start_cpp_mod(module.mod());
        EXPECT_EQ(module.mod().mod, nullptr);
        EXPECT_EQ(module.log_text(),
                  lines({"loader interface: more than one loaded module exports ??0CppUserModBase@RC@@QEAA@XZ",
                         kDidNotStart, kDidNotStartAgain}));
    }
    FreeLibrary(second);
    remove_tree(scratch);
}

// Run beside a loader without Lua::set_bool.
TEST(MissingStartOperation, StartModReturnsNoModAndSaysWhy) {
    LoadedModule module(L"missing-start-operation");
    ASSERT_TRUE(module.loaded());
    standin::start_cpp_mod(module.mod());
    EXPECT_EQ(module.mod().mod, nullptr);
    EXPECT_EQ(standin::live_mod_bases(), 0u);
    standin::start_cpp_mod(module.mod());
    EXPECT_EQ(module.mod().mod, nullptr);
    EXPECT_EQ(module.log_text(),
              lines({"loader interface: g4b (2026, on_cpp_mods_loaded, FUObjectArray)",
                     "loader lacks Lua::set_bool (?set_bool@Lua@LuaMadeSimple@RC@@QEBAX_N@Z): the module cannot start",
                     kDidNotStart, kDidNotStartAgain}));
}

// Run beside a loader without UFunction::GetFunctionFlags under either name.
TEST(MissingFlagsAccessor, TheModuleStartsAndActivationNamesWhatIsMissing) {
    LoadedModule module(L"missing-flags");
    ASSERT_TRUE(module.loaded());
    standin::make_current_thread_game_thread();
    standin::set_game_thread_initialized(true);
    standin::start_cpp_mod(module.mod());
    ASSERT_NE(module.mod().mod, nullptr);
    lua_State* state = standin::new_lua_state();
    {
        RC::LuaMadeSimple::Lua lua{state};
        standin::fire_lua_start(module.mod(), L"TVQ_Vaviviz_Direct", lua, lua, lua, nullptr);
        standin::fire_unreal_init(module.mod());
        const char* refusal = "Native merchant activation needs UFunction::GetFunctionFlags, which this loader does not export.";
        EXPECT_TRUE(is_nil_refusal(standin::call_global(state, "TVQDirectVavivizActivate", {}), refusal));
        // The status says the same, and the functions that need no game interface still answer.
        const Reply caps = standin::call_global(state, "TVQExchangeNativeCapabilities", {});
        ASSERT_EQ(caps.size(), 1u);
        EXPECT_EQ(field(caps[0], "reason").string, refusal);
        EXPECT_EQ(standin::call_global(state, "TVQExchangeNativeFeatures", {}).size(), 1u);
        standin::uninstall_cpp_mod(module.mod());
    }
    standin::delete_lua_state(state);
    const std::string log = module.log_text();
    EXPECT_EQ(log.rfind(lines({"loader interface: g4b (2026, on_cpp_mods_loaded, FUObjectArray)",
                               "loader lacks UFunction::GetFunctionFlags (?GetFunctionFlags@UFunction@Unreal@RC@@QEAAAEAIXZ or "
                               "?GetFunctionFlags@UFunction@Unreal@RC@@QEAAAEAW4EFunctionFlags@23@XZ): activation will be "
                               "refused",
                               "constructed; independent native Vaviviz"}),
                        0),
              0u)
        << log;
}

}  // namespace
