// State behind minhook_fault_injection.h, consulted by the library's entry points.
#pragma once

#include <MinHook.h>

#include "hook_engine/minhook_fault_injection.h"

namespace hook_engine {

// Counts one call of `call`; true when this call is the armed one, with its status in `status`.
// The caller holds the library lock.
bool take_injected_failure(MinHookCall call, MH_STATUS& status);

// Raises the armed fault of `call`, if this call is the armed one. A call that switches hooks
// only marks it pending; switch_hooks raises it once the other threads are stopped. The caller
// holds the library lock.
void fault_if_armed(MinHookCall call);
void fault_if_pending_in_switch();

// Counted by the patching code under the library lock.
void count_patch_round();

}  // namespace hook_engine
