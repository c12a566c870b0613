// Per-thread values in system slots: each thread sees only its own value and starts at 0, whether the
// slot sits in the thread's environment block, beyond it, or falls back when the system has no slot
// left; and no access changes the thread's last error, which a detour must leave as the game set it.
#include "game/thread_slot.hpp"

#include <windows.h>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

// System slots held for the length of a test, to push the next slot where the case needs it.
class HeldSystemSlots {
public:
    ~HeldSystemSlots() {
        for (DWORD index : held_) TlsFree(index);
    }
    // Takes slots until the next one the system gives would have at least this index (or none is left).
    void hold_below(DWORD index) {
        for (;;) {
            const DWORD taken = TlsAlloc();
            if (taken == TLS_OUT_OF_INDEXES) return;
            if (taken + 1 >= index) {
                held_.push_back(taken);
                return;
            }
            held_.push_back(taken);
        }
    }
    void hold_all() { hold_below(0xFFFFFFFFu); }

private:
    std::vector<DWORD> held_;
};

enum class Where { InBlock, BeyondBlock, NoSystemSlotLeft };

struct SlotCase {
    const char* name;
    Where where;
};

class ThreadSlotPlaces : public testing::TestWithParam<SlotCase> {
protected:
    void SetUp() override {
        if (GetParam().where == Where::BeyondBlock) held_.hold_below(64);
        if (GetParam().where == Where::NoSystemSlotLeft) held_.hold_all();
    }
    HeldSystemSlots held_;
};

TEST_P(ThreadSlotPlaces, EachThreadSeesItsOwnValueAndStartsAtZero) {
    ThreadSlot first;
    ThreadSlot second;
    EXPECT_EQ(first.get(), 0u);
    first.set(0x1234);
    second.set(77);
    EXPECT_EQ(first.get(), 0x1234u);
    EXPECT_EQ(second.get(), 77u);

    uintptr_t seenThere[2] = {1, 1};
    uintptr_t afterSetThere = 0;
    std::thread other([&] {
        seenThere[0] = first.get();
        seenThere[1] = second.get();
        first.set(99);
        afterSetThere = first.get();
    });
    other.join();
    EXPECT_EQ(seenThere[0], 0u);
    EXPECT_EQ(seenThere[1], 0u);
    EXPECT_EQ(afterSetThere, 99u);
    EXPECT_EQ(first.get(), 0x1234u) << "another thread's value must not show here";
    EXPECT_EQ(second.get(), 77u);
    first.set(0);
    second.set(0);
}

TEST_P(ThreadSlotPlaces, AccessesLeaveTheLastErrorAlone) {
    ThreadSlot slot;
    SetLastError(ERROR_INVALID_HANDLE);
    slot.set(5);  // the first use takes the slot from the system
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    SetLastError(ERROR_ACCESS_DENIED);
    EXPECT_EQ(slot.get(), 5u);
    slot.set(6);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    slot.set(0);
}

INSTANTIATE_TEST_SUITE_P(Places, ThreadSlotPlaces,
                         testing::Values(SlotCase{"InTheEnvironmentBlock", Where::InBlock},
                                         SlotCase{"BeyondTheEnvironmentBlock", Where::BeyondBlock},
                                         SlotCase{"NoSystemSlotLeft", Where::NoSystemSlotLeft}),
                         [](const testing::TestParamInfo<SlotCase>& info) { return std::string(info.param.name); });

TEST(ThreadSlot, ManyThreadsTakingTheSlotAtOnceShareOneSlot) {
    ThreadSlot slot;
    constexpr int kThreads = 8;
    std::vector<std::thread> threads;
    std::vector<uintptr_t> seen(kThreads, 0);
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            slot.set(static_cast<uintptr_t>(i + 1));
            Sleep(1);
            seen[i] = slot.get();
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (int i = 0; i < kThreads; ++i) EXPECT_EQ(seen[i], static_cast<uintptr_t>(i + 1));
    EXPECT_EQ(slot.get(), 0u);
}

}  // namespace
