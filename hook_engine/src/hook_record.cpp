#include "hook_engine/src/hook_record.hpp"

#include <cstring>

namespace hook_engine {

void make_patch_jump(const HookRecord& hook, std::uint8_t (&bytes)[patch_length]) {
    const std::int64_t distance = reinterpret_cast<std::intptr_t>(hook.relay()) -
                                  (reinterpret_cast<std::intptr_t>(hook.target) + static_cast<std::int64_t>(patch_length));
    // The slot lies within 1 GiB of the target, so the distance fits.
    const auto rel32 = static_cast<std::int32_t>(distance);
    bytes[0] = 0xE9;
    std::memcpy(bytes + 1, &rel32, sizeof rel32);
}

std::uintptr_t moved_instruction_pointer(const HookRecord& hook, bool enabling, std::uintptr_t rip) {
    const auto target = reinterpret_cast<std::uintptr_t>(hook.target);
    const auto trampoline = reinterpret_cast<std::uintptr_t>(hook.trampoline());
    for (std::size_t i = 0; i < hook.map.count; ++i) {
        const std::uintptr_t in_target = target + hook.map.target_offsets[i];
        const std::uintptr_t in_trampoline = trampoline + hook.map.trampoline_offsets[i];
        if (enabling && rip == in_target) return in_trampoline;
        if (!enabling && rip == in_trampoline) return in_target;
    }
    if (enabling) return rip;
    for (std::size_t i = 0; i < hook.map.exit_count; ++i) {
        if (rip == trampoline + hook.map.exit_offsets[i]) return hook.map.exit_destinations[i];
    }
    // A thread about to take the relay runs the unhooked function instead: it never enters the
    // detour once disabling returns.
    if (rip == reinterpret_cast<std::uintptr_t>(hook.relay())) return target;
    return rip;
}

}  // namespace hook_engine
