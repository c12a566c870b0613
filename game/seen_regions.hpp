#pragma once
// The memory regions one call of the module has already asked about. A detour or native Lua
// function checks the same pages again and again (an object's header and then its fields, the
// controller once per read), and under Wine every region query costs microseconds; so within one
// call a region is asked about once and answers for every address in it afterwards.
//
// The record lives on the stack of the call that opened it and is reachable only from that thread;
// it is dropped when the call returns, so nothing is remembered from one call to the next. A page
// that changes after its query is still safe: the copy runs under the fault guard and a fault
// there is a refusal.
#include <cstddef>
#include <cstdint>

struct SeenRegion {
    uintptr_t base;  // the first page the query was asked about
    uintptr_t end;   // one past the region's last byte
    uint32_t state;
    uint32_t protect;
};

// Enough for every call the module makes; when full, the oldest entry gives way, which costs a
// query again, never a wrong answer.
constexpr size_t kSeenRegionCapacity = 16;

struct SeenRegions {
    SeenRegion regions[kSeenRegionCapacity];
    size_t count = 0;  // entries in use
    size_t next = 0;   // the entry the next region replaces once all are in use
};

// The entry whose [base, end) holds address; null when none does.
const SeenRegion* find_seen_region(const SeenRegions& seen, uintptr_t address);

// Adds a region; an empty or wrapping one is not kept.
void remember_region(SeenRegions& seen, const SeenRegion& region);

// The record of the call running on this thread; null outside any call.
SeenRegions* current_seen_regions();

// Opens a fresh record for the call on this thread for as long as it lives; the record of an
// enclosing call (a detour reached from inside another call) comes back when it ends. Hold it
// where the call begins, outside every fault guard: a guard that catches abandons the frames
// inside it without running their destructors.
class RegionQueryScope {
public:
    RegionQueryScope();
    ~RegionQueryScope();
    RegionQueryScope(const RegionQueryScope&) = delete;
    RegionQueryScope& operator=(const RegionQueryScope&) = delete;

private:
    SeenRegions seen_;
    SeenRegions* enclosing_;
};
