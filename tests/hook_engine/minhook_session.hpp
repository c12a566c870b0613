// Fixture and helpers shared by the hook library's tests.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>

#include <MinHook.h>
#include <gtest/gtest.h>

#include "hook_engine/minhook_fault_injection.h"

using TargetFunction = std::int64_t (*)(std::int64_t);

constexpr std::int64_t detour_offset = 1'000'000;

// The first bytes of a function, enough to cover any patch and the instructions it splits.
using CodeSnapshot = std::array<std::uint8_t, 24>;

inline CodeSnapshot snapshot_of(const void* function) {
    CodeSnapshot bytes;
    std::memcpy(bytes.data(), function, bytes.size());
    return bytes;
}

inline void* as_code(TargetFunction function) { return reinterpret_cast<void*>(function); }
template <typename Function>
inline void* as_code(Function* function) {
    return reinterpret_cast<void*>(function);
}

// Counts its calls and answers argument + detour_offset.
std::int64_t counting_detour(std::int64_t a);
extern int counting_detour_calls;

// Library initialised for the test and shut down after it, with no failure left armed.
class MinHookSession : public testing::Test {
protected:
    void SetUp() override {
        minhook_clear_injected_failures();
        counting_detour_calls = 0;
        ASSERT_EQ(MH_Initialize(), MH_OK);
    }
    void TearDown() override {
        minhook_clear_injected_failures();
        EXPECT_EQ(MH_Uninitialize(), MH_OK);
    }
};
