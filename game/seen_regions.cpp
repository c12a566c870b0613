#include "game/seen_regions.hpp"

namespace {

// A plain pointer: the scope's constructor and destructor are its only writers, on this thread.
thread_local SeenRegions* t_current = nullptr;

}  // namespace

const SeenRegion* find_seen_region(const SeenRegions& seen, uintptr_t address) {
    for (size_t i = 0; i < seen.count; ++i) {
        const SeenRegion& region = seen.regions[i];
        if (address >= region.base && address < region.end) return &region;
    }
    return nullptr;
}

void remember_region(SeenRegions& seen, const SeenRegion& region) {
    if (region.end <= region.base) return;
    if (seen.count < kSeenRegionCapacity) {
        seen.regions[seen.count++] = region;
        return;
    }
    seen.regions[seen.next] = region;
    seen.next = (seen.next + 1) % kSeenRegionCapacity;
}

SeenRegions* current_seen_regions() { return t_current; }

RegionQueryScope::RegionQueryScope() : enclosing_(t_current) { t_current = &seen_; }

RegionQueryScope::~RegionQueryScope() { t_current = enclosing_; }
