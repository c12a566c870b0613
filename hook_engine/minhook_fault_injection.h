// Test-only controls of the stand-in hook library (not part of MinHook.h, absent from the real
// library): make a chosen future call fail, and observe how often code was patched.
#pragma once

#include <MinHook.h>

enum class MinHookCall {
    initialize,
    create_hook,
    queue_enable_hook,
    apply_queued,
    disable_hook,
    remove_hook,
    uninitialize,
};

// The `nth` call of `call` from now on (1 = the next one) returns `status` without doing anything
// else, once. Arming the same call again replaces the earlier setting; nth 0 disarms it.
void minhook_fail_nth_call(MinHookCall call, unsigned nth, MH_STATUS status);

// The `nth` call of `call` from now on raises an access violation from inside the library, as a
// fault in the real library would: with the library lock held and, for calls that switch hooks,
// with the process's other threads stopped. Nothing is cleaned up, so the lock stays taken and
// the threads stay stopped unless the caller deals with them. Once.
void minhook_fault_nth_call(MinHookCall call, unsigned nth);

// After an injected fault: frees the library lock the abandoned call left taken (the threads it
// stopped are not touched) and disarms every injected failure and fault.
void minhook_recover_from_fault();

// The library lock is taken right now.
bool minhook_lock_is_held();

// Disarms every injected failure.
void minhook_clear_injected_failures();

// How many times the library has stopped the other threads and rewritten hooked code.
unsigned minhook_patch_round_count();
