#pragma once
#include <cstdint>

// Base address of the process's main executable (the game, not this module).
uintptr_t game_image_base();
