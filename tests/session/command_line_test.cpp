// The command-line half of the session gate.
#include <gtest/gtest.h>

#include "game/session_gate.hpp"

namespace {

// Each case pairs a whole command line, with the program path as its first token, with the result
// command_line_disables_battleye must give for it.
struct CommandLineCase {
    const wchar_t* commandLine;
    bool disablesBattlEye;
};

class BattlEyeCommandLine : public testing::TestWithParam<CommandLineCase> {};

TEST_P(BattlEyeCommandLine, OnlyARefusalWithoutAnyRequestPasses) {
    // The streamed text puts the command line that failed into the failure message, because one
    // test body runs for every case.
    EXPECT_EQ(command_line_disables_battleye(GetParam().commandLine), GetParam().disablesBattlEye)
        << testing::PrintToString(std::wstring(GetParam().commandLine));
}

// The cases fix the rule. True needs at least one argument after the program path that equals
// "-nobattleye", in any letter case. It also needs no argument equal to "-battleye" or starting
// with "-battleye=", in either order. A repeat is harmless, and a quoted argument counts whole, so
// "-nobattleye " in quotes does not match.
INSTANTIATE_TEST_SUITE_P(
    Switches, BattlEyeCommandLine,
    testing::Values(
        CommandLineCase{L"Game.exe -nobattleye", true},
        CommandLineCase{L"Game.exe -NoBattlEye", true},
        CommandLineCase{L"\"C:\\Program Files\\Game\\Game.exe\" -log -NOBATTLEYE -windowed", true},
        CommandLineCase{L"Game.exe -nobattleye -nobattleye", true},
        CommandLineCase{L"Game.exe -nobattleye -battleye", false},
        CommandLineCase{L"Game.exe -battleye -nobattleye", false},
        CommandLineCase{L"Game.exe -nobattleye -battleye=", false},
        CommandLineCase{L"Game.exe -nobattleye -BattlEye=1", false},
        CommandLineCase{L"Game.exe -BATTLEYE=off -nobattleye", false},
        CommandLineCase{L"Game.exe -nobattleye -battleyes", true},   // neither exact nor "-battleye="
        CommandLineCase{L"Game.exe -nobattleyes", false},
        CommandLineCase{L"Game.exe --nobattleye", false},
        CommandLineCase{L"Game.exe nobattleye", false},
        CommandLineCase{L"Game.exe \"-nobattleye \"", false},
        CommandLineCase{L"-nobattleye", false},                      // only the program path
        CommandLineCase{L"-nobattleye -log", false},
        CommandLineCase{L"Game.exe", false},
        CommandLineCase{L"", false},
        CommandLineCase{L"Game.exe -battleye", false}));

// A null command line gives false rather than being read.
TEST(BattlEyeCommandLineNull, ANullCommandLineFails) { EXPECT_FALSE(command_line_disables_battleye(nullptr)); }

}  // namespace
