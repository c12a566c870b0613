/*
 * Gives the load address of the process's main executable.
 */
#include "game/image_base.hpp"

#include <windows.h>

// A null module name yields the executable's handle, which is its base address.
uintptr_t game_image_base() { return reinterpret_cast<uintptr_t>(GetModuleHandleW(nullptr)); }
