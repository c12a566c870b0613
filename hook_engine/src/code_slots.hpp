// Fixed-size pieces of executable memory close to a hooked function, so that a 5-byte jmp rel32
// at the function reaches them. Pages are committed execute/read; fill slots with write_code.
// Not thread-safe: callers hold the library's lock.
#pragma once

#include <cstddef>
#include <cstdint>

namespace hook_engine {

inline constexpr std::size_t code_slot_size = 128;
inline constexpr std::uint64_t max_slot_distance = 1ull << 30;  // 1 GiB either side

// A free slot whose every byte lies within max_slot_distance of `target_function`; nullptr when
// none can be found or allocated.
std::uint8_t* allocate_code_slot(const void* target_function);

// Returns a slot; the pages go back to the system when their last slot is freed.
void free_code_slot(std::uint8_t* slot);

// Number of blocks of pages currently held (for tests).
std::size_t code_slot_block_count();

}  // namespace hook_engine
