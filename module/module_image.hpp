#pragma once
// Where this module's code lies in memory, and keeping it there.
#include <cstdint>

// A span of addresses: [begin, end).
struct CodeRange {
    uintptr_t begin = 0;
    uintptr_t end = 0;
    [[nodiscard]] bool contains(uintptr_t address) const { return address >= begin && address < end; }
};

// The loaded image (DLL or program) that holds `address`; empty when none does.
CodeRange image_holding(const void* address);

// The image this module's code was loaded in.
CodeRange module_image();

// Keeps the module's image loaded for the rest of the process, whatever the loader frees: for
// when code of this module may still run after teardown.
void keep_module_loaded();
