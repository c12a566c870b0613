#include <cstdio>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    // Under a pipe a crash would otherwise swallow everything printed so far.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    std::setvbuf(stderr, nullptr, _IONBF, 0);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
