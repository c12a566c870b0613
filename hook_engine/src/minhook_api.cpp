// The MinHook entry points: argument and state checks under the library lock; the work itself is
// done by prepare_hook and switch_hooks.
#include <MinHook.h>

#include <cstddef>
#include <new>
#include <vector>

#include "hook_engine/src/hook_creation.hpp"
#include "hook_engine/src/hook_switch.hpp"
#include "hook_engine/src/injected_failures.hpp"
#include "hook_engine/src/library_lock.hpp"
#include "hook_engine/src/memory_query.hpp"

namespace hook_engine {
namespace {

// Set by MH_Initialize and cleared by MH_Uninitialize; each entry point checks it under the lock
// before touching any hook.
bool initialized = false;

// Never destroyed: a module may shut hooks down from its own static destructors or DLL detach,
// after this file's statics would be gone.
std::vector<HookRecord>& hook_list() {
    static auto* list = new std::vector<HookRecord>();
    return *list;
}

// Linear search by target address; each target has at most one record because MH_CreateHook
// refuses a listed target. The pointer stays valid only until the list grows or an element is
// erased.
HookRecord* find_hook(const void* target) {
    for (HookRecord& hook : hook_list()) {
        if (hook.target == target) return &hook;
    }
    return nullptr;
}

// Pointer difference from the vector's storage, so the hook must point into hook_list().
std::size_t index_of(const HookRecord* hook) { return static_cast<std::size_t>(hook - hook_list().data()); }

// Every hook whose state (or queued state) differs from the wanted one, switched in one step.
template <typename WantedState>
MH_STATUS switch_all(WantedState wanted) {
    // Collected first so one switch_hooks call applies every change together; an allocation
    // failure while collecting returns before any hook is touched.
    std::vector<HookChange> changes;
    try {
        for (HookRecord& hook : hook_list()) {
            const bool enable = wanted(hook);
            // Only hooks whose state differs are passed, so the change list may be empty.
            if (hook.enabled != enable) changes.push_back({&hook, enable});
        }
    } catch (const std::bad_alloc&) {
        return MH_ERROR_MEMORY_ALLOC;
    }
    return switch_hooks(changes.data(), changes.size());
}

MH_STATUS switch_one(void* target, bool enable) {
    // For all hooks, ones already in the wanted state are skipped; a single target in that state
    // gets MH_ERROR_ENABLED or MH_ERROR_DISABLED instead.
    if (target == MH_ALL_HOOKS) return switch_all([enable](const HookRecord&) { return enable; });
    HookRecord* hook = find_hook(target);
    if (hook == nullptr) return MH_ERROR_NOT_CREATED;
    if (hook->enabled == enable) return enable ? MH_ERROR_ENABLED : MH_ERROR_DISABLED;
    const HookChange change{hook, enable};
    return switch_hooks(&change, 1);
}

MH_STATUS queue(void* target, bool enable) {
    if (target == MH_ALL_HOOKS) {
        // Queueing only records the wanted state; nothing is switched until MH_ApplyQueued, and
        // for all hooks it cannot fail.
        for (HookRecord& hook : hook_list()) hook.queued_enabled = enable;
        return MH_OK;
    }
    HookRecord* hook = find_hook(target);
    if (hook == nullptr) return MH_ERROR_NOT_CREATED;
    hook->queued_enabled = enable;
    return MH_OK;
}

bool is_executable_range(const void* start, std::size_t length) {
    const auto* bytes = static_cast<const std::uint8_t*>(start);
    // Checks only the first and last byte, which reaches every page the range touches when it
    // spans at most two pages.
    return is_executable_address(bytes) && is_executable_address(bytes + length - 1);
}

}  // namespace
}  // namespace hook_engine

using namespace hook_engine;

MH_STATUS WINAPI MH_Initialize(VOID) {
    const LibraryLock lock;
    MH_STATUS injected;
    // An injected failure returns its status before the initialized check or any state change.
    if (take_injected_failure(MinHookCall::initialize, injected)) return injected;
    fault_if_armed(MinHookCall::initialize);
    if (initialized) return MH_ERROR_ALREADY_INITIALIZED;
    initialized = true;
    return MH_OK;
}

MH_STATUS WINAPI MH_Uninitialize(VOID) {
    const LibraryLock lock;
    MH_STATUS injected;
    if (take_injected_failure(MinHookCall::uninitialize, injected)) return injected;
    fault_if_armed(MinHookCall::uninitialize);
    if (!initialized) return MH_ERROR_NOT_INITIALIZED;
    // All enabled hooks are disabled in one step before any is released; if that fails, nothing is
    // released and the library stays initialised.
    const MH_STATUS status = switch_all([](const HookRecord&) { return false; });
    if (status != MH_OK) return status;
    std::vector<HookRecord>& hooks = hook_list();
    for (HookRecord& hook : hooks) release_hook(hook);
    hooks.clear();
    // The vector itself is never destroyed, so its storage is freed here.
    hooks.shrink_to_fit();
    initialized = false;
    return MH_OK;
}

MH_STATUS WINAPI MH_CreateHook(LPVOID pTarget, LPVOID pDetour, LPVOID* ppOriginal) {
    const LibraryLock lock;
    MH_STATUS injected;
    if (take_injected_failure(MinHookCall::create_hook, injected)) return injected;
    fault_if_armed(MinHookCall::create_hook);
    if (!initialized) return MH_ERROR_NOT_INITIALIZED;
    // All patch_length bytes at the target and the detour's first byte must be executable before
    // anything is prepared.
    if (!is_executable_range(pTarget, patch_length) || !is_executable_address(pDetour)) {
        return MH_ERROR_NOT_EXECUTABLE;
    }
    if (find_hook(pTarget) != nullptr) return MH_ERROR_ALREADY_CREATED;

    HookRecord hook;
    const MH_STATUS status = prepare_hook(pTarget, pDetour, hook);
    if (status != MH_OK) return status;
    try {
        // The record is listed only after prepare_hook succeeds; if the append fails, the local
        // record is released and the hook never becomes visible.
        hook_list().push_back(hook);
    } catch (const std::bad_alloc&) {
        release_hook(hook);
        return MH_ERROR_MEMORY_ALLOC;
    }
    // ppOriginal may be null; it receives the trampoline only once the hook is listed.
    if (ppOriginal != nullptr) *ppOriginal = hook.trampoline();
    return MH_OK;
}

MH_STATUS WINAPI MH_RemoveHook(LPVOID pTarget) {
    const LibraryLock lock;
    MH_STATUS injected;
    if (take_injected_failure(MinHookCall::remove_hook, injected)) return injected;
    fault_if_armed(MinHookCall::remove_hook);
    if (!initialized) return MH_ERROR_NOT_INITIALIZED;
    HookRecord* hook = find_hook(pTarget);
    if (hook == nullptr) return MH_ERROR_NOT_CREATED;
    // An enabled hook is switched off first; if that fails, the record stays listed and nothing is
    // released.
    if (hook->enabled) {
        const HookChange change{hook, false};
        const MH_STATUS status = switch_hooks(&change, 1);
        if (status != MH_OK) return status;
    }
    release_hook(*hook);
    // The index is computed from the pointer before erase, which shifts later records down one
    // place and invalidates pointers to them.
    hook_list().erase(hook_list().begin() + static_cast<std::ptrdiff_t>(index_of(hook)));
    return MH_OK;
}

MH_STATUS WINAPI MH_EnableHook(LPVOID pTarget) {
    const LibraryLock lock;
    // This entry point and MH_QueueDisableHook take no injected failure or armed fault.
    if (!initialized) return MH_ERROR_NOT_INITIALIZED;
    return switch_one(pTarget, true);
}

MH_STATUS WINAPI MH_DisableHook(LPVOID pTarget) {
    const LibraryLock lock;
    MH_STATUS injected;
    if (take_injected_failure(MinHookCall::disable_hook, injected)) return injected;
    fault_if_armed(MinHookCall::disable_hook);
    if (!initialized) return MH_ERROR_NOT_INITIALIZED;
    return switch_one(pTarget, false);
}

MH_STATUS WINAPI MH_QueueEnableHook(LPVOID pTarget) {
    const LibraryLock lock;
    MH_STATUS injected;
    if (take_injected_failure(MinHookCall::queue_enable_hook, injected)) return injected;
    fault_if_armed(MinHookCall::queue_enable_hook);
    if (!initialized) return MH_ERROR_NOT_INITIALIZED;
    return queue(pTarget, true);
}

MH_STATUS WINAPI MH_QueueDisableHook(LPVOID pTarget) {
    const LibraryLock lock;
    if (!initialized) return MH_ERROR_NOT_INITIALIZED;
    return queue(pTarget, false);
}

MH_STATUS WINAPI MH_ApplyQueued(VOID) {
    const LibraryLock lock;
    MH_STATUS injected;
    if (take_injected_failure(MinHookCall::apply_queued, injected)) return injected;
    fault_if_armed(MinHookCall::apply_queued);
    if (!initialized) return MH_ERROR_NOT_INITIALIZED;
    // Each hook moves to its queued state; queued_enabled is left as is, so a second apply
    // switches nothing.
    return switch_all([](const HookRecord& hook) { return hook.queued_enabled; });
}
