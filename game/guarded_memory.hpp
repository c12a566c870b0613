#pragma once
// Reads and writes of game memory that answer false instead of faulting on a stale, freed or
// wrong pointer. No state, no locks, no allocation, no logging; callable from any thread.
//
// A range is usable when it lies within [0x10000, 0x7FFFFFFFFFFF], its size is within the
// function's limit, and every region it touches is committed with an accepted protection. The
// check and the copy are not atomic against other threads, so the copy runs under a guard as
// well; a failed copy may leave part of the data in the destination.
//
// The copy goes in naturally aligned units of the game address (8, 4, 2 bytes, else single bytes):
// an aligned 2-, 4- or 8-byte value is read or written as one access, so no other thread sees it
// torn, and a write that faults part way leaves each aligned unit whole or untouched. Longer
// records are not atomic: read a record once, then re-read a key field to confirm it.
#include <cstddef>
#include <cstdint>

constexpr uintptr_t kLowestGameAddress = 0x10000;
constexpr uintptr_t kHighestGameRangeEnd = 0x7FFFFFFFFFFF;
constexpr size_t kSmallRangeLimit = 1024;  // is_readable_range, read_guarded
constexpr size_t kLargeRangeLimit = 2048;  // is_accessible_range, read_guarded_large, write_guarded

// True when [address, address + size) passes the address bounds and 1 <= size <= sizeLimit.
// Decided from the numbers alone, before any query.
bool range_within_bounds(uintptr_t address, size_t size, size_t sizeLimit);

// True when a region with this protection may be read (or, with needWrite, written): neither
// PAGE_NOACCESS nor PAGE_GUARD is set, and the low byte is a readable (writable) protection.
// PAGE_NOCACHE and PAGE_WRITECOMBINE do not matter.
bool protection_allows(uint32_t protect, bool needWrite);

// Every byte readable; size 1..1024.
bool is_readable_range(uintptr_t address, size_t size);

// is_readable_range on the source, then a guarded copy of size bytes into destination.
bool read_guarded(uintptr_t source, void* destination, size_t size);

// read_guarded of one value of a trivially copyable type.
template <class T>
bool read_guarded_value(uintptr_t source, T& value) {
    return read_guarded(source, &value, sizeof value);
}

// Every byte readable (and writable when needWrite); size 1..2048.
bool is_accessible_range(uintptr_t address, size_t size, bool needWrite);

// is_accessible_range for reading on the source, then a guarded copy into destination.
bool read_guarded_large(uintptr_t source, void* destination, size_t size);

// is_accessible_range for writing on the destination, then a guarded copy from source.
// Note the order: destination first.
bool write_guarded(uintptr_t destination, const void* source, size_t size);

// The region query behind every range check, with VirtualQuery's shape. Inside a detour or
// native Lua function (a RegionQueryScope, game/seen_regions.hpp) it is asked once per region per
// call; outside one, once per region a check walks. Tests put a counting
// wrapper in its place to see how many queries an operation makes; the module never sets it.
// Null puts VirtualQuery back. Set it only while no other thread checks memory.
struct _MEMORY_BASIC_INFORMATION;
using RegionQuery = size_t (*)(const void* address, _MEMORY_BASIC_INFORMATION* region, size_t size);
void set_region_query(RegionQuery query);

// Told of every range a check walks (after the bounds test), so tests and the benchmark can count
// the pages an operation touches. The module never sets it; null removes it. Set it only while no
// other thread checks memory.
using RangeObserver = void (*)(uintptr_t address, size_t size);
void set_range_observer(RangeObserver observer);
