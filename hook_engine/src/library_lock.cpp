/*
 * Holds the library lock as one process-wide flag that the constructor takes by swapping FALSE to
 * TRUE and the destructor clears.
 */
#include "hook_engine/src/library_lock.hpp"

#include <windows.h>

namespace hook_engine {
namespace {

volatile LONG locked = FALSE;

}  // namespace

LibraryLock::LibraryLock() {
    unsigned spins = 0;
    while (InterlockedCompareExchange(&locked, TRUE, FALSE) != FALSE) {
        // The first 32 retries only yield; later ones sleep for a millisecond.
        Sleep(spins++ < 32 ? 0 : 1);
    }
}

LibraryLock::~LibraryLock() { InterlockedExchange(&locked, FALSE); }

bool library_lock_is_held() { return InterlockedCompareExchange(&locked, FALSE, FALSE) != FALSE; }

void force_library_unlock() { InterlockedExchange(&locked, FALSE); }

}  // namespace hook_engine
