/*
 * Finds the loaded modules that export a given name, reads one export, and picks the process's
 * earliest-created live thread, all through Win32 enumeration. modules_exporting grows its handle
 * buffer until EnumProcessModules reports a count that fits. It then asks each module for the
 * export, counting the hits and keeping the first. Failures give empty results: a zero count, or
 * thread id 0.
 */
#include "host/msvc_abi/process_modules.hpp"

#include <windows.h>

#include <psapi.h>
#include <tlhelp32.h>

#include <vector>

namespace msvc_abi {

ModulesExporting modules_exporting(const char* exportName) {
    ModulesExporting found;
    std::vector<HMODULE> modules(256);
    for (;;) {
        DWORD needed = 0;
        const auto bytes = static_cast<DWORD>(modules.size() * sizeof(HMODULE));
        if (!EnumProcessModules(GetCurrentProcess(), modules.data(), bytes, &needed)) return found;
        // Modules may load between the two calls: ask again with room for the new count.
        if (needed <= bytes) {
            // The reported size can be smaller than the buffer; trimming keeps the loop below from
            // reading unfilled handles.
            modules.resize(needed / sizeof(HMODULE));
            break;
        }
        // Sixteen extra slots leave room for modules that load before the next call.
        modules.resize(needed / sizeof(HMODULE) + 16);
    }
    for (HMODULE module : modules) {
        if (module_export(module, exportName) == nullptr) continue;
        // Each match raises the count; only the first sets first.
        if (found.count++ == 0) found.first = module;
    }
    return found;
}

const void* module_export(void* module, const char* exportName) {
    return reinterpret_cast<const void*>(GetProcAddress(static_cast<HMODULE>(module), exportName));
}

uint32_t process_start_thread() {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return 0;
    const DWORD process = GetCurrentProcessId();
    DWORD earliest = 0;
    // Starts at the largest value, so the first readable thread always replaces it; with equal
    // times the earlier entry is kept.
    ULONGLONG earliestCreation = ~0ull;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID != process) continue;
        HANDLE thread = OpenThread(THREAD_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ThreadID);
        // Threads that have exited or refuse the query are skipped rather than ending the scan.
        if (thread == nullptr) continue;
        FILETIME creation{}, exit{}, kernel{}, user{};
        if (GetThreadTimes(thread, &creation, &exit, &kernel, &user)) {
            const ULONGLONG created = (static_cast<ULONGLONG>(creation.dwHighDateTime) << 32) | creation.dwLowDateTime;
            if (created < earliestCreation) {
                earliestCreation = created;
                earliest = entry.th32ThreadID;
            }
        }
        CloseHandle(thread);
    }
    CloseHandle(snapshot);
    return earliest;
}

uint32_t current_thread() { return GetCurrentThreadId(); }

}  // namespace msvc_abi
