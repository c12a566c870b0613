#include "game/guarded_memory.hpp"

#include <windows.h>

#include "game/exception_guard.hpp"
#include "game/seen_regions.hpp"

namespace {

RegionQuery g_regionQuery = nullptr;
RangeObserver g_rangeObserver = nullptr;

size_t ask_system(uintptr_t address, MEMORY_BASIC_INFORMATION& region) {
    const auto* at = reinterpret_cast<const void*>(address);
    return g_regionQuery ? g_regionQuery(at, &region, sizeof(region)) : VirtualQuery(at, &region, sizeof(region));
}

// Inside a module call, a region the call has already asked about answers from its record.
size_t query_region(uintptr_t address, MEMORY_BASIC_INFORMATION& region) {
    SeenRegions* seen = current_seen_regions();
    if (seen) {
        if (const SeenRegion* known = find_seen_region(*seen, address)) {
            region.BaseAddress = reinterpret_cast<void*>(known->base);
            region.RegionSize = known->end - known->base;
            region.State = known->state;
            region.Protect = known->protect;
            return sizeof(region);
        }
    }
    const size_t answer = ask_system(address, region);
    if (seen && answer >= sizeof(region)) {
        const auto base = reinterpret_cast<uintptr_t>(region.BaseAddress);
        remember_region(*seen, {base, base + region.RegionSize, region.State, region.Protect});
    }
    return answer;
}

struct CopyJob {
    const unsigned char* from;
    unsigned char* to;
    size_t size;
    uintptr_t gameAddress;  // the side in game memory: from for reads, to for writes
    bool gameIsSource;
};

// One unit of the copy: a single load from the source and a single store to the destination. The
// game side is naturally aligned for the unit, so its access is one instruction that no other
// thread can see half done and that cannot fault halfway; the caller's side may be unaligned.
template <class Unit>
inline void copy_unit(const unsigned char* from, unsigned char* to, bool gameIsSource) {
    Unit value;
    if (gameIsSource) {
        value = *reinterpret_cast<const volatile Unit*>(from);
        __builtin_memcpy(to, &value, sizeof value);
    } else {
        __builtin_memcpy(&value, from, sizeof value);
        *reinterpret_cast<volatile Unit*>(to) = value;
    }
}

// The widest unit (8, 4, 2 or 1 bytes) that is aligned at this game address and fits what is left.
size_t unit_at(uintptr_t gameAddress, size_t left) {
    for (size_t unit = 8; unit > 1; unit /= 2) {
        if (left >= unit && gameAddress % unit == 0) return unit;
    }
    return 1;
}

// The only place that touches the memory being copied, so a fault abandons nothing but this
// frame. The copy goes in naturally aligned units of the game side: an aligned 2-, 4- or 8-byte
// value is read or written as one access, and a fault part way through a longer copy leaves every
// aligned unit either whole or untouched.
TVQ_NOINLINE void copy_bytes(void* context) {
    const CopyJob* job = static_cast<const CopyJob*>(context);
    size_t done = 0;
    while (done < job->size) {
        const size_t unit = unit_at(job->gameAddress + done, job->size - done);
        const unsigned char* from = job->from + done;
        unsigned char* to = job->to + done;
        switch (unit) {
        case 8: copy_unit<uint64_t>(from, to, job->gameIsSource); break;
        case 4: copy_unit<uint32_t>(from, to, job->gameIsSource); break;
        case 2: copy_unit<uint16_t>(from, to, job->gameIsSource); break;
        default: copy_unit<uint8_t>(from, to, job->gameIsSource); break;
        }
        done += unit;
    }
}

bool read_under_guard(uintptr_t source, void* destination, size_t size) {
    CopyJob job{reinterpret_cast<const unsigned char*>(source), static_cast<unsigned char*>(destination), size,
                source, true};
    return call_guarded(copy_bytes, &job);
}

bool write_under_guard(uintptr_t destination, const void* source, size_t size) {
    CopyJob job{static_cast<const unsigned char*>(source), reinterpret_cast<unsigned char*>(destination), size,
                destination, false};
    return call_guarded(copy_bytes, &job);
}

// Walks the regions that hold [address, address + size); each must be committed with a
// protection that allows the access.
bool range_is_usable(uintptr_t address, size_t size, size_t sizeLimit, bool needWrite) {
    if (!range_within_bounds(address, size, sizeLimit)) {
        return false;
    }
    if (g_rangeObserver) g_rangeObserver(address, size);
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
    return is_readable_range(source, size) && read_under_guard(source, destination, size);
}

bool is_accessible_range(uintptr_t address, size_t size, bool needWrite) {
    return range_is_usable(address, size, kLargeRangeLimit, needWrite);
}

bool read_guarded_large(uintptr_t source, void* destination, size_t size) {
    return is_accessible_range(source, size, false) && read_under_guard(source, destination, size);
}

bool write_guarded(uintptr_t destination, const void* source, size_t size) {
    return is_accessible_range(destination, size, true) && write_under_guard(destination, source, size);
}

void set_region_query(RegionQuery query) { g_regionQuery = query; }

void set_range_observer(RangeObserver observer) { g_rangeObserver = observer; }
