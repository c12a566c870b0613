/*
 * Routes every call into the MinHook library through call_guarded, so a fault inside it is caught
 * instead of ending the process. After the first fault the flag makes each later call return
 * MH_UNKNOWN without entering the library, until forget_hook_library_fault clears it. For the
 * steps that may suspend threads, each other thread's suspend count is recorded first, so that
 * after a fault the threads the interrupted library left stopped can be resumed back to those
 * counts.
 */
#include "hooks/hook_library_guard.hpp"

#include <windows.h>
#include <tlhelp32.h>

#include <new>
#include <vector>

#include "game/exception_guard.hpp"

namespace {

// Set by call_library when a guarded call faults; hook_library_faulted reports it.
bool g_libraryFaulted = false;

enum class LibraryStep { Initialize, Uninitialize, Create, QueueEnable, ApplyQueued, Disable, Remove };

struct LibraryCall {
    LibraryStep step;
    void* target;
    void* detour;
    void** original;
    // Written inside the guarded call and read by call_library once call_guarded has returned.
    volatile MH_STATUS status;
};

TVQ_NOINLINE void run_library_call(void* context) {
    auto* call = static_cast<LibraryCall*>(context);
    switch (call->step) {
    case LibraryStep::Initialize: call->status = MH_Initialize(); break;
    case LibraryStep::Uninitialize: call->status = MH_Uninitialize(); break;
    case LibraryStep::Create: call->status = MH_CreateHook(call->target, call->detour, call->original); break;
    case LibraryStep::QueueEnable: call->status = MH_QueueEnableHook(call->target); break;
    case LibraryStep::ApplyQueued: call->status = MH_ApplyQueued(); break;
    case LibraryStep::Disable: call->status = MH_DisableHook(call->target); break;
    case LibraryStep::Remove: call->status = MH_RemoveHook(call->target); break;
    }
}

// The steps that may stop the other threads while they rewrite code.
bool stops_threads(LibraryStep step) {
    return step == LibraryStep::Uninitialize || step == LibraryStep::ApplyQueued || step == LibraryStep::Disable ||
           step == LibraryStep::Remove;
}

// Each other thread of the process with how often it was suspended before the call. Reading the
// count means suspending the thread for a moment, as the library itself is about to do.
struct SuspendCount {
    HANDLE thread;
    DWORD count;
};

class OtherThreads {
public:
    OtherThreads() = default;
    OtherThreads(const OtherThreads&) = delete;
    OtherThreads& operator=(const OtherThreads&) = delete;
    // Closes each handle that add kept, even when record stopped part way.
    ~OtherThreads() {
        for (const SuspendCount& entry : m_threads) CloseHandle(entry.thread);
    }

    void record() {
        HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
        if (snapshot == INVALID_HANDLE_VALUE) return;
        const DWORD process = GetCurrentProcessId();
        const DWORD self = GetCurrentThreadId();
        THREADENTRY32 entry;
        entry.dwSize = sizeof entry;
        try {
            for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
                if (entry.th32OwnerProcessID == process && entry.th32ThreadID != self) add(entry.th32ThreadID);
                entry.dwSize = sizeof entry;
            }
        } catch (const std::bad_alloc&) {
        }
        CloseHandle(snapshot);
    }

    // Resumes each thread as often as it is now suspended beyond its recorded count.
    void resume_what_was_left_stopped() const {
        for (const SuspendCount& entry : m_threads) {
            // Suspending once more yields the current count; e.g. recorded 0 and left at 1 by the
            // library: the probe returns 1, the next ResumeThread undoes the probe, the loop
            // resumes once, and the count is back to 0.
            DWORD now = SuspendThread(entry.thread);
            // A thread whose count cannot be read is left as it is.
            if (now == static_cast<DWORD>(-1)) continue;
            ResumeThread(entry.thread);
            for (; now > entry.count; --now) ResumeThread(entry.thread);
        }
    }

private:
    void add(DWORD id) {
        HANDLE thread = OpenThread(THREAD_SUSPEND_RESUME, FALSE, id);
        if (thread == nullptr) return;
        // SuspendThread returns the count from before this probe, and the ResumeThread below
        // undoes the probe at once.
        const DWORD count = SuspendThread(thread);
        if (count == static_cast<DWORD>(-1)) {
            CloseHandle(thread);
            return;
        }
        ResumeThread(thread);
        try {
            m_threads.push_back({thread, count});
        } catch (const std::bad_alloc&) {
            // Without a record entry this thread is not resumed after a fault.
            CloseHandle(thread);
        }
    }

    std::vector<SuspendCount> m_threads;
};

MH_STATUS call_library(LibraryStep step, void* target = nullptr, void* detour = nullptr, void** original = nullptr) {
    // A faulted library may still hold its lock, so it is never entered again while the flag is
    // set.
    if (g_libraryFaulted) return MH_UNKNOWN;
    OtherThreads others;
    // Steps that do not stop threads leave the suspend counts alone, so they skip the snapshot and
    // probing.
    if (stops_threads(step)) others.record();
    LibraryCall call{step, target, detour, original, MH_UNKNOWN};
    // call_guarded returning true means no fault, so the library's own status is passed on
    // unchanged.
    if (call_guarded(&run_library_call, &call)) return call.status;
    g_libraryFaulted = true;
    others.resume_what_was_left_stopped();
    return MH_UNKNOWN;
}

}  // namespace

MH_STATUS hook_library_initialize() { return call_library(LibraryStep::Initialize); }
MH_STATUS hook_library_uninitialize() { return call_library(LibraryStep::Uninitialize); }
MH_STATUS hook_library_create(void* target, void* detour, void** original) {
    return call_library(LibraryStep::Create, target, detour, original);
}
MH_STATUS hook_library_queue_enable(void* target) { return call_library(LibraryStep::QueueEnable, target); }
MH_STATUS hook_library_apply_queued() { return call_library(LibraryStep::ApplyQueued); }
MH_STATUS hook_library_disable(void* target) { return call_library(LibraryStep::Disable, target); }
MH_STATUS hook_library_remove(void* target) { return call_library(LibraryStep::Remove, target); }

bool hook_library_faulted() { return g_libraryFaulted; }

void forget_hook_library_fault() { g_libraryFaulted = false; }
