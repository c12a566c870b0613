// What the compiler may call or reference in an image built without a C runtime.
#include "corpus_types.hpp"

// The toolchain references this symbol from objects that use floating point, and defining it here
// satisfies the link without a C runtime.
extern "C" int _fltused = 0;

extern "C" void* memset(void* destination, int value, size_t count) {
    // volatile accesses can't be merged or recognized as a memset idiom, so this loop can't be
    // turned back into a call to itself.
    volatile u8* out = static_cast<u8*>(destination);
    for (size_t i = 0; i < count; ++i) out[i] = static_cast<u8>(value);
    return destination;
}

extern "C" void* memcpy(void* destination, const void* source, size_t count) {
    volatile u8* out = static_cast<u8*>(destination);
    const volatile u8* in = static_cast<const u8*>(source);
    for (size_t i = 0; i < count; ++i) out[i] = in[i];
    return destination;
}

extern "C" void* memmove(void* destination, const void* source, size_t count) {
    volatile u8* out = static_cast<u8*>(destination);
    const volatile u8* in = static_cast<const u8*>(source);
    // Copies forward when the destination lies below the source and backward otherwise, so
    // overlapping bytes are read before being overwritten; destination = source + 1 takes the
    // backward branch.
    if (out < in) {
        for (size_t i = 0; i < count; ++i) out[i] = in[i];
    } else {
        for (size_t i = count; i > 0; --i) out[i - 1] = in[i - 1];
    }
    return destination;
}

extern "C" int memcmp(const void* left, const void* right, size_t count) {
    const volatile u8* a = static_cast<const u8*>(left);
    const volatile u8* b = static_cast<const u8*>(right);
    for (size_t i = 0; i < count; ++i) {
        // Bytes compare as unsigned, and the result is only ever -1, 0 or 1.
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    }
    return 0;
}
