// Activation from Lua on the simulated game's functions. Runs with -nobattleye on its command line.
#include <gtest/gtest.h>

#include "hook_engine/minhook_fault_injection.h"

#include <cstring>
#include <vector>

#include "hooks/hook_installation.hpp"
#include "lua_bridge/native_functions.hpp"
#include "lua_bridge/readiness.hpp"
#include "tests/hooks/hook_world.hpp"
#include "tests/support/lua_reply.hpp"

namespace {

using namespace testsupport;
using standin::LuaValue;

// Each test gets its own HookWorld and Lua state. Members are built in declaration order, so the
// world exists before the state, and TearDown deletes the state before the world is destroyed with
// the fixture.
class Activation : public testing::Test {
protected:
    void TearDown() override { standin::delete_lua_state(state); }
    // Calls lua_activate as Lua would. The default of no arguments is the only form that
    // activates, as the tests below show.
    Reply activate(const std::vector<LuaValue>& arguments = {}) {
        return standin::call_function(state, LuaValue::of(&lua_activate), arguments);
    }
    HookWorld world;
    lua_State* state = standin::new_lua_state();
};

// A reply holding a single true, which is what a successful activation returns.
const Reply kTrue{LuaValue::of(true)};

TEST_F(Activation, InstallsBothGroupsAndReportsReady) {
    EXPECT_EQ(activate(), kTrue);
    EXPECT_TRUE(bridgeState.purchaseHooksReady);
    EXPECT_TRUE(bridgeState.salesHooksReady);
    EXPECT_STREQ(lastMessage, "Native graded purchases and fair buyback prices are ready.");
    // Counted after the first activation: a second activation that finds both groups installed
    // must not start another patch round.
    const unsigned rounds = minhook_patch_round_count();
    EXPECT_EQ(activate(), kTrue);
    EXPECT_EQ(minhook_patch_round_count(), rounds);
}

// A call with any argument is refused with nil and a message, and it installs nothing.
TEST_F(Activation, AnyArgumentIsRefusedEvenOnTheGameThread) {
    EXPECT_TRUE(is_nil_refusal(activate({LuaValue::of(1)}), "Native merchant activation requires the game thread."));
    EXPECT_FALSE(bridgeState.purchaseHooksReady);
}

// The purchase group's two creates come first, so the third create is the sell quote. The second
// activation patches in one round, for the sales group only, and keeps the purchase hooks already
// installed.
TEST_F(Activation, AFailedSalesGroupIsRetriedAloneNextTime) {
    minhook_fail_nth_call(MinHookCall::create_hook, 3, MH_ERROR_ALREADY_CREATED);  // the sell quote
    EXPECT_TRUE(is_nil_refusal(activate(), "The native sell quote is already owned."));
    EXPECT_TRUE(bridgeState.purchaseHooksReady);
    EXPECT_FALSE(bridgeState.salesHooksReady);
    const unsigned rounds = minhook_patch_round_count();
    EXPECT_EQ(activate(), kTrue);
    EXPECT_EQ(minhook_patch_round_count(), rounds + 1);  // only the sales group was patched in
    EXPECT_STREQ(lastMessage, "Native graded purchases and fair buyback prices are ready.");
}

// A failed purchase group does not stop the sales group, which still records its sell quote
// target.
TEST_F(Activation, ItemGrantAlreadyOwnedStillLetsTheSalesGroupInstall) {
    minhook_fail_nth_call(MinHookCall::create_hook, 1, MH_ERROR_ALREADY_CREATED);
    EXPECT_TRUE(is_nil_refusal(activate(), "The native item grant is already owned."));
    EXPECT_FALSE(bridgeState.purchaseHooksReady);
    EXPECT_TRUE(bridgeState.salesHooksReady);
    EXPECT_NE(bridgeState.sellQuoteTarget, nullptr);
}

// Two parameters on both functions fail both groups' checks, after which the library is shut down.
// Restoring three parameters lets the next activation initialize it again and succeed.
TEST_F(Activation, WhenBothGroupsFailTheLibraryIsShutDownAndInitializedAgainLater) {
    standin::set_function_shape(world.serverPurchaseShopItems, 2, 24);
    standin::set_function_shape(world.serverSellShopItems, 2, 24);
    EXPECT_TRUE(is_nil_refusal(activate(), "The native merchant prices could not be validated."));
    EXPECT_FALSE(bridgeState.hookLibraryReady);
    standin::set_function_shape(world.serverPurchaseShopItems, 3, 24);
    standin::set_function_shape(world.serverSellShopItems, 3, 24);
    EXPECT_EQ(activate(), kTrue);
    EXPECT_TRUE(bridgeState.hookLibraryReady);
}

// The purchase group fails at its first create after the library is up, and the sales group's
// two-parameter shape is refused. No group remains, so the library is left shut down.
TEST_F(Activation, ACreateFailureAfterTheLibraryStartedLeavesItShutDown) {
    minhook_fail_nth_call(MinHookCall::create_hook, 1, MH_ERROR_ALREADY_CREATED);
    minhook_fail_nth_call(MinHookCall::apply_queued, 1, MH_UNKNOWN);
    standin::set_function_shape(world.serverSellShopItems, 2, 24);
    EXPECT_TRUE(is_nil_refusal(activate(), "The native merchant prices could not be validated."));
    EXPECT_FALSE(bridgeState.hookLibraryReady);
}

// With no option selected, refresh_readiness returns true without starting the library or
// installing any group.
TEST_F(Activation, NothingSelectedIsIdleAndSucceeds) {
    for (uint8_t& selected : bridgeState.categorySelected) selected = 0;
    bridgeState.salesSelected = 0;
    EXPECT_TRUE(refresh_readiness());
    EXPECT_STREQ(lastMessage, "Support is idle. No Vaviviz option is selected.");
    EXPECT_FALSE(bridgeState.purchaseHooksReady);
    EXPECT_FALSE(bridgeState.hookLibraryReady);
}

// Selecting only the purchase options installs only the purchase group, so no sell quote target is
// recorded.
TEST_F(Activation, FewerOptionsGiveTheirOwnReadyTexts) {
    bridgeState.salesSelected = 0;
    EXPECT_TRUE(refresh_readiness());
    EXPECT_STREQ(lastMessage, "Native stock and graded purchases are ready.");
    EXPECT_EQ(bridgeState.sellQuoteTarget, nullptr);
    // The hooks are removed and purchase readiness is cleared by hand before the second case. In
    // that case only sales is selected, so no grant target is recorded.
    remove_installed_hooks();
    bridgeState.purchaseHooksReady = 0;
    bridgeState.salesSelected = 1;
    for (uint8_t& selected : bridgeState.categorySelected) selected = 0;
    EXPECT_TRUE(refresh_readiness());
    EXPECT_STREQ(lastMessage, "Native fair buyback prices are ready.");
    EXPECT_EQ(bridgeState.grantTarget, nullptr);
}

// A PE32+ image built in memory, to drive the header checks through every refusal.
class BuiltImage {
public:
    // Offset of the PE signature, stored at 0x3C where the MZ header keeps it. The file header
    // follows it at +4 and the optional header at +24.
    static constexpr uint32_t kHeaderOffset = 0x80;
    // Size of a PE32+ optional header with all sixteen data directories: 112 bytes of fields plus
    // 16 × 8.
    static constexpr uint16_t kOptionalHeaderSize = 240;

    // Builds a minimal valid header set in a zeroed 4 KiB buffer: the MZ mark, the PE signature,
    // the x64 machine type, the optional header size, the PE32+ magic and a SizeOfImage of 0x10000
    // at optional-header offset 56. The section count starts at zero because the buffer is zeroed.
    BuiltImage() : m_bytes(0x1000, 0) {
        put<uint16_t>(0, 0x5A4D);
        put<int32_t>(0x3C, kHeaderOffset);
        put<uint32_t>(kHeaderOffset, 0x00004550);
        put<uint16_t>(kHeaderOffset + 4, 0x8664);
        put<uint16_t>(kHeaderOffset + 20, kOptionalHeaderSize);
        put<uint16_t>(kHeaderOffset + 24, 0x20B);
        put<uint32_t>(kHeaderOffset + 24 + 56, 0x10000);
    }
    // Appends one 40-byte section header after the optional header: at 0x80 + 24 + 240 = 392 for
    // the first and 432 for the second. It writes VirtualSize at +8, VirtualAddress at +12 and
    // Characteristics at +36, then raises NumberOfSections at +6.
    void add_section(uint32_t virtualAddress, uint32_t virtualSize, uint32_t characteristics) {
        const uint16_t count = get<uint16_t>(kHeaderOffset + 6);
        const size_t at = kHeaderOffset + 24 + kOptionalHeaderSize + count * 40u;
        put<uint32_t>(at + 8, virtualSize);
        put<uint32_t>(at + 12, virtualAddress);
        put<uint32_t>(at + 36, characteristics);
        put<uint16_t>(kHeaderOffset + 6, count + 1);
    }
    // Writes through memcpy so any offset works regardless of alignment; offset plus sizeof(T)
    // must stay within the 0x1000 bytes.
    template <class T>
    void put(size_t offset, T value) {
        std::memcpy(m_bytes.data() + offset, &value, sizeof value);
    }
    template <class T>
    T get(size_t offset) const {
        T value;
        std::memcpy(&value, m_bytes.data() + offset, sizeof value);
        return value;
    }
    // The buffer's address, handed to image_has_executable_code as the image base.
    uintptr_t base() const { return reinterpret_cast<uintptr_t>(m_bytes.data()); }

private:
    std::vector<uint8_t> m_bytes;
};

constexpr uint32_t kCode = 0x60000020;   // execute, read, code
constexpr uint32_t kData = 0xC0000040;   // read, write, initialized data

// The what field names the generated test, build changes a freshly built valid image, and accepted
// is the expected result.
struct ImageCase {
    const char* what;
    void (*build)(BuiltImage&);
    bool accepted;
};

class ImagePreflight : public testing::TestWithParam<ImageCase> {};

TEST_P(ImagePreflight, HeadersAndExecutableSections) {
    BuiltImage image;
    GetParam().build(image);
    EXPECT_EQ(image_has_executable_code(image.base()), GetParam().accepted);
}

// SizeOfImage is 0x10000, so a code section at 0xF000 of size 0x1000 ends exactly at the image end
// and passes, while size 0x1001 ends one byte past it and is refused. A zero-size code section
// refuses the image even beside a good one, whereas a zero-size data section is skipped. Offset 80
// from the PE signature is SizeOfImage, set here just over 2 GiB. The name generator returns what,
// which gtest requires to be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Images, ImagePreflight,
    testing::Values(
        ImageCase{"code_and_data", [](BuiltImage& i) { i.add_section(0x1000, 0x800, kCode); i.add_section(0x2000, 0x100, kData); }, true},
        ImageCase{"data_only", [](BuiltImage& i) { i.add_section(0x2000, 0x100, kData); }, false},
        ImageCase{"no_sections", [](BuiltImage&) {}, false},
        ImageCase{"code_of_size_zero", [](BuiltImage& i) { i.add_section(0x1000, 0x800, kCode); i.add_section(0x3000, 0, kCode); }, false},
        ImageCase{"code_past_the_image", [](BuiltImage& i) { i.add_section(0xF000, 0x1001, kCode); }, false},
        ImageCase{"code_ending_at_the_image_end", [](BuiltImage& i) { i.add_section(0xF000, 0x1000, kCode); }, true},
        ImageCase{"empty_data_section_is_skipped", [](BuiltImage& i) { i.add_section(0x2000, 0, kData); i.add_section(0x1000, 1, kCode); }, true},
        ImageCase{"not_mz", [](BuiltImage& i) { i.add_section(0x1000, 1, kCode); i.put<uint16_t>(0, 0x4D5A); }, false},
        ImageCase{"header_offset_zero", [](BuiltImage& i) { i.add_section(0x1000, 1, kCode); i.put<int32_t>(0x3C, 0); }, false},
        ImageCase{"header_offset_negative", [](BuiltImage& i) { i.add_section(0x1000, 1, kCode); i.put<int32_t>(0x3C, -8); }, false},
        ImageCase{"header_offset_past_limit", [](BuiltImage& i) { i.add_section(0x1000, 1, kCode); i.put<int32_t>(0x3C, 0x100001); }, false},
        ImageCase{"not_pe", [](BuiltImage& i) { i.add_section(0x1000, 1, kCode); i.put<uint32_t>(BuiltImage::kHeaderOffset, 0x00014550); }, false},
        ImageCase{"x86_machine", [](BuiltImage& i) { i.add_section(0x1000, 1, kCode); i.put<uint16_t>(BuiltImage::kHeaderOffset + 4, 0x14C); }, false},
        ImageCase{"pe32_magic", [](BuiltImage& i) { i.add_section(0x1000, 1, kCode); i.put<uint16_t>(BuiltImage::kHeaderOffset + 24, 0x10B); }, false},
        ImageCase{"97_sections", [](BuiltImage& i) { i.add_section(0x1000, 1, kCode); i.put<uint16_t>(BuiltImage::kHeaderOffset + 6, 97); }, false},
        ImageCase{"image_over_2_gib", [](BuiltImage& i) { i.add_section(0x1000, 1, kCode); i.put<uint32_t>(BuiltImage::kHeaderOffset + 80, 0x80000001u); }, false}),
    [](const testing::TestParamInfo<ImageCase>& info) { return std::string(info.param.what); });

// Run without -nobattleye: the gate refuses and clears what an earlier activation had set.
TEST(ActivationWithoutSwitch, TheGateRefusesAndClearsReadiness) {
    // This test has no fixture, so it makes and deletes its own world and Lua state.
    HookWorld world;
    lua_State* state = standin::new_lua_state();
    // The purchase group is installed directly and marked ready, so the refusal can be seen
    // clearing readiness that was set earlier.
    ASSERT_TRUE(install_purchase_hooks());
    bridgeState.purchaseHooksReady = 1;
    EXPECT_TRUE(is_nil_refusal(standin::call_function(state, LuaValue::of(&lua_activate), {}),
                               "Start local singleplayer with BattlEye disabled."));
    EXPECT_FALSE(bridgeState.purchaseHooksReady);
    EXPECT_FALSE(bridgeState.salesHooksReady);
    // Refusal clears only the readiness flags; the installed detours and the started library stay.
    EXPECT_NE(bridgeState.grantTarget, nullptr);  // the detours themselves stay
    EXPECT_TRUE(bridgeState.hookLibraryReady);
    standin::delete_lua_state(state);
}

TEST(ImagePreflightOfTheProcess, TheRunningExecutablePasses) {
    // GetModuleHandleW(nullptr) gives the base of the running executable; a base of zero must be
    // refused.
    EXPECT_TRUE(image_has_executable_code(reinterpret_cast<uintptr_t>(GetModuleHandleW(nullptr))));
    EXPECT_FALSE(image_has_executable_code(0));
}

}  // namespace
