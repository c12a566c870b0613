#pragma once
#include <cstdint>

// Installs the detour groups the selected options want and records the outcome in the readiness
// flags and lastMessage. True when a group is ready or nothing is selected. Never faults: any
// exception gives "Native Vaviviz signature inspection failed.".
bool refresh_readiness();

// The command line switches BattlEye off and the game's executable image is sound.
bool activation_preflight();

// The image at base is a PE32+ x64 image with at least one executable section, all of whose
// executable sections lie inside it. Reads only through the guarded reader.
bool image_has_executable_code(uintptr_t base);
