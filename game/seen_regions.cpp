/*
 * A thread slot holds the record of the innermost open RegionQueryScope, which each scope saves
 * and restores around its lifetime. Lookups scan the record linearly, and once all slots are used
 * new regions overwrite them in a ring.
 */
#include "game/seen_regions.hpp"

#include "game/thread_slot.hpp"

namespace {

// The scope's constructor and destructor are its only writers, on this thread.
constinit ThreadSlot g_current;

SeenRegions* current() { return reinterpret_cast<SeenRegions*>(g_current.get()); }

}  // namespace

const SeenRegion* find_seen_region(const SeenRegions& seen, uintptr_t address) {
    for (size_t i = 0; i < seen.count; ++i) {
        const SeenRegion& region = seen.regions[i];
        if (address >= region.base && address < region.end) return &region;
    }
    return nullptr;
}

void remember_region(SeenRegions& seen, const SeenRegion& region) {
    // A region whose end is not past its base would match no address, so it is dropped here.
    if (region.end <= region.base) return;
    if (seen.count < kSeenRegionCapacity) {
        seen.regions[seen.count++] = region;
        return;
    }
    // With all 16 slots in use, next walks round them oldest first, wrapping from 15 back to 0.
    seen.regions[seen.next] = region;
    seen.next = (seen.next + 1) % kSeenRegionCapacity;
}

SeenRegions* current_seen_regions() { return current(); }

// The enclosing record is saved before the slot is repointed, so nested scopes restore it in
// reverse order on destruction.
RegionQueryScope::RegionQueryScope() : enclosing_(current()) { g_current.set(reinterpret_cast<uintptr_t>(&seen_)); }

RegionQueryScope::~RegionQueryScope() { g_current.set(reinterpret_cast<uintptr_t>(enclosing_)); }
