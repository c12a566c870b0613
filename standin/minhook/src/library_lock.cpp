#include "standin/minhook/src/library_lock.hpp"

#include <windows.h>

namespace minhook_standin {
namespace {

// Created on first use (thread-safe static initialisation) and never destroyed, so calls made
// during process shutdown still find it.
CRITICAL_SECTION& library_section() {
    static CRITICAL_SECTION* section = [] {
        static CRITICAL_SECTION storage;
        InitializeCriticalSection(&storage);
        return &storage;
    }();
    return *section;
}

}  // namespace

LibraryLock::LibraryLock() { EnterCriticalSection(&library_section()); }
LibraryLock::~LibraryLock() { LeaveCriticalSection(&library_section()); }

}  // namespace minhook_standin
