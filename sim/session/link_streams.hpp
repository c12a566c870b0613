#pragma once
// The simulated game's standard input and output as the link to the Lua interpreter.
#include <windows.h>

struct LinkStreams {
    HANDLE input = nullptr;
    HANDLE output = nullptr;
};

// Takes private copies of the standard input and output handles for the link and points the
// process's standard output (Windows handle and C runtime) at standard error, so nothing the game
// or a mod prints can end up inside a link message. False when a handle cannot be copied.
bool take_link_streams(LinkStreams& streams);
