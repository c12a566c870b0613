// The one lock that serialises every call into the hook library.
#pragma once

namespace hook_engine {

// As MinHook's own: a flag taken with an interlocked exchange and waited for with Sleep. It is not
// re-entrant and has no owner, so a call abandoned while holding it (a fault caught outside the
// library) leaves it taken for good, exactly as the real library would.
class LibraryLock {
public:
    LibraryLock();
    ~LibraryLock();
    LibraryLock(const LibraryLock&) = delete;
    LibraryLock& operator=(const LibraryLock&) = delete;
};

bool library_lock_is_held();
// Test-only recovery after an injected fault: frees the flag without an owner.
void force_library_unlock();

}  // namespace hook_engine
