/*
 * Holds the test switches behind the library's entry points. An armed failure makes the nth call
 * of one kind return a chosen status, and an armed fault raises an access violation on the nth
 * call. There is also a count of patch rounds. Entries are indexed by MinHookCall, and any index
 * past uninitialize is ignored. Calls that switch hooks only mark their fault pending, so
 * switch_hooks raises it while other threads are frozen.
 */
#include "hook_engine/src/injected_failures.hpp"

#include <cstddef>

#include <windows.h>

#include "hook_engine/src/library_lock.hpp"

namespace hook_engine {
namespace {

struct ArmedFailure {
    unsigned calls_left = 0;  // 0: not armed
    MH_STATUS status = MH_OK;
};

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

// Example: armed with nth 3, the counter reads 2, 1, then 0 on the third call, which reports the
// status and leaves the entry disarmed. Arming with nth 0 arms nothing.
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
    // The same countdown as take_injected_failure, applied to faults.
    if (index >= call_kinds || armed_faults[index] == 0 || --armed_faults[index] != 0) return;
    if (switches_hooks(call)) {
        fault_pending_in_switch = true;
        return;
    }
    raise_fault();
}

void fault_if_pending_in_switch() {
    if (!fault_pending_in_switch) return;
    // Cleared before raising, so a pending fault fires only once.
    fault_pending_in_switch = false;
    raise_fault();
}

void count_patch_round() { ++patch_rounds; }

}  // namespace hook_engine

void minhook_fail_nth_call(MinHookCall call, unsigned nth, MH_STATUS status) {
    const hook_engine::LibraryLock lock;
    const auto index = static_cast<std::size_t>(call);
    if (index >= hook_engine::call_kinds) return;
    hook_engine::armed[index] = {nth, status};
}

void minhook_fault_nth_call(MinHookCall call, unsigned nth) {
    const hook_engine::LibraryLock lock;
    const auto index = static_cast<std::size_t>(call);
    if (index >= hook_engine::call_kinds) return;
    hook_engine::armed_faults[index] = nth;
}

void minhook_recover_from_fault() {
    // The fault escaped while the lock was held, so the lock is forced open first, because
    // clearing takes the lock itself.
    hook_engine::force_library_unlock();
    minhook_clear_injected_failures();
}

bool minhook_lock_is_held() { return hook_engine::library_lock_is_held(); }

void minhook_clear_injected_failures() {
    const hook_engine::LibraryLock lock;
    for (auto& failure : hook_engine::armed) failure = {};
    for (unsigned& fault : hook_engine::armed_faults) fault = 0;
    hook_engine::fault_pending_in_switch = false;
}

unsigned minhook_patch_round_count() {
    const hook_engine::LibraryLock lock;
    return hook_engine::patch_rounds;
}
