#pragma once
// The module's code running on the game's threads: detours and native Lua functions. The loader
// tears the module down on its own thread and then frees the DLL, while the game thread may be
// inside one of them; teardown waits until none is.
#include <cstdint>

// Held for the whole of a detour or native Lua function.
class ModuleCall {
public:
    ModuleCall();
    ~ModuleCall();
    ModuleCall(const ModuleCall&) = delete;
    ModuleCall& operator=(const ModuleCall&) = delete;
};

// Asks the outermost module call still running on the game thread to restore the shop previews
// as it leaves (teardown off the game thread cannot touch them itself).
void request_preview_restore_on_leaving();
// True when a requested restore has not run (and withdraws the request).
bool withdraw_preview_restore();

// True when another thread is inside the module.
bool other_threads_inside();
// Waits, at most `boundMs` milliseconds, until no other thread is inside the module nor executing
// its code outside a counted call: a thread between a hook's jump and the count, or past the last
// decrement on its way out. The calling thread's own calls do not count. False when the bound
// passed first.
bool wait_until_no_other_thread_inside(uint32_t boundMs);
