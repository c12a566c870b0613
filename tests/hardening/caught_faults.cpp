/*
 * Counts access violations and guard-page exceptions on the thread that built the CaughtFaults,
 * using a vectored handler placed first in the chain. The handler only counts and passes each
 * exception on, so the guards still decide its outcome.
 */
#include "tests/hardening/caught_faults.hpp"

#include <atomic>

namespace testsupport {

namespace {

std::atomic<DWORD> g_thread{0};
std::atomic<uint64_t> g_faults{0};

LONG CALLBACK count_fault(EXCEPTION_POINTERS* pointers) {
    const DWORD code = pointers->ExceptionRecord->ExceptionCode;
    if (GetCurrentThreadId() == g_thread.load() && (code == EXCEPTION_ACCESS_VIOLATION || code == EXCEPTION_GUARD_PAGE)) {
        g_faults.fetch_add(1, std::memory_order_relaxed);
    }
    // Continuing the search leaves the exception to the guard that expects it; counting never
    // handles it.
    return EXCEPTION_CONTINUE_SEARCH;
}

}  // namespace

CaughtFaults::CaughtFaults() {
    g_thread = GetCurrentThreadId();
    g_faults = 0;
    m_handler = AddVectoredExceptionHandler(1, &count_fault);
}

CaughtFaults::~CaughtFaults() {
    RemoveVectoredExceptionHandler(m_handler);
    g_thread = 0;
}

uint64_t CaughtFaults::count() const { return g_faults.load(); }

}  // namespace testsupport
