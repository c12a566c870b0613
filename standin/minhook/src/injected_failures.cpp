/*
 * Tests use two countdowns per hook-library call to arm it to misbehave. One countdown makes the
 * nth call report a chosen status, and the other makes it raise an access violation. For calls
 * that switch hooks, the fault is only marked pending here and is raised later through
 * fault_if_pending_in_switch, at a point the caller picks. Arming, clearing and the patch-round
 * count all go through the library lock. minhook_recover_from_fault forces that lock open after a
 * raised fault and then disarms everything.
 */
#include "standin/minhook/src/injected_failures.hpp"

#include <cstddef>

#include <windows.h>

#include "standin/minhook/src/library_lock.hpp"

namespace minhook_standin {
namespace {

struct ArmedFailure {
    unsigned calls_left = 0;  // 0: not armed
    MH_STATUS status = MH_OK;
};

// Any call whose index lies past uninitialize fails every index check below and is never armed.
constexpr std::size_t call_kinds = static_cast<std::size_t>(MinHookCall::uninitialize) + 1;
ArmedFailure armed[call_kinds];
unsigned armed_faults[call_kinds];  // calls left until the fault; 0: not armed
bool fault_pending_in_switch = false;
unsigned patch_rounds = 0;

bool switches_hooks(MinHookCall call) {
    return call == MinHookCall::apply_queued || call == MinHookCall::disable_hook ||
           call == MinHookCall::remove_hook || call == MinHookCall::uninitialize;
}

[[noreturn]] void raise_fault() {
    RaiseException(EXCEPTION_ACCESS_VIOLATION, 0, 0, nullptr);
    __builtin_unreachable();
}

}  // namespace

// When armed with nth 3, the first two calls count down to 2 and then 1 and return false. The
// third reaches 0 and returns the status, and that also disarms it. An nth of 0 never fires.
bool take_injected_failure(MinHookCall call, MH_STATUS& status) {
    const auto index = static_cast<std::size_t>(call);
    if (index >= call_kinds) return false;
    ArmedFailure& failure = armed[index];
    if (failure.calls_left == 0) return false;
    if (--failure.calls_left != 0) return false;
    status = failure.status;
    return true;
}

void fault_if_armed(MinHookCall call) {
    const auto index = static_cast<std::size_t>(call);
    if (index >= call_kinds || armed_faults[index] == 0 || --armed_faults[index] != 0) return;
    // Calls that switch hooks only flag the fault, so it surfaces later inside the switch through
    // fault_if_pending_in_switch.
    if (switches_hooks(call)) {
        fault_pending_in_switch = true;
        return;
    }
    raise_fault();
}

void fault_if_pending_in_switch() {
    if (!fault_pending_in_switch) return;
    // Clearing the flag before raising makes each pending fault fire once.
    fault_pending_in_switch = false;
    raise_fault();
}

void count_patch_round() { ++patch_rounds; }

}  // namespace minhook_standin

void minhook_fail_nth_call(MinHookCall call, unsigned nth, MH_STATUS status) {
    const minhook_standin::LibraryLock lock;
    const auto index = static_cast<std::size_t>(call);
    if (index >= minhook_standin::call_kinds) return;
    minhook_standin::armed[index] = {nth, status};
}

void minhook_fault_nth_call(MinHookCall call, unsigned nth) {
    const minhook_standin::LibraryLock lock;
    const auto index = static_cast<std::size_t>(call);
    if (index >= minhook_standin::call_kinds) return;
    minhook_standin::armed_faults[index] = nth;
}

void minhook_recover_from_fault() {
    // A fault raised under the lock can leave the lock held, so it is forced open before clearing,
    // which takes the lock again.
    minhook_standin::force_library_unlock();
    minhook_clear_injected_failures();
}

bool minhook_lock_is_held() { return minhook_standin::library_lock_is_held(); }

void minhook_clear_injected_failures() {
    const minhook_standin::LibraryLock lock;
    for (auto& failure : minhook_standin::armed) failure = {};
    for (unsigned& fault : minhook_standin::armed_faults) fault = 0;
    minhook_standin::fault_pending_in_switch = false;
}

unsigned minhook_patch_round_count() {
    const minhook_standin::LibraryLock lock;
    return minhook_standin::patch_rounds;
}
