#include "module/suspended_threads.hpp"

#include <windows.h>
#include <tlhelp32.h>

#include <vector>

namespace {

std::vector<DWORD> other_thread_ids() {
    std::vector<DWORD> ids;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return ids;
    const DWORD process = GetCurrentProcessId();
    const DWORD self = GetCurrentThreadId();
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID == process && entry.th32ThreadID != self) ids.push_back(entry.th32ThreadID);
    }
    CloseHandle(snapshot);
    return ids;
}

// Where the suspended thread continues; false when its context cannot be read.
bool next_instruction(HANDLE thread, uintptr_t* rip) {
    alignas(16) CONTEXT context{};
    context.ContextFlags = CONTEXT_CONTROL;
    // Also waits until the suspension has taken effect.
    if (!GetThreadContext(thread, &context)) return false;
    *rip = static_cast<uintptr_t>(context.Rip);
    return true;
}

}  // namespace

bool holds_with_other_threads_outside(CodeRange code, bool (*holds)(const void*), const void* context) {
    const std::vector<DWORD> ids = other_thread_ids();
    // Everything that allocates happens before the first suspension.
    std::vector<HANDLE> suspended;
    suspended.reserve(ids.size());
    for (DWORD id : ids) {
        HANDLE thread = OpenThread(THREAD_SUSPEND_RESUME | THREAD_GET_CONTEXT | THREAD_QUERY_INFORMATION, FALSE, id);
        // A thread that cannot be opened has ended since the snapshot.
        if (!thread) continue;
        if (SuspendThread(thread) == static_cast<DWORD>(-1)) {
            CloseHandle(thread);
            continue;
        }
        suspended.push_back(thread);
    }
    bool outside = true;
    for (HANDLE thread : suspended) {
        uintptr_t rip = 0;
        // A suspended thread whose position is unknown may be anywhere, the module's code included.
        if (!next_instruction(thread, &rip) || code.contains(rip)) {
            outside = false;
            break;
        }
    }
    const bool held = outside && holds(context);
    for (HANDLE thread : suspended) {
        ResumeThread(thread);
        CloseHandle(thread);
    }
    return held;
}
