#include "hook_engine/src/code_writer.hpp"

#include <cstring>

#include <windows.h>

namespace hook_engine {

bool write_code(void* destination, const void* bytes, std::size_t count) {
    DWORD previous = 0;
    // Stays executable throughout: other code on the same pages may be running.
    if (!VirtualProtect(destination, count, PAGE_EXECUTE_READWRITE, &previous)) return false;
    std::memcpy(destination, bytes, count);
    DWORD ignored = 0;
    VirtualProtect(destination, count, previous, &ignored);
    FlushInstructionCache(GetCurrentProcess(), destination, count);
    return true;
}

}  // namespace hook_engine
