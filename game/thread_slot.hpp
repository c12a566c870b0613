#pragma once
// One pointer-size value per thread, kept in a slot of the system's thread-local storage.
//
// MinGW's GCC has no native thread_local on Windows: every access goes through the runtime's
// emulation (a once-lock, a key lookup, the thread's last error saved and put back), some tens of
// nanoseconds each. The detours touch their per-thread counts dozens of times per call, so those
// counts live here instead, where an access is one load from the thread's environment block.
//
// A slot is taken from the system on first use and given back when the module unloads; every
// thread starts with 0. Safe to use during static initialization: the index starts unset.
#include <atomic>
#include <cstdint>
#if defined(_MSC_VER)
#include <intrin.h>
#endif

class ThreadSlot {
public:
    constexpr ThreadSlot() = default;
    ~ThreadSlot();
    ThreadSlot(const ThreadSlot&) = delete;
    ThreadSlot& operator=(const ThreadSlot&) = delete;

    uintptr_t get() const {
        const uint32_t index = index_.load(std::memory_order_acquire);
        return index < kSlotsInBlock ? read_block_slot(index) : get_elsewhere();
    }

    void set(uintptr_t value) const {
        const uint32_t index = index_.load(std::memory_order_acquire);
        if (index < kSlotsInBlock) {
            write_block_slot(index, value);
        } else {
            set_elsewhere(value);
        }
    }

private:
    // The first 64 slots sit in the thread's environment block itself, at this offset from the
    // block's start (x64; the .cpp checks it against winternl.h's layout).
    static constexpr uint32_t kSlotsInBlock = 64;
    static constexpr uint32_t kBlockSlotsOffset = 0x1480;
    static constexpr uint32_t kUnset = 0xFFFFFFFFu;

    static uintptr_t read_block_slot(uint32_t index) {
        const uintptr_t offset = uintptr_t{kBlockSlotsOffset} + index * 8u;
#if defined(_MSC_VER)
        return __readgsqword(static_cast<unsigned long>(offset));
#else
        uintptr_t value;
        __asm__ volatile("movq %%gs:(%1), %0" : "=r"(value) : "r"(offset));
        return value;
#endif
    }
    static void write_block_slot(uint32_t index, uintptr_t value) {
        const uintptr_t offset = uintptr_t{kBlockSlotsOffset} + index * 8u;
#if defined(_MSC_VER)
        __writegsqword(static_cast<unsigned long>(offset), value);
#else
        __asm__ volatile("movq %0, %%gs:(%1)" : : "r"(value), "r"(offset) : "memory");
#endif
    }

    // The first use, a slot beyond the block, or no system slot left.
    uintptr_t get_elsewhere() const;
    void set_elsewhere(uintptr_t value) const;
    uint32_t index() const;

    mutable std::atomic<uint32_t> index_{kUnset};
};
