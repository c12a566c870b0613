// The module's side of the loader boundary against the stand-in's MSVC exports: loader exceptions,
// the mod object the loader sees, and memory that crosses.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <string>

#include "host/lua.hpp"
#include "host/msvc_abi/loader_calls.hpp"
#include "host/msvc_abi/msvc_heap.hpp"
#include "host/unreal.hpp"
#include "standin/ue4ss/standin.hpp"
#include "tests/support/loaded_module.hpp"

namespace {

using RC::LuaMadeSimple::Lua;

// Does nothing; only its address matters to the registration calls.
int native_function(const Lua&) { return 0; }

// The label names the instantiated case, and fault chooses which loader call standin::fail_next
// makes fail.
struct LoaderFault {
    const char* label;
    standin::LuaFault fault;
};

// Each test gets a fresh lua_State that is deleted in TearDown. state is declared before lua so
// that lua is built around an already valid state.
class LoaderExceptions : public testing::TestWithParam<LoaderFault> {
protected:
    void TearDown() override { standin::delete_lua_state(state); }
    lua_State* state = standin::new_lua_state();
    Lua lua{state};
};

// The armed call must surface as msvc_abi::LoaderFailure. A zero count of live thrown objects then
// shows that the object was destroyed during translation, and a later successful registration
// shows the wrapper is still usable.
TEST_P(LoaderExceptions, StopAtTheBoundaryWithTheThrownObjectDestroyed) {
    standin::fail_next(state, GetParam().fault);
    EXPECT_THROW(
        {
            if (GetParam().fault == standin::LuaFault::ExecuteString) {
                lua.execute_string("x = 1");
            } else {
                lua.register_function("TVQExchangeNativeFeatures", native_function);
            }
        },
        msvc_abi::LoaderFailure);
    EXPECT_EQ(standin::live_thrown_objects(), 0u);
    // The wrapper works on afterwards.
    lua.register_function("TVQExchangeNativeFeatures", native_function);
    EXPECT_EQ(standin::registered_function_count(state), 1u);
}

// The name generator uses the label, so cases appear as Faults/LoaderExceptions.….ExecuteString
// and ….RegisterFunction.
INSTANTIATE_TEST_SUITE_P(Faults, LoaderExceptions,
                         testing::Values(LoaderFault{"ExecuteString", standin::LuaFault::ExecuteString},
                                         LoaderFault{"RegisterFunction", standin::LuaFault::RegisterFunction}),
                         [](const auto& info) { return std::string(info.param.label); });

// The 37-character name and the 300-character text are both past the inline limit, so they cross
// in heap layout. get_string(-1) reads back the value that set_string pushed on top of the stack.
TEST(LoaderStrings, LongNamesAndTextsCrossInMsvcLayout) {
    lua_State* state = standin::new_lua_state();
    Lua lua{state};
    // Longer than the 15 characters a std::string keeps inline.
    const std::string longName = "TVQExchangeNativeRestorePreviewGrades";
    lua.register_function(longName, native_function);
    EXPECT_EQ(standin::get_global(state, longName).kind, standin::LuaValue::Kind::Function);
    lua.set_string(std::string(300, 'x'));
    EXPECT_EQ(lua.get_string(-1), std::string(300, 'x'));
    standin::delete_lua_state(state);
}

TEST(LoaderModObject, DescriptorsAndBaseLifetimeAsTheLoaderSeesThem) {
    testsupport::LoadedModule module{L"abi_mod_object"};
    ASSERT_TRUE(module.loaded());
    // The count is compared against a baseline, so bases left alive by other tests do not affect
    // the result.
    const size_t basesBefore = standin::live_mod_bases();
    standin::start_cpp_mod(module.mod());
    ASSERT_NE(module.mod().mod, nullptr);
    EXPECT_EQ(standin::live_mod_bases(), basesBefore + 1);
    const wchar_t* expected[5] = {L"TVQ Vaviviz", L"1.4.1",
                                  L"Independent merchant selling, Exchange stock and search controls",
                                  L"Quillmarsh Tinkers Guild", L"3.0.1"};
    // Index 0 to 4 follows declaration order, ModName through ModIntendedSDKVersion.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(standin::mod_descriptor(module.mod(), i), expected[i]) << i;
    standin::uninstall_cpp_mod(module.mod());
    EXPECT_EQ(standin::live_mod_bases(), basesBefore);
}

// The sizes straddle 4096. Smaller blocks come straight from the process heap, while larger ones
// are 32-byte aligned and store the raw heap pointer in the slot just below them, so 4095 and 4096
// take different paths.
TEST(MsvcHeap, LargeBlocksAreAlignedWithTheRawPointerBelow) {
    for (size_t bytes : {size_t{1}, size_t{4095}, size_t{4096}, size_t{100000}}) {
        void* block = msvc_abi::allocate_like_msvc(bytes);
        ASSERT_NE(block, nullptr) << bytes;
        if (bytes >= 4096) {
            EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 32, 0u) << bytes;
            void* raw = static_cast<void**>(block)[-1];
            const auto shift = static_cast<char*>(block) - static_cast<char*>(raw);
            EXPECT_GE(shift, 8) << bytes;
            EXPECT_LE(shift, 47) << bytes;
            EXPECT_TRUE(HeapValidate(GetProcessHeap(), 0, raw)) << bytes;
        } else {
            EXPECT_TRUE(HeapValidate(GetProcessHeap(), 0, block)) << bytes;
        }
        // The size is passed so that freeing can follow the same path that allocation took.
        msvc_abi::free_like_msvc(block, bytes);
    }
}

// A wide string's 16-byte buffer holds eight wchar_t with one kept for the terminator, so seven
// characters fit inline and the eighth forces the heap.
TEST(MsvcHeap, StringsSwitchFromInlineToHeapAfterSevenWideCharacters) {
    msvc_abi::String<wchar_t> text;
    msvc_abi::make_empty(text);
    ASSERT_TRUE(msvc_abi::assign_string(text, L"1234567"));
    EXPECT_TRUE(text.is_inline());
    EXPECT_EQ(std::wstring(text.text(), text.size), L"1234567");
    ASSERT_TRUE(msvc_abi::assign_string(text, L"12345678"));
    EXPECT_FALSE(text.is_inline());
    EXPECT_EQ(text.text()[8], L'\0');
    EXPECT_EQ(std::wstring(text.text(), text.size), L"12345678");
    // Releasing the string returns it to the empty inline state, not just to an empty heap buffer.
    msvc_abi::release_string(text);
    EXPECT_TRUE(text.is_inline());
    EXPECT_EQ(text.size, 0u);
}

}  // namespace
