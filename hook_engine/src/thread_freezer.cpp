/*
 * Suspends every other thread of the process so their instruction pointers can be read and moved,
 * then resumes them. list_other_threads snapshots the thread ids, freeze_other_threads opens and
 * suspends each into FrozenThreads, and thaw_threads resumes and closes those handles. The read
 * and write helpers take such a handle and work on its CONTEXT_CONTROL registers.
 */
#include "hook_engine/src/thread_freezer.hpp"

#include <new>

#include <windows.h>
#include <tlhelp32.h>

namespace hook_engine {
namespace {

bool list_other_threads(std::vector<DWORD>& ids) {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return false;
    const DWORD process = GetCurrentProcessId();
    const DWORD self = GetCurrentThreadId();
    bool listed = true;
    THREADENTRY32 entry;
    entry.dwSize = sizeof entry;
    try {
        for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
            // The snapshot covers all processes, so entries are filtered to this one, and the
            // calling thread is left out so it never suspends itself.
            if (entry.th32OwnerProcessID == process && entry.th32ThreadID != self) ids.push_back(entry.th32ThreadID);
            // dwSize is set again before each Thread32Next call because the call reads it.
            entry.dwSize = sizeof entry;
        }
    } catch (const std::bad_alloc&) {
        listed = false;
    }
    CloseHandle(snapshot);
    return listed;
}

}  // namespace

bool freeze_other_threads(FrozenThreads& frozen) {
    std::vector<DWORD> ids;
    if (!list_other_threads(ids)) return false;
    try {
        frozen.handles.clear();
        // Reserving before any thread is suspended means an allocation failure leaves nothing
        // suspended.
        frozen.handles.reserve(ids.size());
    } catch (const std::bad_alloc&) {
        return false;
    }
    constexpr DWORD access = THREAD_SUSPEND_RESUME | THREAD_GET_CONTEXT | THREAD_SET_CONTEXT | THREAD_QUERY_INFORMATION;
    for (DWORD id : ids) {
        HANDLE thread = OpenThread(access, FALSE, id);
        // A thread that exited after the snapshot, or cannot be opened or suspended, is skipped
        // and freezing still succeeds.
        if (thread == nullptr) continue;
        if (SuspendThread(thread) == static_cast<DWORD>(-1)) {
            CloseHandle(thread);
            continue;
        }
        frozen.handles.push_back(thread);  // within the reserved capacity: no allocation
    }
    return true;
}

void thaw_threads(FrozenThreads& frozen) {
    for (void* thread : frozen.handles) {
        ResumeThread(thread);
        CloseHandle(thread);
    }
    frozen.handles.clear();
}

bool read_instruction_pointer(void* thread, std::uintptr_t& rip) {
    alignas(16) CONTEXT context{};
    context.ContextFlags = CONTEXT_CONTROL;
    // Also waits until the suspension has really taken effect.
    if (!GetThreadContext(thread, &context)) return false;
    rip = static_cast<std::uintptr_t>(context.Rip);
    return true;
}

bool write_instruction_pointer(void* thread, std::uintptr_t rip) {
    alignas(16) CONTEXT context{};
    context.ContextFlags = CONTEXT_CONTROL;
    if (!GetThreadContext(thread, &context)) return false;
    context.Rip = rip;
    return SetThreadContext(thread, &context) != FALSE;
}

}  // namespace hook_engine
