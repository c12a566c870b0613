#pragma once
// A whole simulated game session with the module loaded, as `sim.exe --session ...` runs it.
// argv holds the whole command line, program path first. Returns the process exit code.
int run_session(int argc, wchar_t** argv);
