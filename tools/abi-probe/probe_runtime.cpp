/*
 * Provides what a compiler in MSVC mode may reference when no C runtime is linked: byte-wise
 * memcpy and memset, the _fltused symbol that floating-point code pulls in, and operator delete on
 * the process heap. It also raises C++ exceptions the way _CxxThrowException does, through
 * RaiseException.
 */
#include "probe_runtime.hpp"

extern "C" {
// The compiler may call these for copies and zeroing.
void* memcpy(void* to, const void* from, size_t bytes) {
    // Volatile stores stop the compiler from recognizing this loop as a copy and replacing it with
    // a call to memcpy itself.
    auto* t = static_cast<volatile unsigned char*>(to);
    const auto* f = static_cast<const unsigned char*>(from);
    for (size_t i = 0; i < bytes; ++i) t[i] = f[i];
    return to;
}
void* memset(void* to, int value, size_t bytes) {
    auto* t = static_cast<volatile unsigned char*>(to);
    for (size_t i = 0; i < bytes; ++i) t[i] = static_cast<unsigned char>(value);
    return to;
}
int _fltused = 0;
}

// The sized form ignores the size, because HeapFree needs only the block.
void operator delete(void* block, size_t) noexcept { probe::release(block); }
void operator delete(void* block) noexcept { probe::release(block); }

namespace probe {

void raise_cpp_exception(void* object, const void* throwInfo, const void* imageBase) {
    const unsigned long long arguments[4] = {0x19930520ull, reinterpret_cast<unsigned long long>(object),
                                             reinterpret_cast<unsigned long long>(throwInfo),
                                             reinterpret_cast<unsigned long long>(imageBase)};
    // Raised as non-continuable. The loop keeps the [[noreturn]] promise even though
    // RaiseException is declared as returning.
    for (;;) RaiseException(0xE06D7363ul, 1, 4, arguments);
}

}  // namespace probe
