// The engine's game thread as the loader sees it: which thread it is, work other threads hand to
// it, and the loader's queue of ExecuteInGameThread actions, which its ProcessEvent pre-hook runs.
#include <windows.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

#include "host/unreal.hpp"
#include "standin/ue4ss/game_thread_work.hpp"
#include "standin/ue4ss/standin.hpp"

namespace {
bool g_gameThreadInitialized = false;
DWORD g_gameThreadId = 0;

struct GameWork {
    const std::function<void()>* work;
    bool done = false;
};

// Never destroyed: the loader's threads may still wait on them while the process exits.
std::mutex& g_mutex = *new std::mutex;
std::condition_variable& g_changed = *new std::condition_variable;
std::deque<GameWork*>& g_gameWork = *new std::deque<GameWork*>;

// ExecuteInGameThread actions; as in the loader, an action that makes the game call ProcessEvent
// does not run further actions from inside itself: they wait for a later ProcessEvent. A vector, as
// the loader keeps them: a ProcessEvent with nothing queued allocates nothing.
std::vector<std::function<void()>>& g_actions = *new std::vector<std::function<void()>>;
bool g_runningAction = false;

bool on_game_thread() { return g_gameThreadInitialized && GetCurrentThreadId() == g_gameThreadId; }
}  // namespace

namespace RC::Unreal {
auto IsGameThreadInitialized() noexcept -> bool { return g_gameThreadInitialized; }
auto IsInGameThreadRaw() noexcept -> bool { return on_game_thread(); }
}  // namespace RC::Unreal

namespace standin {
void set_game_thread(DWORD threadId) { g_gameThreadId = threadId; }
void make_current_thread_game_thread() {
    g_gameThreadId = GetCurrentThreadId();
    g_gameThreadInitialized = true;
}
void set_game_thread_initialized(bool initialized) { g_gameThreadInitialized = initialized; }

void wait_serving_game_work(const std::function<bool()>& finished) {
    const bool serve = on_game_thread();
    std::unique_lock lock(g_mutex);
    for (;;) {
        if (finished()) return;
        if (serve && !g_gameWork.empty()) {
            GameWork* item = g_gameWork.front();
            g_gameWork.pop_front();
            lock.unlock();
            (*item->work)();
            lock.lock();
            item->done = true;
            g_changed.notify_all();
            continue;
        }
        g_changed.wait(lock);
    }
}

void change_and_notify(const std::function<void()>& change) {
    std::lock_guard lock(g_mutex);
    change();
    g_changed.notify_all();
}

void run_on_game_thread(const std::function<void()>& work) {
    if (on_game_thread()) {
        work();
        return;
    }
    GameWork item{&work};
    {
        std::lock_guard lock(g_mutex);
        g_gameWork.push_back(&item);
        g_changed.notify_all();
    }
    wait_serving_game_work([&] { return item.done; });
}

void execute_in_game_thread(std::function<void()> action) {
    std::lock_guard lock(g_mutex);
    g_actions.push_back(std::move(action));
}

size_t pending_game_thread_actions() {
    std::lock_guard lock(g_mutex);
    return g_actions.size();
}

void discard_game_thread_actions() {
    std::lock_guard lock(g_mutex);
    g_actions.clear();
}

void run_process_event_pre_hook() {
    std::vector<std::function<void()>> due;
    {
        std::lock_guard lock(g_mutex);
        if (g_runningAction || g_actions.empty()) return;
        due.swap(g_actions);
        g_runningAction = true;
    }
    for (auto& action : due) {
        try {
            action();
        } catch (...) {
            // The loader reports a failed action and goes on with the next.
        }
    }
    std::lock_guard lock(g_mutex);
    g_runningAction = false;
}
}  // namespace standin
