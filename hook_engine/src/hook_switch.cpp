/*
 * Turns hooks on or off in one pass with every other thread frozen. write_state puts either the
 * saved original bytes or a jmp rel32 to the relay into each target. If any write fails, the
 * earlier ones are rewritten back in reverse order. Only when all writes succeed are stopped
 * threads moved and the records' enabled and queued flags updated. The patch round is counted and
 * the threads thawed on both paths.
 */
#include "hook_engine/src/hook_switch.hpp"

#include "hook_engine/src/code_writer.hpp"
#include "hook_engine/src/injected_failures.hpp"
#include "hook_engine/src/thread_freezer.hpp"

namespace hook_engine {
namespace {

bool write_state(HookRecord& hook, bool enabled) {
    if (!enabled) return write_code(hook.target, hook.original_bytes, patch_length);
    std::uint8_t jump[patch_length];
    make_patch_jump(hook, jump);
    return write_code(hook.target, jump, patch_length);
}

// The inner loop stops at the first change whose hook maps this rip elsewhere, so a thread is
// moved at most once.
void move_stopped_threads(const FrozenThreads& frozen, const HookChange* changes, std::size_t count) {
    for (void* thread : frozen.handles) {
        std::uintptr_t rip = 0;
        // A thread whose context cannot be read stays where it stopped.
        if (!read_instruction_pointer(thread, rip)) continue;
        for (std::size_t i = 0; i < count; ++i) {
            const std::uintptr_t moved = moved_instruction_pointer(*changes[i].hook, changes[i].enable, rip);
            if (moved != rip) {
                write_instruction_pointer(thread, moved);
                break;
            }
        }
    }
}

}  // namespace

MH_STATUS switch_hooks(const HookChange* changes, std::size_t count) {
    // An empty batch freezes nothing but still raises a fault that an entry point left pending.
    if (count == 0) {
        fault_if_pending_in_switch();
        return MH_OK;
    }
    FrozenThreads frozen;
    if (!freeze_other_threads(frozen)) return MH_ERROR_MEMORY_ALLOC;
    // From here until the threads run again: no heap allocation (a stopped thread may own the heap lock).
    fault_if_pending_in_switch();

    std::size_t written = 0;
    while (written < count && write_state(*changes[written].hook, changes[written].enable)) ++written;
    MH_STATUS status = MH_OK;
    if (written < count) {
        status = MH_ERROR_MEMORY_PROTECT;
        // Walks back from the failed write, restoring each hook's state from before this call.
        while (written > 0) {
            --written;
            write_state(*changes[written].hook, !changes[written].enable);
        }
    } else {
        move_stopped_threads(frozen, changes, count);
        for (std::size_t i = 0; i < count; ++i) {
            changes[i].hook->enabled = changes[i].enable;
            changes[i].hook->queued_enabled = changes[i].enable;
        }
    }
    // Counted on both the success and the rollback path, before the threads resume.
    count_patch_round();
    thaw_threads(frozen);
    return status;
}

}  // namespace hook_engine
