// Turns hooks on or off: rewrites their targets with the other threads stopped.
#pragma once

#include <cstddef>

#include <MinHook.h>

#include "hook_engine/src/hook_record.hpp"

namespace hook_engine {

struct HookChange {
    HookRecord* hook;
    bool enable;
};

// Applies all changes in one stop of the other threads, moving any thread that stands on a moved
// instruction. All or nothing: when a write fails, the ones already made are undone and
// MH_ERROR_MEMORY_PROTECT is returned. The caller holds the library lock.
MH_STATUS switch_hooks(const HookChange* changes, std::size_t count);

}  // namespace hook_engine
