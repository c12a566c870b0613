#include "standin/minhook/src/injected_failures.hpp"

#include <cstddef>

#include "standin/minhook/src/library_lock.hpp"

namespace minhook_standin {
namespace {

struct ArmedFailure {
    unsigned calls_left = 0;  // 0: not armed
    MH_STATUS status = MH_OK;
};

constexpr std::size_t call_kinds = static_cast<std::size_t>(MinHookCall::uninitialize) + 1;
ArmedFailure armed[call_kinds];
unsigned patch_rounds = 0;

}  // namespace

bool take_injected_failure(MinHookCall call, MH_STATUS& status) {
    const auto index = static_cast<std::size_t>(call);
    if (index >= call_kinds) return false;
    ArmedFailure& failure = armed[index];
    if (failure.calls_left == 0) return false;
    if (--failure.calls_left != 0) return false;
    status = failure.status;
    return true;
}

void count_patch_round() { ++patch_rounds; }

}  // namespace minhook_standin

void minhook_fail_nth_call(MinHookCall call, unsigned nth, MH_STATUS status) {
    const minhook_standin::LibraryLock lock;
    const auto index = static_cast<std::size_t>(call);
    if (index >= minhook_standin::call_kinds) return;
    minhook_standin::armed[index] = {nth, status};
}

void minhook_clear_injected_failures() {
    const minhook_standin::LibraryLock lock;
    for (auto& failure : minhook_standin::armed) failure = {};
}

unsigned minhook_patch_round_count() {
    const minhook_standin::LibraryLock lock;
    return minhook_standin::patch_rounds;
}
