#pragma once
// True when the game side is up and the caller runs on the game thread: the condition for
// touching game objects, detours or the configuration.
bool on_game_thread();
