// Code a game update adds ahead of the functions the module hashes: linked first, it moves every
// one of them to a new offset. Real work, exported so that the linker keeps it.
#include <cstdint>

#define UPDATE_EXPORT extern "C" __declspec(dllexport) __attribute__((noinline, noipa))

UPDATE_EXPORT uint32_t update_checksum(const uint8_t* bytes, uint32_t count) {
    uint32_t a = 1, b = 0;
    for (uint32_t i = 0; i < count; ++i) {
        a = (a + bytes[i]) % 65521u;
        b = (b + a) % 65521u;
    }
    return (b << 16) | a;
}

UPDATE_EXPORT int32_t update_median_of_three(int32_t a, int32_t b, int32_t c) {
    if (a > b) {
        const int32_t t = a;
        a = b;
        b = t;
    }
    if (b > c) b = c;
    return a > b ? a : b;
}

UPDATE_EXPORT void update_sort(int32_t* values, uint32_t count) {
    for (uint32_t i = 1; i < count; ++i) {
        const int32_t value = values[i];
        uint32_t j = i;
        while (j > 0 && values[j - 1] > value) {
            values[j] = values[j - 1];
            --j;
        }
        values[j] = value;
    }
}

UPDATE_EXPORT uint64_t update_mix(uint64_t x) {
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ull;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebull;
    return x ^ (x >> 31);
}

UPDATE_EXPORT uint32_t update_count_words(const wchar_t* text) {
    uint32_t words = 0;
    bool inWord = false;
    for (; text != nullptr && *text != L'\0'; ++text) {
        const bool space = *text == L' ' || *text == L'\t' || *text == L'\n';
        if (!space && !inWord) ++words;
        inWord = !space;
    }
    return words;
}
