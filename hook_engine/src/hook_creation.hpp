// Prepares a hook without touching its target: the relay and trampoline in a slot near it.
#pragma once

#include <MinHook.h>

#include "hook_engine/src/hook_record.hpp"

namespace hook_engine {

// `target` and `detour` are known executable. Returns MH_ERROR_UNSUPPORTED_FUNCTION when the
// target's first instructions cannot be moved or its function branches into the patched bytes, MH_ERROR_MEMORY_ALLOC when no slot within reach
// can be had, MH_ERROR_MEMORY_PROTECT when the slot cannot be written.
MH_STATUS prepare_hook(void* target, void* detour, HookRecord& out);

// Gives the slot back; the target must already hold its original bytes.
void release_hook(HookRecord& hook);

}  // namespace hook_engine
