#pragma once
// Every call into the hook library goes through here. MinHook takes its own lock for each call and,
// while it rewrites code, stops every other thread of the process; it has no fault handling of its
// own, so a hardware fault inside it, caught by an outer guard, would leave the lock taken (the
// next call, at teardown say, would wait for ever) and the game's threads stopped. Here a fault
// inside a call is caught at once, every thread the call left stopped is resumed, and the library
// is never entered again in this process.
#include <MinHook.h>

// MH_UNKNOWN without entering the library once a call has faulted.
MH_STATUS hook_library_initialize();
MH_STATUS hook_library_uninitialize();
MH_STATUS hook_library_create(void* target, void* detour, void** original);
MH_STATUS hook_library_queue_enable(void* target);
MH_STATUS hook_library_apply_queued();
MH_STATUS hook_library_disable(void* target);
MH_STATUS hook_library_remove(void* target);

// A call into the library faulted; it is not used again.
bool hook_library_faulted();

// Lets the library be used again. Only for a process that has freed the library's lock itself,
// which a test of the stand-in library can do and nothing can do for the real one.
void forget_hook_library_fault();
