#include "module/calls_in_flight.hpp"

#include <windows.h>

#include <atomic>

#include "host/unreal.hpp"
#include "previews/preview_restore.hpp"

namespace {

std::atomic<long> g_inside{0};
std::atomic<bool> g_restoreRequested{false};
thread_local long t_depth = 0;

bool on_game_thread_now() { return RC::Unreal::IsGameThreadInitialized() && RC::Unreal::IsInGameThreadRaw(); }

}  // namespace

ModuleCall::ModuleCall() {
    ++t_depth;
    g_inside.fetch_add(1);
}

ModuleCall::~ModuleCall() {
    if (t_depth == 1 && on_game_thread_now() && g_restoreRequested.exchange(false)) {
        try {
            restore_shop_previews();
        } catch (...) {
            // What could not be restored stays as the game has it.
        }
    }
    --t_depth;
    g_inside.fetch_sub(1);
}

void request_preview_restore_on_leaving() { g_restoreRequested.store(true); }

bool withdraw_preview_restore() { return g_restoreRequested.exchange(false); }

bool other_threads_inside() { return g_inside.load() > t_depth; }

void wait_until_no_other_thread_inside() {
    while (other_threads_inside()) {
        if (!SwitchToThread()) Sleep(1);
    }
}
