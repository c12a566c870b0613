#pragma once
// What the mod object does when the loader reports the game ready and when it is destroyed.

// Selects every Vaviviz option and marks the game side ready.
void on_game_ready();

// Restores previews (on the game thread only), clears readiness, drops this thread's purchase
// scope, removes the detours and logs "uninstalled". Never throws.
void tear_down();
