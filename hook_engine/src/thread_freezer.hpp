// Stops every other thread of the process while code is patched, and moves instruction pointers.
#pragma once

#include <cstdint>
#include <vector>

namespace hook_engine {

struct FrozenThreads {
    std::vector<void*> handles;  // suspended threads, opened for context access
};

// Suspends all threads of this process except the caller. Memory is allocated before the first
// thread stops, so nothing here waits on a heap lock a stopped thread may hold. Threads that
// exit meanwhile are skipped. False when the thread list cannot be taken (nothing suspended).
bool freeze_other_threads(FrozenThreads& frozen);

// Resumes and releases what freeze_other_threads took.
void thaw_threads(FrozenThreads& frozen);

bool read_instruction_pointer(void* thread, std::uintptr_t& rip);
bool write_instruction_pointer(void* thread, std::uintptr_t rip);

}  // namespace hook_engine
