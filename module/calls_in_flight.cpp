#include "module/calls_in_flight.hpp"

#include <windows.h>

#include <atomic>

#include "game/thread_slot.hpp"
#include "host/unreal.hpp"
#include "module/module_image.hpp"
#include "module/suspended_threads.hpp"
#include "previews/preview_restore.hpp"

namespace {

std::atomic<long> g_inside{0};
std::atomic<bool> g_restoreRequested{false};
// This thread's nesting of module calls.
constinit ThreadSlot g_depth;

long depth() { return static_cast<long>(g_depth.get()); }

bool on_game_thread_now() { return RC::Unreal::IsGameThreadInitialized() && RC::Unreal::IsInGameThreadRaw(); }

}  // namespace

// Counted before the depth is touched: its first use in the process calls out of the module (to
// take the slot), and teardown must already see this thread inside by then.
ModuleCall::ModuleCall() {
    g_inside.fetch_add(1);
    g_depth.set(static_cast<uintptr_t>(depth() + 1));
}

ModuleCall::~ModuleCall() {
    const long own = depth();
    if (own == 1 && on_game_thread_now() && g_restoreRequested.exchange(false)) {
        try {
            restore_shop_previews();
        } catch (...) {
            // What could not be restored stays as the game has it.
        }
    }
    g_depth.set(static_cast<uintptr_t>(own - 1));
    g_inside.fetch_sub(1);
}

void request_preview_restore_on_leaving() { g_restoreRequested.store(true); }

bool withdraw_preview_restore() { return g_restoreRequested.exchange(false); }

bool other_threads_inside() { return g_inside.load() > depth(); }

namespace {

// Runs with every other thread suspended: reads one atomic, nothing else.
bool no_other_count(const void* ownDepth) { return g_inside.load() <= *static_cast<const long*>(ownDepth); }

}  // namespace

bool wait_until_no_other_thread_inside(uint32_t boundMs) {
    const long ownDepth = depth();
    const CodeRange code = module_image();
    const ULONGLONG deadline = GetTickCount64() + boundMs;
    for (;;) {
        // The count alone misses a thread that has jumped into a detour but not yet counted itself,
        // or has uncounted itself and not yet returned; with every other thread standing still
        // outside the module's code and the count at zero, none can be in it once they go on.
        if (!other_threads_inside() && holds_with_other_threads_outside(code, &no_other_count, &ownDepth)) return true;
        if (GetTickCount64() >= deadline) return false;
        if (!SwitchToThread()) Sleep(1);
    }
}
