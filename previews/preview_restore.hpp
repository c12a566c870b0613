#pragma once
#include <cstdint>

// Puts back every preview value the module wrote that still shows what it wrote, empties both
// registries and returns how many values were put back.
uint64_t restore_shop_previews();
