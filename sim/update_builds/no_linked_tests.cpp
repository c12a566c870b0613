// The later builds of the simulated game carry no linked tests: they only play sessions.
#include <cstdio>

#include "sim/linked_tests.hpp"

int run_linked_tests(int /*argc*/, char** /*argv*/) {
    std::fputs("this build of the simulated game has no linked tests\n", stderr);
    return 2;
}
