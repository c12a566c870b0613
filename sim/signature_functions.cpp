// Code the build entry hashes and nothing calls: stand-ins for the game functions around the hook
// targets whose bytes vouch for the build. Each does different work so no two compile alike.
#include "sim/native_functions.hpp"

uint32_t game_signature_0(const uint8_t* bytes, uint32_t count) {
    uint32_t hash = 2166136261u;
    for (uint32_t i = 0; i < count; ++i) hash = (hash ^ bytes[i]) * 16777619u;
    return hash;
}

uint64_t game_signature_4(uint64_t seed, uint32_t rounds) {
    for (uint32_t i = 0; i < rounds; ++i) {
        seed ^= seed << 13;
        seed ^= seed >> 7;
        seed ^= seed << 17;
    }
    return seed;
}

int32_t game_signature_5(const int32_t* values, int32_t count, int32_t limit) {
    int32_t best = -1;
    for (int32_t i = 0; i < count; ++i) {
        if (values[i] <= limit && (best < 0 || values[i] > values[best])) best = i;
    }
    return best;
}

uint32_t game_signature_6(const wchar_t* text) {
    uint32_t length = 0;
    while (text[length] != L'\0') ++length;
    return length;
}

int64_t game_signature_7(int64_t a, int64_t b, int64_t c) {
    const int64_t low = a < b ? a : b;
    const int64_t high = a < b ? b : a;
    return c < low ? low : (c > high ? high : c);
}
