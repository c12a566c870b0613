// One created hook: where it jumps, what it overwrote, and how its moved instructions line up.
#pragma once

#include <cstddef>
#include <cstdint>

#include "hook_engine/src/code_slots.hpp"
#include "hook_engine/src/trampoline_builder.hpp"

namespace hook_engine {

// Layout of a hook's code slot: the relay (jmp [rip+0] to the detour) first, the trampoline after.
inline constexpr std::size_t relay_offset = 0;
inline constexpr std::size_t trampoline_offset = 16;
static_assert(relay_offset + absolute_jump_length <= trampoline_offset);
static_assert(trampoline_offset + max_trampoline_length <= code_slot_size);

struct HookRecord {
    std::uint8_t* target = nullptr;
    void* detour = nullptr;
    std::uint8_t* slot = nullptr;
    std::uint8_t original_bytes[patch_length] = {};
    InstructionMap map;
    bool enabled = false;
    bool queued_enabled = false;  // state wanted at the next MH_ApplyQueued

    std::uint8_t* relay() const { return slot + relay_offset; }
    std::uint8_t* trampoline() const { return slot + trampoline_offset; }
};

// The 5 bytes that send the target to the relay: jmp rel32.
void make_patch_jump(const HookRecord& hook, std::uint8_t (&bytes)[patch_length]);

// Where a thread stopped at `rip` must continue once the hook is switched: from a moved
// instruction's start in the target to its copy in the trampoline when enabling, and back when
// disabling. Disabling also takes threads off the trampoline's exits, and off the relay back to the
// target, so none is left in a slot that removal frees. Any other address is returned unchanged.
std::uintptr_t moved_instruction_pointer(const HookRecord& hook, bool enabling, std::uintptr_t rip);

}  // namespace hook_engine
