// The binding in a real process: the loader found among the loaded modules, what the module logs
// about it, and the game thread when the loader cannot say which it is.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <thread>
#include <vector>

#include "host/msvc_abi/loader_binding.hpp"
#include "host/msvc_abi/process_modules.hpp"
#include "standin/ue4ss/standin.hpp"

namespace {

using msvc_abi::LoaderBinding;
using msvc_abi::LoaderOperation;
using msvc_abi::LoaderSearch;

std::vector<std::string> g_lines;
void collect(const char* text) { g_lines.emplace_back(text); }

std::vector<std::string> describe(const LoaderBinding& binding) {
    g_lines.clear();
    msvc_abi::describe_loader_binding(binding, collect);
    return g_lines;
}

// This test program links the stand-in loader, the newest generation, as the game process holds
// the real one.
TEST(LoaderBinding, FindsTheLinkedLoaderAndItsLayout) {
    ASSERT_GT(standin::name_entry_count(), 0u);  // the stand-in is linked, and so loaded at start
    const LoaderBinding& binding = msvc_abi::loader_binding();
    ASSERT_EQ(binding.search, LoaderSearch::Found);
    EXPECT_EQ(binding.module, GetModuleHandleW(L"UE4SS.dll"));
    EXPECT_EQ(binding.loader.generation, msvc_abi::LoaderGeneration::G4b);
    EXPECT_TRUE(binding.loader.can_activate());
    EXPECT_EQ(msvc_abi::activation_refusal(binding), nullptr);
    EXPECT_EQ(describe(binding),
              std::vector<std::string>{"loader interface: g4b (2026, on_cpp_mods_loaded, FUObjectArray)"});
}

LoaderBinding found_g4b_without(std::initializer_list<LoaderOperation> missing) {
    LoaderBinding binding = msvc_abi::loader_binding();
    for (LoaderOperation operation : missing) binding.loader.address[static_cast<size_t>(operation)] = nullptr;
    return binding;
}

struct DescribeCase {
    const char* label;
    LoaderBinding (*make)();
    std::vector<std::string> lines;
};

class LoaderBindingLines : public testing::TestWithParam<DescribeCase> {};

TEST_P(LoaderBindingLines, SayWhatWasFoundAndWhatIsMissing) {
    EXPECT_EQ(describe(GetParam().make()), GetParam().lines);
}

template <LoaderSearch Search>
LoaderBinding searched() {
    LoaderBinding binding;
    binding.search = Search;
    return binding;
}

LoaderBinding without_set_bool() { return found_g4b_without({LoaderOperation::LuaSetBool}); }
LoaderBinding without_flags_accessor() { return found_g4b_without({LoaderOperation::FunctionFlags}); }

LoaderBinding unknown_layout() {
    LoaderBinding binding = msvc_abi::loader_binding();
    binding.loader.generation = msvc_abi::LoaderGeneration::Unknown;
    binding.loader.exportedCallbacks = (1u << static_cast<unsigned>(msvc_abi::ModCallback::OnUpdate)) |
                                       (1u << static_cast<unsigned>(msvc_abi::ModCallback::OnCppModsLoaded));
    return binding;
}

LoaderBinding without_game_thread_queries() {
    LoaderBinding binding =
        found_g4b_without({LoaderOperation::IsGameThreadInitialized, LoaderOperation::IsInGameThreadRaw});
    binding.processStartThread = 1234;
    return binding;
}

INSTANTIATE_TEST_SUITE_P(
    Bindings, LoaderBindingLines,
    testing::Values(
        DescribeCase{"NoLoader", searched<LoaderSearch::NotFound>,
                     {"loader interface: no loaded module exports ??0CppUserModBase@RC@@QEAA@XZ"}},
        DescribeCase{"TwoLoaders", searched<LoaderSearch::SeveralFound>,
                     {"loader interface: more than one loaded module exports ??0CppUserModBase@RC@@QEAA@XZ"}},
        DescribeCase{"UnknownLayout", unknown_layout,
                     {"loader interface: unknown; its base class exports on_update, on_cpp_mods_loaded"}},
        DescribeCase{"StartOperationMissing",
                     without_set_bool,
                     {"loader interface: g4b (2026, on_cpp_mods_loaded, FUObjectArray)",
                      "loader lacks Lua::set_bool (?set_bool@Lua@LuaMadeSimple@RC@@QEBAX_N@Z): the module cannot start"}},
        DescribeCase{"FlagsAccessorMissing",
                     without_flags_accessor,
                     {"loader interface: g4b (2026, on_cpp_mods_loaded, FUObjectArray)",
                      "loader lacks UFunction::GetFunctionFlags (?GetFunctionFlags@UFunction@Unreal@RC@@QEAAAEAIXZ or "
                      "?GetFunctionFlags@UFunction@Unreal@RC@@QEAAAEAW4EFunctionFlags@23@XZ): activation will be refused"}},
        DescribeCase{"NoGameThreadQueries", without_game_thread_queries,
                     {"loader interface: g4b (2026, on_cpp_mods_loaded, FUObjectArray)",
                      "loader has no game-thread queries: the game thread is the thread the process started on (1234)"}}),
    [](const testing::TestParamInfo<DescribeCase>& info) { return std::string(info.param.label); });

TEST(LoaderBinding, ActivationRefusalNamesTheFirstMissingOperation) {
    const LoaderBinding binding = found_g4b_without({LoaderOperation::FunctionFlags, LoaderOperation::FindObject});
    const char* refusal = msvc_abi::activation_refusal(binding);
    ASSERT_NE(refusal, nullptr);
    EXPECT_STREQ(refusal,
                 "Native merchant activation needs UFunction::GetFunctionFlags, which this loader does not export.");
    // The same text each time: lastMessage keeps pointing at it.
    EXPECT_EQ(msvc_abi::activation_refusal(binding), refusal);
    // Operations the module can do without never block activation.
    EXPECT_EQ(msvc_abi::activation_refusal(without_game_thread_queries()), nullptr);
}

// Without the loader's queries the game thread is the thread the process started on, as the
// engine's own launcher runs its loop there; asked from any thread, the answer is that thread.
TEST(ProcessStartThread, IsTheMainThreadFromEveryThread) {
    const uint32_t main = GetCurrentThreadId();
    EXPECT_EQ(msvc_abi::process_start_thread(), main);
    uint32_t seenFromWorker = 0;
    std::thread worker([&] { seenFromWorker = msvc_abi::process_start_thread(); });
    worker.join();
    EXPECT_EQ(seenFromWorker, main);
}

}  // namespace
