#include "game/guarded_memory.hpp"

#include <windows.h>

#include "game/exception_guard.hpp"

namespace {

RegionQuery g_regionQuery = nullptr;

size_t query_region(uintptr_t address, MEMORY_BASIC_INFORMATION& region) {
    const auto* at = reinterpret_cast<const void*>(address);
    return g_regionQuery ? g_regionQuery(at, &region, sizeof(region)) : VirtualQuery(at, &region, sizeof(region));
}

struct CopyJob {
    const volatile unsigned char* from;
    volatile unsigned char* to;
    size_t size;
};

// The only place that touches the memory being copied, so a fault abandons nothing but this
// frame. Volatile bytes keep the compiler from turning the loop into a library call whose frames
// the fault would have to pass.
TVQ_NOINLINE void copy_bytes(void* context) {
    const CopyJob* job = static_cast<const CopyJob*>(context);
    for (size_t i = 0; i < job->size; ++i) {
        job->to[i] = job->from[i];
    }
}

bool copy_under_guard(const void* from, void* to, size_t size) {
    CopyJob job{static_cast<const volatile unsigned char*>(from), static_cast<volatile unsigned char*>(to),
                size};
    return call_guarded(copy_bytes, &job);
}

// Walks the regions that hold [address, address + size); each must be committed with a
// protection that allows the access.
bool range_is_usable(uintptr_t address, size_t size, size_t sizeLimit, bool needWrite) {
    if (!range_within_bounds(address, size, sizeLimit)) {
        return false;
    }
    const uintptr_t end = address + size;
    uintptr_t cursor = address;
    while (cursor < end) {
        MEMORY_BASIC_INFORMATION region;
        ZeroMemory(&region, sizeof(region));
        if (query_region(cursor, region) < sizeof(region)) {
            return false;
        }
        if (region.State != MEM_COMMIT || !protection_allows(region.Protect, needWrite)) {
            return false;
        }
        const uintptr_t next = reinterpret_cast<uintptr_t>(region.BaseAddress) + region.RegionSize;
        if (next <= cursor) {
            return false;
        }
        cursor = next;
    }
    return true;
}

}  // namespace

bool range_within_bounds(uintptr_t address, size_t size, size_t sizeLimit) {
    // size - 1 wraps for 0, so one comparison refuses both 0 and sizes over the limit.
    return address >= kLowestGameAddress && size - 1 <= sizeLimit - 1 && size <= kHighestGameRangeEnd &&
           address <= kHighestGameRangeEnd - size;
}

bool protection_allows(uint32_t protect, bool needWrite) {
    if ((protect & (PAGE_NOACCESS | PAGE_GUARD)) != 0) {
        return false;
    }
    switch (protect & 0xFF) {
    case PAGE_READWRITE:
    case PAGE_WRITECOPY:
    case PAGE_EXECUTE_READWRITE:
    case PAGE_EXECUTE_WRITECOPY:
        return true;
    case PAGE_READONLY:
    case PAGE_EXECUTE_READ:
        return !needWrite;
    default:
        return false;
    }
}

bool is_readable_range(uintptr_t address, size_t size) {
    return range_is_usable(address, size, kSmallRangeLimit, false);
}

bool read_guarded(uintptr_t source, void* destination, size_t size) {
    return is_readable_range(source, size) &&
           copy_under_guard(reinterpret_cast<const void*>(source), destination, size);
}

bool is_accessible_range(uintptr_t address, size_t size, bool needWrite) {
    return range_is_usable(address, size, kLargeRangeLimit, needWrite);
}

bool read_guarded_large(uintptr_t source, void* destination, size_t size) {
    return is_accessible_range(source, size, false) &&
           copy_under_guard(reinterpret_cast<const void*>(source), destination, size);
}

bool write_guarded(uintptr_t destination, const void* source, size_t size) {
    return is_accessible_range(destination, size, true) &&
           copy_under_guard(source, reinterpret_cast<void*>(destination), size);
}

void set_region_query(RegionQuery query) { g_regionQuery = query; }
