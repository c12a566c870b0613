// The functions installed on the purchase entry and the item grant: whatever exception escapes a
// detour ends there, and the game gets a defined result.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <new>

#include "game/exception_guard.hpp"
#include "hooks/detour_entries.hpp"
#include "hooks/purchase_scope.hpp"
#include "module/bridge_state.hpp"
#include "standin/ue4ss/standin.hpp"
#include "tests/support/game_world.hpp"
#include "tests/support/thrown_exceptions.hpp"

namespace {

using testsupport::kThrownKinds;
using testsupport::Thrown;

// Which kind of exception throw_selected raises next; the tests set it for each entry of
// kThrownKinds in turn.
Thrown g_thrown = Thrown::CppAllocation;
bool g_abandonPurchase = false;
// Counts the calls that reached the trampoline functions below, so a test can tell which calls got
// as far as the game's code.
int g_gameCalls = 0;

// Counts the call first, then raises the abandon code if asked, otherwise the selected exception.
void throw_selected() {
    ++g_gameCalls;
    if (g_abandonPurchase) raise_software_exception(kAbandonPurchaseExceptionCode);
    testsupport::raise_thrown(g_thrown);
}

// Set as the purchase entry trampoline, so the guarded entry raises from the point where it would
// call the game.
void throwing_purchase(void*, void*, const uint64_t*, int32_t) { throw_selected(); }

void* throwing_grant(void*, void*, void*, void*, uint8_t, void*) {
    throw_selected();
    return nullptr;
}

// Set as the grant trampoline; writing byte 32 marks the result as the game's own answer.
void* answering_grant(void* result, void*, void*, void*, uint8_t, void*) {
    ++g_gameCalls;
    static_cast<uint8_t*>(result)[32] = 1;
    return result;
}

// SetUp fills result with 0xAA so that any byte the guard writes is visible. TearDown clears both
// trampolines so no later code calls these functions.
class DetourEntries : public testing::Test {
protected:
    void SetUp() override {
        reset_purchase_scope();
        g_gameCalls = 0;
        g_abandonPurchase = false;
        std::memset(result, 0xAA, sizeof result);
    }
    void TearDown() override {
        bridgeState.purchaseEntryTrampoline = nullptr;
        bridgeState.grantTrampoline = nullptr;
        reset_purchase_scope();
    }
public:
    // Calls the guarded grant with result as its output buffer and description as its item
    // description.
    void* grant() { return guarded_item_grant(result, nullptr, nullptr, description, 22, nullptr); }

protected:
    alignas(16) uint8_t result[64];
    alignas(8) uint8_t description[24] = {};
    const uint64_t templateId = 77;
};

TEST_F(DetourEntries, APurchaseEntryThatThrowsReturnsToTheGame) {
    // Off the game thread no purchase reaches the game at all; an ungraded one does on it.
    standin::make_current_thread_game_thread();
    bridgeState.purchaseEntryTrampoline = reinterpret_cast<void*>(&throwing_purchase);
    for (const auto& [name, kind] : kThrownKinds) {
        SCOPED_TRACE(name);
        g_thrown = kind;
        guarded_purchase_entry(nullptr, nullptr, &templateId, 1);
    }
    // Four calls reached the trampoline and raised, yet no guard frame stays open and the purchase
    // scope is free.
    EXPECT_EQ(g_gameCalls, 4);
    EXPECT_EQ(open_guard_frames(), 0u);
    EXPECT_FALSE(purchase_scope_busy());
}

TEST_F(DetourEntries, AGrantThatThrowsHandsBackTheEmptyResult) {
    bridgeState.grantTrampoline = reinterpret_cast<void*>(&throwing_grant);
    for (const auto& [name, kind] : kThrownKinds) {
        SCOPED_TRACE(name);
        g_thrown = kind;
        std::memset(result, 0xAA, sizeof result);
        EXPECT_EQ(grant(), result);
        // After each exception the guard hands back result itself with bytes 0 to 34 zeroed; byte
        // 35 still holding 0xAA shows that exactly 35 bytes are cleared.
        for (size_t i = 0; i < 35; ++i) EXPECT_EQ(result[i], 0) << i;
        EXPECT_EQ(result[35], 0xAA);
    }
    EXPECT_EQ(open_guard_frames(), 0u);
}

TEST_F(DetourEntries, AGrantThatReturnsIsPassedThroughUntouched) {
    bridgeState.grantTrampoline = reinterpret_cast<void*>(&answering_grant);
    EXPECT_EQ(grant(), result);
    EXPECT_EQ(result[32], 1);
    // When the grant returns normally the guard writes nothing: byte 0 keeps 0xAA and byte 32
    // keeps the trampoline's 1.
    EXPECT_EQ(result[0], 0xAA);
    EXPECT_EQ(g_gameCalls, 1);
}

// The grant's guard does not swallow the abandon code. The code travels on to call_catching_code,
// which catches it and reports the call as not completed.
TEST_F(DetourEntries, TheAbandonCodeReachesTheManagedPurchaseWaitingForIt) {
    bridgeState.grantTrampoline = reinterpret_cast<void*>(&throwing_grant);
    g_abandonPurchase = true;
    struct Context {
        DetourEntries* test;
        bool returned;
    } context{this, false};
    // A lambda without captures converts to a plain function pointer, so the test and a flag
    // travel through the void* context.
    const bool completed = call_catching_code(
        [](void* c) {
            auto* ctx = static_cast<Context*>(c);
            ctx->test->grant();
            ctx->returned = true;
        },
        &context, kAbandonPurchaseExceptionCode);
    EXPECT_FALSE(completed);
    EXPECT_FALSE(context.returned);
    // The guard left result untouched here, unlike the empty result it writes for other
    // exceptions.
    EXPECT_EQ(result[0], 0xAA);
}

}  // namespace
