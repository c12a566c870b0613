#pragma once
// Inside of the stand-in: one lock and one signal for every hand-off between the loader's
// threads and the game thread.
#include <functional>

namespace standin {

// Waits until `finished` holds (tested under the lock). The game thread serves the work other
// threads hand it meanwhile, as the running engine would; any other thread just waits.
void wait_serving_game_work(const std::function<bool()>& finished);

// Runs `change` under the lock and wakes every waiter.
void change_and_notify(const std::function<void()>& change);

}  // namespace standin
