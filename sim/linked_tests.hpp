#pragma once
// Tests that must run inside the game's own process are linked into sim.exe; this runs them.
// argv as main received it; the test framework takes its own options from it.
int run_linked_tests(int argc, char** argv);
