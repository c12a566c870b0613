// Installing, rolling back and removing the two detour groups on the simulated game's functions.
#include <gtest/gtest.h>

#include <cstdio>

#include "hook_engine/minhook_fault_injection.h"

#include "hooks/hook_installation.hpp"
#include "hooks/hook_library_guard.hpp"
#include "tests/hooks/hook_world.hpp"

namespace {

using namespace testsupport;

// Each test gets a fresh HookWorld; nothing_patched checks the four hooked ranges, two for each
// group.
class HookInstallation : public testing::Test {
protected:
    bool nothing_patched() const {
        for (size_t range : {kSellQuoteRange, kUnitQuoteRange, kItemGrantRange, kPurchaseEntryRange}) {
            if (world.patched(range)) return false;
        }
        return true;
    }
    HookWorld world;
};

TEST_F(HookInstallation, ThePurchaseGroupGoesLiveAsAWhole) {
    const unsigned roundsBefore = minhook_patch_round_count();
    LARGE_INTEGER frequency, start, end;
    QueryPerformanceFrequency(&frequency);
    // Only the install call is timed.
    QueryPerformanceCounter(&start);
    ASSERT_TRUE(install_purchase_hooks());
    QueryPerformanceCounter(&end);
    // A figure for the record, not a limit.
    std::printf("purchase group installed in %lld us\n",
                static_cast<long long>((end.QuadPart - start.QuadPart) * 1000000 / frequency.QuadPart));
    // Both targets are recorded, both ranges patched and both trampolines set, and the two hooks
    // go live in a single patch round.
    EXPECT_EQ(bridgeState.grantTarget, world.function(kItemGrantRange));
    EXPECT_EQ(bridgeState.purchaseEntryTarget, world.function(kPurchaseEntryRange));
    EXPECT_TRUE(world.patched(kItemGrantRange));
    EXPECT_TRUE(world.patched(kPurchaseEntryRange));
    EXPECT_NE(bridgeState.grantTrampoline, nullptr);
    EXPECT_NE(bridgeState.purchaseEntryTrampoline, nullptr);
    EXPECT_TRUE(bridgeState.directPurchaseReady);
    EXPECT_TRUE(bridgeState.hookLibraryReady);
    EXPECT_EQ(minhook_patch_round_count(), roundsBefore + 1);

    // Installed is installed: nothing is created again.
    ASSERT_TRUE(install_purchase_hooks());
    EXPECT_EQ(minhook_patch_round_count(), roundsBefore + 1);
}

// The unit quote's trampoline is kept as unitQuoteCall, distinct from its target, and the row
// lookup address is recorded as well.
TEST_F(HookInstallation, TheSalesGroupRecordsItsTargetsAndTheUnitQuoteTrampoline) {
    ASSERT_TRUE(install_sales_hooks());
    EXPECT_EQ(bridgeState.sellQuoteTarget, world.function(kSellQuoteRange));
    EXPECT_EQ(bridgeState.unitQuoteTarget, world.function(kUnitQuoteRange));
    EXPECT_NE(bridgeState.unitQuoteCall, world.function(kUnitQuoteRange));
    EXPECT_NE(bridgeState.unitQuoteCall, nullptr);
    EXPECT_EQ(bridgeState.vendorRowLookup, world.function(kRowLookupRange));
    EXPECT_TRUE(world.patched(kSellQuoteRange));
    EXPECT_TRUE(world.patched(kUnitQuoteRange));
}

// One failing step. salesGroup picks the installer, the nth call of the named kind returns
// MH_ERROR_ALREADY_CREATED, and message is the expected lastMessage.
struct InstallFailure {
    const char* what;
    bool salesGroup;
    MinHookCall call;
    unsigned nth;
    const char* message;
};

class HookInstallationFailures : public HookInstallation, public testing::WithParamInterface<InstallFailure> {};

// A failure at any step leaves no record or patch from either group. Once the injected failures
// are cleared, the same installer succeeds.
TEST_P(HookInstallationFailures, LeaveNothingBehindAndCanBeRetried) {
    const InstallFailure& f = GetParam();
    bool (*install)() = f.salesGroup ? &install_sales_hooks : &install_purchase_hooks;
    minhook_fail_nth_call(f.call, f.nth, MH_ERROR_ALREADY_CREATED);
    EXPECT_FALSE(install());
    EXPECT_STREQ(lastMessage, f.message);
    EXPECT_TRUE(nothing_patched());
    EXPECT_EQ(bridgeState.grantTarget, nullptr);
    EXPECT_EQ(bridgeState.purchaseEntryTarget, nullptr);
    EXPECT_EQ(bridgeState.sellQuoteTarget, nullptr);
    EXPECT_EQ(bridgeState.unitQuoteTarget, nullptr);
    EXPECT_FALSE(bridgeState.directPurchaseReady);

    minhook_clear_injected_failures();
    EXPECT_TRUE(install());
}

// Creates run grant then entry for purchases, and sell quote then unit quote for sales. The
// purchase group queues two enables before applying them. The injected code is always
// MH_ERROR_ALREADY_CREATED, so the message follows the step, not the code: an initialize or apply
// failure reports initializing or enabling.
INSTANTIATE_TEST_SUITE_P(
    Steps, HookInstallationFailures,
    testing::Values(
        InstallFailure{"purchase_initialize", false, MinHookCall::initialize, 1, "The native Vaviviz hooks could not initialize."},
        InstallFailure{"grant_create", false, MinHookCall::create_hook, 1, "The native item grant is already owned."},
        InstallFailure{"entry_create", false, MinHookCall::create_hook, 2, "The native purchase entry is already owned."},
        InstallFailure{"purchase_queue_first", false, MinHookCall::queue_enable_hook, 1,
                       "The native purchase hooks could not be enabled."},
        InstallFailure{"purchase_queue_second", false, MinHookCall::queue_enable_hook, 2,
                       "The native purchase hooks could not be enabled."},
        InstallFailure{"purchase_apply", false, MinHookCall::apply_queued, 1, "The native purchase hooks could not be enabled."},
        InstallFailure{"sales_initialize", true, MinHookCall::initialize, 1, "The native Vaviviz hooks could not initialize."},
        InstallFailure{"sell_create", true, MinHookCall::create_hook, 1, "The native sell quote is already owned."},
        InstallFailure{"unit_create", true, MinHookCall::create_hook, 2, "The native unit quote is already owned."},
        InstallFailure{"sales_apply", true, MinHookCall::apply_queued, 1, "The native merchant quotes could not be enabled."}),
    [](const testing::TestParamInfo<InstallFailure>& info) { return std::string(info.param.what); });

// A thread that waits for the test to end; it tells whether something left it suspended.
class WaitingThread {
public:
    // A manual-reset event, initially unset, on which the thread waits. m_stop is declared before
    // m_thread, so the event exists before the thread receives it.
    WaitingThread()
        : m_stop(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
          m_thread(CreateThread(nullptr, 0, &WaitingThread::wait, m_stop, 0, nullptr)) {}
    // Signals the event and joins the thread before closing the handles, so the thread never waits
    // on a closed handle.
    ~WaitingThread() {
        SetEvent(m_stop);
        WaitForSingleObject(m_thread, INFINITE);
        CloseHandle(m_thread);
        CloseHandle(m_stop);
    }
    // SuspendThread returns the count from before its own increment, and the immediate
    // ResumeThread undoes the probe; 0 means nothing else holds the thread suspended.
    DWORD suspend_count() const {
        const DWORD count = SuspendThread(m_thread);
        ResumeThread(m_thread);
        return count;
    }

private:
    static DWORD WINAPI wait(void* stop) { return WaitForSingleObject(stop, INFINITE); }
    HANDLE m_stop;
    HANDLE m_thread;
};

// A call made to fault inside the library rather than fail with a status.
struct LibraryFault {
    const char* what;
    bool salesGroup;
    MinHookCall call;
    unsigned nth;
};

class HookLibraryFaults : public HookInstallation, public testing::WithParamInterface<LibraryFault> {
protected:
    // Releases the lock and clears the fault record before MH_Uninitialize, which would otherwise
    // wait on the lock the fault left taken.
    void TearDown() override {
        // The stand-in's lock can be freed by hand; the real library's could not.
        minhook_recover_from_fault();
        forget_hook_library_fault();
        MH_Uninitialize();
    }
};

// A fault inside the hook library, raised with its lock held (and, while it switches hooks, with
// every other thread stopped): the installer fails with its fault message, no thread stays
// suspended, nothing is patched, and the library is not entered again, so neither a second
// activation nor teardown waits for the lock it left taken.
TEST_P(HookLibraryFaults, LeaveNoThreadStoppedAndTheLibraryAlone) {
    const LibraryFault& f = GetParam();
    bool (*install)() = f.salesGroup ? &install_sales_hooks : &install_purchase_hooks;
    WaitingThread other;
    // The thread starts unsuspended, so any count seen later is left over from the fault.
    ASSERT_EQ(other.suspend_count(), 0u);
    minhook_fault_nth_call(f.call, f.nth);

    EXPECT_FALSE(install());
    EXPECT_STREQ(lastMessage, f.salesGroup ? "Native sales signature inspection failed."
                                           : "Native stock signature inspection failed.");
    EXPECT_TRUE(minhook_lock_is_held()) << "the fault really was inside the library";
    // The apply cases fault while the library holds other threads stopped; the waiting thread must
    // be running again afterwards.
    EXPECT_EQ(other.suspend_count(), 0u);
    EXPECT_TRUE(nothing_patched());
    EXPECT_TRUE(hook_library_faulted());
    EXPECT_FALSE(bridgeState.hookLibraryReady);

    // Both installers refuse afterwards without entering the library; the purchase one reports the
    // initialize message.
    EXPECT_FALSE(install_purchase_hooks());
    EXPECT_STREQ(lastMessage, "The native Vaviviz hooks could not initialize.");
    EXPECT_FALSE(install_sales_hooks());
    // Teardown returns instead of waiting on the held lock, and the thread is still not suspended.
    remove_installed_hooks();
    EXPECT_EQ(other.suspend_count(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Calls, HookLibraryFaults,
    testing::Values(LibraryFault{"purchase_initialize", false, MinHookCall::initialize, 1},
                    LibraryFault{"grant_create", false, MinHookCall::create_hook, 1},
                    LibraryFault{"entry_create", false, MinHookCall::create_hook, 2},
                    LibraryFault{"purchase_queue", false, MinHookCall::queue_enable_hook, 2},
                    LibraryFault{"purchase_apply_with_threads_stopped", false, MinHookCall::apply_queued, 1},
                    LibraryFault{"sales_apply_with_threads_stopped", true, MinHookCall::apply_queued, 1}),
    [](const testing::TestParamInfo<LibraryFault>& info) { return std::string(info.param.what); });

// After a fault, teardown leaves the library alone: the detours it can no longer remove stay (the
// module then stays loaded, so they keep jumping into mapped code and pass every call on).
TEST_F(HookInstallation, TeardownAfterALibraryFaultDoesNotEnterTheLibrary) {
    // The sales group is installed, then a fault in the purchase group's first create leaves the
    // library faulted.
    ASSERT_TRUE(install_sales_hooks());
    minhook_fault_nth_call(MinHookCall::create_hook, 1);
    EXPECT_FALSE(install_purchase_hooks());
    ASSERT_TRUE(hook_library_faulted());
    // Teardown clears the records but calls nothing in the library, so the sell quote stays
    // patched.
    remove_installed_hooks();
    EXPECT_EQ(bridgeState.sellQuoteTarget, nullptr);
    EXPECT_TRUE(world.patched(kSellQuoteRange)) << "no library call was made";
    minhook_recover_from_fault();
    forget_hook_library_fault();
    // Once the lock is freed, MH_Uninitialize removes the remaining hook and the sell quote's
    // bytes come back.
    MH_Uninitialize();
    EXPECT_FALSE(world.patched(kSellQuoteRange));
}

// A failed initialize leaves hookLibraryReady unset.
TEST_F(HookInstallation, AFailedInitializationLeavesTheLibraryDown) {
    minhook_fail_nth_call(MinHookCall::initialize, 1, MH_UNKNOWN);
    EXPECT_FALSE(install_purchase_hooks());
    EXPECT_FALSE(bridgeState.hookLibraryReady);
}

// Four parameters refuse the purchase group and leave the library down, yet the sales group
// installs on its own afterwards.
TEST_F(HookInstallation, ChangedPurchaseParametersRefuseThePurchaseGroup) {
    standin::set_function_shape(world.serverPurchaseShopItems, 4, 24);
    EXPECT_FALSE(install_purchase_hooks());
    EXPECT_STREQ(lastMessage, "The native purchase parameters changed.");
    EXPECT_FALSE(bridgeState.hookLibraryReady);
    EXPECT_TRUE(install_sales_hooks());
}

// The sales group's own parameter check refuses only that group; the purchase group installs after
// it.
TEST_F(HookInstallation, AFourthSellParameterRefusesOnlyTheSalesGroup) {
    standin::set_function_shape(world.serverSellShopItems, 4, 24);
    EXPECT_FALSE(install_sales_hooks());
    EXPECT_STREQ(lastMessage, "The native merchant prices could not be validated.");
    EXPECT_TRUE(install_purchase_hooks());
}

// VendorTableRow is redefined with its tags property at other values, which the sales group's
// checks refuse.
TEST_F(HookInstallation, AMovedVendorRowFieldRefusesTheSalesGroup) {
    world.vendorTableRow = standin::define_struct(L"/Script/DuneSandbox.VendorTableRow");
    standin::define_property(world.vendorTableRow, L"ItemTagsThatPlayerCanBuy", 24, 16);
    EXPECT_FALSE(install_sales_hooks());
    EXPECT_STREQ(lastMessage, "The native merchant prices could not be validated.");
}

// Both groups refuse before any hook is created, so the library never starts and nothing is
// patched.
TEST_F(HookInstallation, AnUnknownBuildIsRefusedBeforeAnythingIsCreated) {
    bridgeState.identifiedBuild = nullptr;  // the test executable matches no known build
    EXPECT_FALSE(install_purchase_hooks());
    EXPECT_STREQ(lastMessage, "The installed game has no matching native merchant interface.");
    EXPECT_FALSE(install_sales_hooks());
    EXPECT_STREQ(lastMessage, "The native merchant prices could not be validated.");
    EXPECT_FALSE(bridgeState.hookLibraryReady);
    EXPECT_TRUE(nothing_patched());
}

TEST_F(HookInstallation, TeardownRestoresTheGameCodeAndShutsTheLibraryDown) {
    // The sell quote's first byte is kept so the test can show that teardown restores the game's
    // code.
    const uint8_t original = *static_cast<const uint8_t*>(world.function(kSellQuoteRange));
    ASSERT_TRUE(install_purchase_hooks());
    ASSERT_TRUE(install_sales_hooks());
    remove_installed_hooks();
    EXPECT_TRUE(nothing_patched());
    EXPECT_EQ(*static_cast<const uint8_t*>(world.function(kSellQuoteRange)), original);
    EXPECT_EQ(bridgeState.grantTarget, nullptr);
    EXPECT_EQ(bridgeState.purchaseEntryTarget, nullptr);
    EXPECT_EQ(bridgeState.sellQuoteTarget, nullptr);
    EXPECT_EQ(bridgeState.unitQuoteTarget, nullptr);
    EXPECT_FALSE(bridgeState.hookLibraryReady);
    EXPECT_TRUE(bridgeState.directPurchaseReady);  // never cleared
    // Installable again from scratch.
    EXPECT_TRUE(install_sales_hooks());
}

// Teardown with only one group installed removes that group's hooks and still shuts the library
// down.
TEST_F(HookInstallation, TeardownWithOnlyTheSalesGroupRemovesJustThose) {
    ASSERT_TRUE(install_sales_hooks());
    remove_installed_hooks();
    EXPECT_TRUE(nothing_patched());
    EXPECT_FALSE(bridgeState.hookLibraryReady);
}

}  // namespace
