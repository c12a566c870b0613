// The simulated game's executable. Its native functions are exported so the build entry can be
// taken from this file, and the module identifies it as a known build when it runs inside it:
//   sim.exe [-nobattleye] --session ...   plays a session with the module loaded
//   sim.exe [-nobattleye] --gtest_...     runs the tests that need the game's own process
#include <windows.h>

#include <shellapi.h>

#include <cstdio>
#include <cstring>

#include "sim/linked_tests.hpp"
#include "sim/native_functions.hpp"
#include "sim/session/session.hpp"

namespace {

int start_session() {
    int count = 0;
    wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    if (arguments == nullptr) return 1;
    const int code = run_session(count, arguments);
    LocalFree(arguments);
    return code;
}

}  // namespace

int main(int argc, char** argv) {
    // Referencing the table keeps every native function (and so its export) in the image.
    if (simulated_game_functions()[0] == nullptr) return 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--gtest", 7) == 0) return run_linked_tests(argc, argv);
        if (std::strcmp(argv[i], "--session") == 0) return start_session();
    }
    std::fputs("usage: sim.exe [-nobattleye] (--session ... | --gtest_...)\n", stderr);
    return 2;
}
