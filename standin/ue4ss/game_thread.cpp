// The engine's game thread as the loader reports it. Tests choose which thread it is.
#include <windows.h>

#include "host/unreal.hpp"
#include "standin/ue4ss/standin.hpp"

namespace {
bool g_gameThreadInitialized = false;
DWORD g_gameThreadId = 0;
}  // namespace

namespace RC::Unreal {
auto IsGameThreadInitialized() noexcept -> bool { return g_gameThreadInitialized; }
auto IsInGameThreadRaw() noexcept -> bool { return g_gameThreadInitialized && GetCurrentThreadId() == g_gameThreadId; }
}  // namespace RC::Unreal

namespace standin {
void set_game_thread(DWORD threadId) { g_gameThreadId = threadId; }
void make_current_thread_game_thread() {
    g_gameThreadId = GetCurrentThreadId();
    g_gameThreadInitialized = true;
}
void set_game_thread_initialized(bool initialized) { g_gameThreadInitialized = initialized; }
}  // namespace standin
