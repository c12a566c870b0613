#include "game/thread_slot.hpp"

#include <windows.h>

#include <winternl.h>

#include <cstddef>

static_assert(sizeof(void*) == 8, "the block slots' offset is the x64 one");

namespace {

// When the system has no slot left (a process may hold 1088), a slot falls back to the compiler's
// emulated thread_local: slower, still per thread. The module defines three slots; the table has
// room for eight (a ninth would share the last entry).
constexpr uint32_t kFallbackFlag = 0x80000000u;
constexpr uint32_t kFallbackSlots = 8;
thread_local uintptr_t t_fallback[kFallbackSlots] = {};
std::atomic<uint32_t> g_fallbacksTaken{0};

// Slot accesses run inside detours, and the system calls below may set the thread's last error; the
// game's own value is put back on the way out.
class LastErrorKept {
public:
    LastErrorKept() : value_(GetLastError()) {}
    ~LastErrorKept() { SetLastError(value_); }
    LastErrorKept(const LastErrorKept&) = delete;
    LastErrorKept& operator=(const LastErrorKept&) = delete;

private:
    DWORD value_;
};

}  // namespace

uint32_t ThreadSlot::index() const {
    static_assert(offsetof(TEB, TlsSlots) == kBlockSlotsOffset);
    static_assert(TLS_MINIMUM_AVAILABLE == kSlotsInBlock);
    uint32_t index = index_.load(std::memory_order_acquire);
    if (index != kUnset) return index;
    const LastErrorKept kept;
    const DWORD taken = TlsAlloc();
    uint32_t wanted = taken;
    if (taken == TLS_OUT_OF_INDEXES) {
        const uint32_t fallback = g_fallbacksTaken.fetch_add(1);
        wanted = kFallbackFlag | (fallback < kFallbackSlots ? fallback : kFallbackSlots - 1);
    }
    // Two threads may both take a slot the first time; the one that loses gives its slot back.
    if (!index_.compare_exchange_strong(index, wanted, std::memory_order_acq_rel)) {
        if (taken != TLS_OUT_OF_INDEXES) TlsFree(taken);
        return index;
    }
    return wanted;
}

ThreadSlot::~ThreadSlot() {
    const uint32_t index = index_.exchange(kUnset);
    if (index != kUnset && (index & kFallbackFlag) == 0) TlsFree(index);
}

uintptr_t ThreadSlot::get_elsewhere() const {
    const uint32_t index = this->index();
    if (index < kSlotsInBlock) return read_block_slot(index);
    if (index & kFallbackFlag) return t_fallback[index & ~kFallbackFlag];
    const LastErrorKept kept;
    return reinterpret_cast<uintptr_t>(TlsGetValue(index));
}

void ThreadSlot::set_elsewhere(uintptr_t value) const {
    const uint32_t index = this->index();
    if (index < kSlotsInBlock) {
        write_block_slot(index, value);
        return;
    }
    if (index & kFallbackFlag) {
        t_fallback[index & ~kFallbackFlag] = value;
        return;
    }
    const LastErrorKept kept;
    TlsSetValue(index, reinterpret_cast<void*>(value));
}
