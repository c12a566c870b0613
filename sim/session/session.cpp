#include "sim/session/session.hpp"

#include <cstdio>

int run_session(int /*argc*/, wchar_t** /*argv*/) {
    std::puts("session not built yet");
    return 2;
}
