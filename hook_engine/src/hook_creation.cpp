#include "hook_engine/src/hook_creation.hpp"

#include <cstring>

#include "hook_engine/src/code_slots.hpp"
#include "hook_engine/src/code_writer.hpp"
#include "hook_engine/src/instruction_decoder.hpp"
#include "hook_engine/src/memory_query.hpp"
#include "hook_engine/src/window_branches.hpp"

namespace hook_engine {
namespace {

// Covers the 5 patched bytes plus the longest instruction that can start inside them.
constexpr std::size_t bytes_read_from_target = patch_length - 1 + max_instruction_length;

}  // namespace

MH_STATUS prepare_hook(void* target, void* detour, HookRecord& out) {
    const auto* target_bytes = static_cast<const std::uint8_t*>(target);
    const auto target_address = reinterpret_cast<std::uintptr_t>(target);
    const std::size_t available = readable_bytes_from(target, bytes_read_from_target);

    // Decoding problems are found before any memory is taken; built at the target's own
    // address, RIP-relative operands cannot be out of reach.
    Trampoline trampoline;
    if (!build_trampoline(target_bytes, available, target_address, target_address, trampoline)) {
        return MH_ERROR_UNSUPPORTED_FUNCTION;
    }
    // Code elsewhere in the function may jump past the first patched byte.
    if (function_branches_into_window(target, patch_length)) return MH_ERROR_UNSUPPORTED_FUNCTION;

    HookRecord hook;
    hook.target = static_cast<std::uint8_t*>(target);
    hook.detour = detour;
    hook.slot = allocate_code_slot(target);
    if (hook.slot == nullptr) return MH_ERROR_MEMORY_ALLOC;
    if (!build_trampoline(target_bytes, available, target_address,
                          reinterpret_cast<std::uintptr_t>(hook.trampoline()), trampoline)) {
        free_code_slot(hook.slot);
        return MH_ERROR_UNSUPPORTED_FUNCTION;
    }

    std::uint8_t image[code_slot_size];
    std::memset(image, 0xCC, sizeof image);
    write_absolute_jump(image + relay_offset, reinterpret_cast<std::uintptr_t>(detour));
    std::memcpy(image + trampoline_offset, trampoline.code, trampoline.length);
    if (!write_code(hook.slot, image, sizeof image)) {
        free_code_slot(hook.slot);
        return MH_ERROR_MEMORY_PROTECT;
    }

    std::memcpy(hook.original_bytes, target_bytes, patch_length);
    hook.map = trampoline.map;
    out = hook;
    return MH_OK;
}

void release_hook(HookRecord& hook) {
    free_code_slot(hook.slot);
    hook.slot = nullptr;
}

}  // namespace hook_engine
