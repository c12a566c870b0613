// The test runner linked into sim.exe, reached with `sim.exe --gtest_...`.
#include <cstdio>

#include <gtest/gtest.h>

#include "sim/linked_tests.hpp"

int run_linked_tests(int argc, char** argv) {
    // Under a pipe a crash would otherwise swallow everything printed so far.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    std::setvbuf(stderr, nullptr, _IONBF, 0);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
