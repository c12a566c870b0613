// Builds the code that lets a hooked function still be called: the whole instructions that the
// 5-byte jump at the target covers, moved to another address, followed by a jump back to the
// first instruction left in place.
#pragma once

#include <cstddef>
#include <cstdint>

namespace hook_engine {

inline constexpr std::size_t patch_length = 5;          // jmp rel32 written at the target
inline constexpr std::size_t max_trampoline_length = 80;

inline constexpr std::size_t max_trampoline_exits = patch_length + 1;

// Where each moved instruction starts, in the target and in the trampoline; threads stopped at
// one of these positions are moved to the other when a hook is switched. Exits are the
// trampoline's positions that only jump on (the jump back, the taken side of a conditional jump,
// the step after a moved call): a thread stopped there can continue at the destination itself.
struct InstructionMap {
    std::uint8_t count = 0;
    std::uint8_t target_offsets[patch_length] = {};
    std::uint8_t trampoline_offsets[patch_length] = {};
    std::uint8_t exit_count = 0;
    std::uint8_t exit_offsets[max_trampoline_exits] = {};
    std::uintptr_t exit_destinations[max_trampoline_exits] = {};
};

struct Trampoline {
    std::uint8_t code[max_trampoline_length] = {};
    std::size_t length = 0;
    InstructionMap map;
};

// `target_bytes` holds at least the first `available` bytes of the function that runs at
// `target_address`; the trampoline is built to run at `trampoline_address`. Returns false when
// the covered instructions cannot be moved safely: undecodable, a return, a branch into the
// moved bytes, a flow end followed by anything but padding, or a RIP-relative operand out of
// reach from the new address.
bool build_trampoline(const std::uint8_t* target_bytes, std::size_t available, std::uintptr_t target_address,
                      std::uintptr_t trampoline_address, Trampoline& out);

// 14 bytes: jmp [rip+0] followed by the absolute destination.
inline constexpr std::size_t absolute_jump_length = 14;
void write_absolute_jump(std::uint8_t* at, std::uintptr_t destination);

}  // namespace hook_engine
