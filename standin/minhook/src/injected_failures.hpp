// State behind minhook_fault_injection.h, consulted by the library's entry points.
#pragma once

#include <MinHook.h>

#include "standin/minhook/minhook_fault_injection.h"

namespace minhook_standin {

// Counts one call of `call`; true when this call is the armed one, with its status in `status`.
// The caller holds the library lock.
bool take_injected_failure(MinHookCall call, MH_STATUS& status);

// Counted by the patching code under the library lock.
void count_patch_round();

}  // namespace minhook_standin
