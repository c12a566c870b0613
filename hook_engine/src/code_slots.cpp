/*
 * Hands out 128-byte pieces of executable memory, 512 to a 64 KiB block, and places each block so
 * that all its bytes lie within max_slot_distance of the hooked function. allocate_code_slot first
 * reuses a listed block that has a clear bit and whose base falls in the target's window. Failing
 * that, allocate_block_near walks the address space with VirtualQuery, first down and then up, and
 * commits a new block that joins the shared list. free_code_slot clears the slot's bit and
 * releases the block once its last slot is freed.
 */
#include "hook_engine/src/code_slots.hpp"

#include <bitset>
#include <new>
#include <vector>

#include <windows.h>

namespace hook_engine {
namespace {

constexpr std::size_t block_size = 0x10000;  // the usual allocation granularity
constexpr std::size_t slots_per_block = block_size / code_slot_size;

struct Block {
    std::uint8_t* base = nullptr;
    // One bit per slot, set while it is handed out; bit i covers base + i * 128.
    std::bitset<slots_per_block> used;
};

// Never destroyed, like the hook list, so late shutdown calls still find it.
std::vector<Block>& blocks() {
    static auto* all = new std::vector<Block>();
    return *all;
}

struct SearchWindow {
    std::uintptr_t lowest;   // lowest acceptable block start
    std::uintptr_t highest;  // highest acceptable block start
    std::uintptr_t granularity;
};

SearchWindow window_around(std::uintptr_t target) {
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    const auto min_address = reinterpret_cast<std::uintptr_t>(system.lpMinimumApplicationAddress);
    const auto max_address = reinterpret_cast<std::uintptr_t>(system.lpMaximumApplicationAddress);
    SearchWindow window;
    // Reservations start on allocation-granularity boundaries, so candidate starts step by it,
    // never by less than a block.
    window.granularity = system.dwAllocationGranularity > block_size ? system.dwAllocationGranularity : block_size;
    // lowest is clamped to the lowest application address; highest is target + 1 GiB - block_size,
    // so a block starting there still ends within reach, clamped so it also ends by the highest
    // application address.
    window.lowest = target > min_address + max_slot_distance ? target - max_slot_distance : min_address;
    const std::uintptr_t top = max_address - block_size + 1;
    window.highest = target < top - max_slot_distance + block_size ? target + max_slot_distance - block_size : top;
    return window;
}

std::uintptr_t align_down(std::uintptr_t value, std::uintptr_t granularity) { return value - value % granularity; }
std::uintptr_t align_up(std::uintptr_t value, std::uintptr_t granularity) {
    return align_down(value + granularity - 1, granularity);
}

std::uint8_t* try_allocate_at(std::uintptr_t address, const MEMORY_BASIC_INFORMATION& info) {
    // RegionSize counts from the queried address, so a free region of 64 KiB or more holds the
    // whole block; it is committed execute/read at once, and slots are filled through write_code.
    if (info.State != MEM_FREE || info.RegionSize < block_size) return nullptr;
    void* block = VirtualAlloc(reinterpret_cast<void*>(address), block_size, MEM_RESERVE | MEM_COMMIT,
                               PAGE_EXECUTE_READ);
    return static_cast<std::uint8_t*>(block);
}

// Walks down from the target, skipping whole allocations, then up; the first free granule wins.
std::uint8_t* allocate_block_near(std::uintptr_t target) {
    const SearchWindow window = window_around(target);
    MEMORY_BASIC_INFORMATION info;

    std::uintptr_t address = align_down(target, window.granularity);
    while (address >= window.lowest) {
        if (VirtualQuery(reinterpret_cast<void*>(address), &info, sizeof info) != sizeof info) break;
        if (std::uint8_t* block = try_allocate_at(address, info)) return block;
        // A busy region is skipped by jumping below its allocation base; a free one too small
        // steps down one granule.
        const std::uintptr_t below = info.State == MEM_FREE
                                         ? address
                                         : align_down(reinterpret_cast<std::uintptr_t>(info.AllocationBase),
                                                      window.granularity);
        if (below < window.lowest + window.granularity) break;
        address = below - window.granularity;
    }

    // e.g. target 0x7FF612345678 with 64 KiB granularity: the walk down starts at 0x7FF612340000,
    // this walk at 0x7FF612350000.
    address = align_up(target, window.granularity);
    while (address >= window.lowest && address <= window.highest) {
        if (VirtualQuery(reinterpret_cast<void*>(address), &info, sizeof info) != sizeof info) break;
        if (std::uint8_t* block = try_allocate_at(address, info)) return block;
        const std::uintptr_t region_end = reinterpret_cast<std::uintptr_t>(info.BaseAddress) + info.RegionSize;
        // A free region big enough where VirtualAlloc still failed moves on one granule; anything
        // else jumps to the first granule past the region.
        const std::uintptr_t above = info.State == MEM_FREE && info.RegionSize >= block_size
                                         ? address + window.granularity
                                         : align_up(region_end, window.granularity);
        // No progress means the address wrapped.
        if (above <= address) break;
        address = above;
    }
    return nullptr;
}

bool block_is_near(const Block& block, std::uintptr_t target) {
    const SearchWindow window = window_around(target);
    const auto base = reinterpret_cast<std::uintptr_t>(block.base);
    return base >= window.lowest && base <= window.highest;
}

std::uint8_t* take_slot(Block& block) {
    for (std::size_t i = 0; i < slots_per_block; ++i) {
        if (!block.used[i]) {
            block.used[i] = true;
            return block.base + i * code_slot_size;
        }
    }
    return nullptr;
}

}  // namespace

std::uint8_t* allocate_code_slot(const void* target_function) {
    const auto target = reinterpret_cast<std::uintptr_t>(target_function);
    for (Block& block : blocks()) {
        if (!block.used.all() && block_is_near(block, target)) return take_slot(block);
    }
    std::uint8_t* base = allocate_block_near(target);
    if (base == nullptr) return nullptr;
    try {
        // If the list cannot grow, the new block is released so no untracked pages stay held.
        blocks().push_back(Block{base, {}});
    } catch (const std::bad_alloc&) {
        VirtualFree(base, 0, MEM_RELEASE);
        return nullptr;
    }
    return take_slot(blocks().back());
}

void free_code_slot(std::uint8_t* slot) {
    std::vector<Block>& all = blocks();
    for (std::size_t b = 0; b < all.size(); ++b) {
        Block& block = all[b];
        if (slot < block.base || slot >= block.base + block_size) continue;
        // e.g. a slot at base + 0x180 clears bit 3; a pointer in no block changes nothing.
        block.used[static_cast<std::size_t>(slot - block.base) / code_slot_size] = false;
        if (block.used.none()) {
            VirtualFree(block.base, 0, MEM_RELEASE);
            all.erase(all.begin() + static_cast<std::ptrdiff_t>(b));
        }
        return;
    }
}

std::size_t code_slot_block_count() { return blocks().size(); }

}  // namespace hook_engine
